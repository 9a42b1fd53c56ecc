// Writing and reading back our own workbooks: every cell kind exactly, many
// sheets, string tables that go on in CONTINUE records, the writer's refusals
// and the save by temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "workbook_support.h"

namespace {

using namespace workbook;
using namespace wbtest;

// Every cell of `a` is in `b` with the same kind and value, and nothing else.
void ExpectSameCells(const Sheet& a, const Sheet& b) {
  EXPECT_EQ(a.Name(), b.Name());
  // Equal sizes plus every cell of a found in b means b holds nothing extra.
  ASSERT_EQ(a.Cells().size(), b.Cells().size()) << a.Name();
  for (const auto& [pos, cell] : a.Cells()) {
    // Cells() is keyed by (row, column) while Find takes (column, row), hence the swapped pair.
    const Cell* other = b.Find(pos.second, pos.first);
    ASSERT_NE(other, nullptr) << a.Name() << " row " << pos.first << " col " << pos.second;
    EXPECT_TRUE(cell == *other) << a.Name() << " row " << pos.first << " col " << pos.second
                                << ": kind " << int(other->kind) << " text '" << other->text
                                << "' number " << other->number << " integer " << other->integer;
  }
}

// Records of a stream from `at` up to and including the next EOF: (type, length).
std::vector<std::pair<unsigned, std::size_t>> RecordsFrom(const std::string& s, std::size_t at) {
  std::vector<std::pair<unsigned, std::size_t>> out;
  while (at + 4 <= s.size()) {
    const unsigned type = uint8_t(s[at]) | uint8_t(s[at + 1]) << 8;
    const std::size_t len = uint8_t(s[at + 2]) | uint8_t(s[at + 3]) << 8;
    out.emplace_back(type, len);
    at += 4 + len;
    // Stops after EOF, so walking from 0 lists only the globals substream.
    if (type == 0x000A) break;
  }
  return out;
}

const std::vector<double>& ExactNumbers() {
  // Built once on first call and shared by the tests that use it.
  static const std::vector<double> v = {0.1,
                                        1e-300,
                                        -0.0,
                                        0.0,
                                        5e-324,  // smallest subnormal
                                        DBL_MAX,
                                        -DBL_MAX,
                                        1.7,
                                        3.0,
                                        0.5,
                                        -2.25,  // fits the short form
                                        1.0 / 3.0,
                                        4503599627370497.0,  // 2^52 + 1
                                        123456.789,
                                        6.02214076e23};
  return v;
}

Workbook EveryKind() {
  Workbook book;
  Sheet& texts = book.AddSheet("Texts");
  const std::vector<std::string> t = {"°",
                                      "µm",
                                      "log²",
                                      "Ångström 20 °C",
                                      "α β γ",
                                      "😀 outside the BMP",
                                      "",
                                      "tab\there\nnew line",
                                      std::string(kMaxTextLength, 'z')};
  for (std::size_t i = 0; i < t.size(); ++i) texts.SetText(0, int(i), t[i]);
  // A repeated text checks that the string table shares one entry between two cells.
  texts.SetText(3, 1, "°");  // the same text twice
  Sheet& numbers = book.AddSheet("Numbers");
  for (std::size_t i = 0; i < ExactNumbers().size(); ++i)
    numbers.SetNumber(1, int(i), ExactNumbers()[i]);
  Sheet& ints = book.AddSheet("Integers");
  const std::vector<long long> n = {0, 1, -1, 536870911, -536870912, 42, 7000};
  for (std::size_t i = 0; i < n.size(); ++i) ints.SetInteger(0, int(i), n[i]);
  Sheet& other = book.AddSheet("Flags and blanks");
  other.SetCell(0, 0, Cell::MakeBoolean(true));
  other.SetCell(1, 0, Cell::MakeBoolean(false));
  const uint8_t errors[] = {kErrorNull, kErrorDiv0, kErrorValue, kErrorRef,
                            kErrorName, kErrorNum,  kErrorNA};
  for (int i = 0; i < 7; ++i) other.SetCell(i, 1, Cell::MakeError(errors[i]));
  other.SetBlank(2, 0);
  // The last cell of a sheet, column 255 and row 65535, makes UsedCols 256 and UsedRows 65536.
  other.SetBlank(255, 65535);  // the last cell of a sheet
  book.AddSheet("Empty");
  return book;
}

TEST(WorkbookRoundTrip, FileKeepsEveryCellKindExactly) {
  ScratchDir dir;
  const Workbook book = EveryKind();
  WriteWorkbook(book, dir / "kinds.xls");
  const Workbook back = ReadWorkbook(dir / "kinds.xls");
  ASSERT_EQ(back.Sheets().size(), book.Sheets().size());
  for (std::size_t i = 0; i < book.Sheets().size(); ++i)
    ExpectSameCells(book.Sheets()[i], back.Sheets()[i]);
  // Looked up in other capitals to show that FindSheet ignores case.
  const Sheet& flags = *back.FindSheet("flags AND blanks");
  EXPECT_EQ(flags.UsedCols(), 256);
  EXPECT_EQ(flags.UsedRows(), 65536);
  EXPECT_EQ(back.FindSheet("Empty")->UsedRows(), 0);
}

TEST(WorkbookRoundTrip, LargeIntegersComeBackAsExactNumbers) {
  // Beyond the 30-bit short form an integer is stored as a double.
  const std::vector<long long> values = {536870912, -536870913, 1LL << 40, 1LL << 53, -(1LL << 53)};
  Workbook book;
  Sheet& s = book.AddSheet("Big");
  for (std::size_t i = 0; i < values.size(); ++i) s.SetInteger(0, int(i), values[i]);
  const Workbook back = ParseWorkbookStream(WorkbookStream(book));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Cell* c = back.Sheets()[0].Find(0, int(i));
    ASSERT_NE(c, nullptr);
    // These integers must come back as Number, not Integer, with the same value.
    EXPECT_EQ(c->kind, CellKind::Number);
    EXPECT_EQ(c->number, double(values[i]));
  }
}

