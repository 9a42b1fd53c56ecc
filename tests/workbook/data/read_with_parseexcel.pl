# Prints every sheet and cell of a workbook as Spreadsheet::ParseExcel reads it:
# "SHEET<TAB>name", then "row<TAB>col<TAB>type<TAB>value<TAB>shown value" per
# cell. The value of a number is written with 17 digits so it reads back
# exactly; the value of a text is the text.
use strict;
use warnings;
use Spreadsheet::ParseExcel;
binmode STDOUT, ':encoding(UTF-8)';
my $parser = Spreadsheet::ParseExcel->new;
my $book = $parser->parse($ARGV[0]);
die "PARSE ERROR: " . $parser->error . "\n" unless defined $book;
for my $sheet ($book->worksheets) {
  print "SHEET\t", $sheet->get_name, "\n";
  my ($r0, $r1) = $sheet->row_range;
  my ($c0, $c1) = $sheet->col_range;
  for my $r ($r0 .. $r1) {
    for my $c ($c0 .. $c1) {
      my $cell = $sheet->get_cell($r, $c) or next;
      my $shown = $cell->value;
      $shown = '' unless defined $shown;
      my $raw = $cell->type eq 'Numeric' ? sprintf('%.17g', $cell->unformatted) : $shown;
      print join("\t", $r, $c, $cell->type, $raw, $shown), "\n";
    }
  }
}
