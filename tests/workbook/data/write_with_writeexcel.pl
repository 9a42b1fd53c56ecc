# Writes a workbook with Spreadsheet::WriteExcel: two sheets of numbers and
# texts, formulas with stored number, text, boolean and error results, and
# enough distinct texts that the shared string table goes on in CONTINUE
# records (one text alone is longer than a record).
use strict;
use warnings;
use utf8;
use Spreadsheet::WriteExcel;
my $book = Spreadsheet::WriteExcel->new($ARGV[0]) or die "cannot create $ARGV[0]\n";
my $numbers = $book->add_worksheet('Numbers');
my @values = (0.1, 1e-300, -2.5, 42, 123456789012, 1.7976931348623157e308, 3.0e-5);
for my $i (0 .. $#values) {
  $numbers->write_number($i, 0, $values[$i]);
  $numbers->write_string($i, 1, "value $i");
}
$numbers->write_string(0, 2, "µm² at 20°");
$numbers->write_utf16le_string(1, 2, pack("v*", 0x3b1, 0x20, 0x3b2));
$numbers->write_blank(2, 2, $book->add_format(bold => 1));
$numbers->write_formula(3, 2, '=A1+A3', undef, 2.6);
$numbers->write_formula(4, 2, '="ab"&"cd"', undef, 'abcd');
$numbers->write_formula(5, 2, '=1<2', undef, 'TRUE');
$numbers->write_formula(6, 2, '=1/0', undef, '#DIV/0!');

my $texts = $book->add_worksheet('Many texts');
for my $i (0 .. 2999) {
  $texts->write_string($i, 0, sprintf('text number %05d', $i));
}
$texts->write_string(0, 1, 'x' x 9000);
$texts->write_string(1, 1, "°" x 5000 . "\x{263a}" x 3000);
$book->close or die "cannot write $ARGV[0]\n";