TEST(WorkbookRoundTrip, ManySheetsKeepTheirOrderAndAreFoundWithoutRegardToCase) {
  Workbook book;
  for (int i = 0; i < 40; ++i)
    book.AddSheet("Sheet number " + std::to_string(i)).SetInteger(0, 0, i);
  const Workbook back = ParseWorkbookStream(WorkbookStream(book));
  ASSERT_EQ(back.Sheets().size(), 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(back.Sheets()[i].Name(), "Sheet number " + std::to_string(i));
    const Sheet* s = back.FindSheet("SHEET NUMBER " + std::to_string(i));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Find(0, 0)->integer, i);
  }
  // Only sheets 0–39 exist, so a lookup of sheet 40 must find nothing.
  EXPECT_EQ(back.FindSheet("Sheet number 40"), nullptr);
}

TEST(WorkbookRoundTrip, StringTableBeyondOneRecordGoesOnInContinueRecords) {
  // Distinct texts of every length from 0 to 400, one- and two-byte, so that
  // record boundaries fall at every place within a string and its header;
  // then texts longer than a whole record.
  Workbook book;
  Sheet& s = book.AddSheet("Strings");
  int row = 0;
  for (int len = 0; len <= 400; ++len) {
    // The trailing "|" and "#" make every text non-empty and distinct, even at length 0.
    s.SetText(0, row, std::string(len, char('a' + len % 26)) + "|");
    std::string wide;
    for (int k = 0; k < len; ++k) wide += (k % 3 == 0) ? "°" : "α";
    s.SetText(1, row++, wide + "#");
  }
  s.SetText(2, 0, std::string(20000, 'L'));
  std::string longWide;
  for (int k = 0; k < 10000; ++k) longWide += "Ω";
  s.SetText(2, 1, longWide);
  // With 802 + 2 + 3000 distinct texts, the table runs over many records.
  for (int i = 0; i < 3000; ++i) s.SetText(3, i, "entry " + std::to_string(i) + " µ²");

  const std::string stream = WorkbookStream(book);
  const auto globals = RecordsFrom(stream, 0);
  int continues = 0;
  for (const auto& [type, len] : globals) {
    // No record may exceed 8224 bytes, the most a record body can hold.
    EXPECT_LE(len, 8224u) << "record " << type;
    continues += type == 0x003C;
  }
  EXPECT_GT(continues, 10);

  ScratchDir dir;
  WriteWorkbook(book, dir / "strings.xls");
  ExpectSameCells(s, ReadWorkbook(dir / "strings.xls").Sheets()[0]);
}

TEST(WorkbookRoundTrip, StringTableIndexPointsAtItsStrings) {
  // EXTSST: for every n-th string, its stream position and its offset within
  // the SST or CONTINUE record that holds it.
  Workbook book;
  Sheet& s = book.AddSheet("Index");
  std::vector<std::size_t> lengths;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = (i % 100 == 7) ? std::string(500 + i % 3, 'q') + std::to_string(i)
                                            : std::string("s").append(std::to_string(i));
    s.SetText(0, i, text);
    lengths.push_back(text.size());
  }
  const std::string st = WorkbookStream(book);
  auto u16 = [&](std::size_t at) {
    return std::size_t(uint8_t(st[at]) | uint8_t(st[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::vector<std::size_t> stringRecords;  // positions of the SST and CONTINUE headers
  std::size_t extsst = 0;
  // The walk stops at EXTSST, so only the SST and CONTINUE headers before it are collected. EXTSST
  // cannot be at 0 because the stream starts with BOF, so 0 can mean "not found".
  for (std::size_t at = 0; at + 4 <= st.size() && !extsst; at += 4 + u16(at + 2)) {
    if (u16(at) == 0x00FC || u16(at) == 0x003C) stringRecords.push_back(at);
    if (u16(at) == 0x00FF) extsst = at;
  }
  ASSERT_NE(extsst, 0u);
  ASSERT_GT(stringRecords.size(), 1u);
  // The body starts with the strings-per-bucket count, followed by 8-byte entries: a 4-byte stream
  // position, a 2-byte offset and 2 more bytes.
  const std::size_t perBucket = u16(extsst + 4);
  const std::size_t buckets = (u16(extsst + 2) - 2) / 8;
  // ceil(3000 / 128) = 24 strings per bucket, which gives ceil(3000 / 24) = 125 buckets.
  EXPECT_EQ(perBucket, 24u);  // 3000 strings in at most 128 buckets
  EXPECT_EQ(buckets, (3000 + perBucket - 1) / perBucket);
  int inContinue = 0;
  for (std::size_t k = 0; k < buckets; ++k) {
    const std::size_t pos = u32(extsst + 6 + 8 * k);
    const std::size_t offset = u16(extsst + 10 + 8 * k);
    // All texts are ASCII, so the character count at the string's start equals the length recorded
    // when it was made.
    EXPECT_EQ(u16(pos), lengths[k * perBucket]) << k;  // the string's character count
    EXPECT_NE(std::find(stringRecords.begin(), stringRecords.end(), pos - offset),
              stringRecords.end())
        << k;
    // Counts buckets whose string lies in a CONTINUE rather than the SST, which the long texts at
    // every 100th place bring about.
    inContinue += pos - offset != stringRecords[0];
  }
  EXPECT_GT(inContinue, 0);
}

TEST(WorkbookRoundTrip, NumberFormatMakesItsOwnCellStyle) {
  // Two sheets with one format share it; the format text is in the globals.
  Workbook book;
  book.AddSheet("A").numberFormat = "0.00";
  book.AddSheet("B").numberFormat = "0.00";
  book.AddSheet("C").numberFormat = "0.000E+00";
  for (Sheet& s : book.Sheets()) s.SetNumber(0, 0, 1.2);
  const std::string stream = WorkbookStream(book);
  int formats = 0, xfs = 0;
  for (const auto& [type, len] : RecordsFrom(stream, 0)) {
    formats += type == 0x041E;
    xfs += type == 0x00E0;
  }
  // Sheets A and B share "0.00", so only two formats are written for three sheets.
  EXPECT_EQ(formats, 2);
  EXPECT_EQ(xfs, 18);
  EXPECT_NE(stream.find("0.000E+00"), std::string::npos);
  const Workbook back = ParseWorkbookStream(stream);
  EXPECT_EQ(back.Sheets()[2].Find(0, 0)->number, 1.2);
}

struct RefusalCase {
  const char* name;
  // Captureless lambdas convert to this function pointer.
  void (*build)(Workbook&);
  const char* message;
};

TEST(WorkbookWriter, RefusesWhatTheFormatCannotHoldAndWritesNothing) {
  const RefusalCase cases[] = {
      {"no sheet", [](Workbook&) {}, "at least one sheet"},
      {"NaN", [](Workbook& b) { b.AddSheet("S").SetNumber(1, 2, std::nan("")); },
       "sheet \"S\", cell B3: a workbook cannot hold the number NaN"},
      {"infinity",
       [](Workbook& b) {
         b.AddSheet("S").SetNumber(0, 0, -std::numeric_limits<double>::infinity());
       },
       "cannot hold the number infinity"},
      {"integer beyond 2^53",
       [](Workbook& b) { b.AddSheet("S").SetInteger(27, 0, (1LL << 53) + 1); },
       "cell AB1: the integer 9007199254740993 cannot be stored exactly"},
      {"text too long",
       [](Workbook& b) { b.AddSheet("S").SetText(0, 0, std::string(kMaxTextLength + 1, 'x')); },
       "longer than 32767 characters"},
      {"bad name set directly", [](Workbook& b) { b.Sheets().emplace_back("a/b"); },
       "holds one of"},
      {"two names differing in case",
       [](Workbook& b) {
         b.Sheets().emplace_back("Data");
         b.Sheets().emplace_back("DATA");
       },
       "two sheets are named \"DATA\""},
  };
  ScratchDir dir;
  for (const RefusalCase& c : cases) {
    Workbook book;
    c.build(book);
    const std::string err = ErrorOf([&] { WriteWorkbook(book, dir / "refused.xls"); });
    EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
    // Nothing, not even a temporary file, may be left behind after a refusal.
    EXPECT_TRUE(fs::is_empty(dir.Path())) << c.name;
  }
}

TEST(WorkbookModel, SheetNamesAndCellPositionsAreChecked) {
  Workbook book;
  book.AddSheet("Parameters");
  const std::string longName(32, 'n');
  // Refused: an empty name, 32 characters, brackets, a colon, and a name that repeats "Parameters"
  // in other capitals.
  for (const std::string& bad : {std::string(), longName, std::string("x[1]"), std::string("a:b"),
                                 std::string("PARAMETERS")})
    EXPECT_THROW(book.AddSheet(bad), EWorkbookError) << bad;
  EXPECT_NO_THROW(book.AddSheet(std::string(31, 'n')));
  // Three characters in six UTF-8 bytes, well within 31.
  EXPECT_NO_THROW(book.AddSheet("°µ²"));  // counted in characters, not bytes
  Sheet& s = book.Sheets()[0];
  EXPECT_THROW(s.SetText(256, 0, "x"), std::out_of_range);
  EXPECT_THROW(s.SetText(0, 65536, "x"), std::out_of_range);
  EXPECT_THROW(s.SetText(-1, 0, "x"), std::out_of_range);
  EXPECT_EQ(s.UsedCols(), 0);
  s.SetBlank(4, 9);
  // Used counts are the highest index plus one: the cell at (4, 9) gives 5 columns and 10 rows.
  EXPECT_EQ(s.UsedCols(), 5);
  EXPECT_EQ(s.UsedRows(), 10);
}

TEST(WorkbookSave, ReplacesTheOldFileOnlyWhenTheNewOneIsComplete) {
  ScratchDir dir;
  const fs::path target = dir / "fit.xls";
  WriteFile(target, "the old workbook");

  // Refused before writing: the old file stays.
  Workbook bad;
  bad.AddSheet("S").SetNumber(0, 0, std::nan(""));
  EXPECT_THROW(WriteWorkbook(bad, target), EWorkbookError);
  EXPECT_EQ(ReadFile(target), "the old workbook");

  // Replaced: the folder then holds the new file and nothing else.
  Workbook good;
  good.AddSheet("S").SetText(0, 0, "new");
  WriteWorkbook(good, target);
  EXPECT_EQ(ReadWorkbook(target).Sheets()[0].Find(0, 0)->text, "new");
  // Exactly one entry shows that no temporary file remains after the replacement.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

  // The rename fails (a folder stands under the name): the temporary file is gone.
  const fs::path folder = dir / "taken.xls";
  fs::create_directory(folder);
  fs::create_directory(folder / "inside");
  // A rename cannot replace a folder that is not empty, so the save fails.
  const std::string err = ErrorOf([&] { WriteWorkbook(good, folder); });
  EXPECT_NE(err.find("Cannot write the workbook \"" + folder.string() + "\""), std::string::npos)
      << err;
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  // Only fit.xls and taken.xls remain, so the temporary file was removed after the failed rename.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);

  // A folder that does not exist.
  const std::string missing = ErrorOf([&] { WriteWorkbook(good, dir / "no" / "such.xls"); });
  EXPECT_NE(missing.find("such.xls"), std::string::npos) << missing;
}

TEST(WorkbookSave, NewFileGetsTheUsualPermissions) {
  ScratchDir dir;
  Workbook book;
  book.AddSheet("S");
  WriteWorkbook(book, dir / "perm.xls");
  // umask both sets and returns the mask, so it is read this way and restored at once.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat((dir / "perm.xls").c_str(), &st), 0);
  // For example, with umask 022 the file must be 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

}  // namespace
