// Damaged, truncated and foreign files: each gives a clear EWorkbookError
// and nothing is read outside the bytes present.
#include <gtest/gtest.h>

#include <random>

#include "workbook_support.h"

namespace {

using namespace workbook;
using namespace wbtest;

struct DamagedCase {
  const char* name;
  std::string stream;
  const char* message;
};

// Wraps a sheet body and optional globals records into a full stream with one sheet.
std::string OneSheet(const std::string& body, const std::string& globals = "") {
  return MakeStream(globals, {body});
}

// A NUMBER record: the cell header followed by the 8-byte double.
std::string Number(unsigned col, unsigned row, double v) {
  return Rec(0x0203, CellHead(col, row) + F64(v));
}

std::string WithSheetOffset(std::string stream, uint32_t offset) {
  // The first sheet list entry's position field follows the globals' BOF.
  const std::size_t at = Bof(0x0005).size() + 4;
  stream.replace(at, 4, U32(offset));
  return stream;
}

TEST(WorkbookCorruption, EachDamageHasItsOwnMessage) {
  const std::string sst1 = Rec(0x00FC, U32(1) + U32(1) + Str8("only"));
  const std::string twoSheets = MakeStream("", {Number(0, 0, 1), Number(0, 0, 2)});
  std::string sameNames = twoSheets;
  // The sheets are named S1 and S2 by MakeStream. Renaming the second to "s1" leaves two names
  // that differ only in case, which must be refused.
  sameNames.replace(sameNames.find("S2"), 2, "s1");
  const std::string good = OneSheet(Number(0, 0, 1));
  // Formula flags, chn and an empty token list, as in the reader tests.
  const std::string formulaTail = U16(0) + U32(0) + U16(0);

  // Each expected message is matched as a substring, so the full error may add context around it.
  // Byte positions such as 20 and 58 follow from the sizes of the records before the damaged one.
  const DamagedCase cases[] = {
      {"empty stream", "", "the stream ends inside the workbook's first record"},
      {"no BOF first", Number(0, 0, 1), "does not start with a BOF record"},
      {"Excel 5 stream", Bof(0x0005, 0x0500) + Eof(),
       "not an Excel 97-2003 (BIFF8) workbook: it was written in an older format (0x0500)"},
      {"sheet before globals", Bof(0x0010) + Eof(), "does not start with the workbook globals"},
      {"globals without EOF", Bof(0x0005) + Rec(0x0042, U16(1200)),
       "ends inside the workbook globals (no EOF record)"},
      {"record longer than the stream", Bof(0x0005) + U16(0x00FC) + U16(100) + "abc",
       "record 0x00FC at byte 20 claims 100 bytes, beyond the end of the stream"},
      {"string index beyond the table", OneSheet(Rec(0x00FD, CellHead(1, 2) + U32(5)), sst1),
       "refers to string 5 of a string table of 1 strings"},
      {"text cell without a string table", OneSheet(Rec(0x00FD, CellHead(0, 0) + U32(0))),
       "refers to string 0 of a string table of 0 strings"},
      {"string cut short", OneSheet("", Rec(0x00FC, U32(1) + U32(1) + U16(10) + U8(0) + "abc")),
       "the shared string table ends inside a string"},
      {"two-byte character split",
       OneSheet(
           "", Rec(0x00FC, U32(1) + U32(1) + U16(2) + U8(1) + "a\0b") + Rec(0x003C, U8(1) + "c\0")),
       "splits a two-byte character"},
      {"rich-text runs missing",
       OneSheet("", Rec(0x00FC, U32(1) + U32(1) + U16(1) + U8(8) + U16(3) + "a")),
       "the shared string table ends too early"},
      {"short NUMBER", OneSheet(Rec(0x0203, CellHead(0, 0) + "abc")),
       "NUMBER record at byte 58 is too short (9 of 14 bytes)"},
      {"short LABEL", OneSheet(Rec(0x0204, CellHead(0, 0) + U16(40) + U8(0) + "abc")),
       "a LABEL record ends inside a string"},
      {"MULRK range", OneSheet(Rec(0x00BD, U16(0) + U16(2) + U16(15) + U32(2) + U16(9))),
       "MULRK record at byte 58 does not match its column range"},
      {"MULBLANK range", OneSheet(Rec(0x00BE, U16(0) + U16(4) + U16(15) + U16(15) + U16(3))),
       "MULBLANK record at byte 58 does not match its column range"},
      {"column beyond the sheet", OneSheet(Number(300, 0, 1)),
       "puts a cell in column 301, beyond the 256 columns of a sheet"},
      {"formula of unknown result type",
       OneSheet(
           Rec(0x0006, CellHead(0, 0) + U8(9) + std::string(5, '\0') + U16(0xFFFF) + formulaTail)),
       "FORMULA record at byte 58 has an unknown result type"},
      {"sheet beyond the stream", WithSheetOffset(good, 100000),
       "the sheet \"S1\" starts beyond the end of the stream"},
      {"sheet position not at a BOF", WithSheetOffset(good, 0x10),
       "The substream of the sheet \"S1\" does not start with a BOF record"},
      {"sheet without EOF", good.substr(0, good.size() - 4),
       "the stream ends inside the sheet \"S1\" (no EOF record)"},
      {"two sheets of one name", sameNames, "two sheets are named \"s1\""},
      {"password", Bof(0x0005) + Rec(0x002F, std::string(54, '\0')) + Eof(),
       "The workbook is protected by a password and cannot be read"},
  };
  for (const DamagedCase& c : cases) {
    // ErrorOf returns the thrown message, or "no error" if parsing succeeds, so a case that parses
    // cleanly fails the check.
    const std::string err = ErrorOf([&] { ParseWorkbookStream(c.stream); });
    EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
  }
}

TEST(WorkbookCorruption, SmallStreamCannotAskForUnboundedMemory) {
  // One text of 30000 characters (60000 bytes in UTF-8), used by 1200 cells:
  // 17 kB of records that would become 72 MB of cell texts.
  const std::string text(30000, '\xE9');
  // The SST counts 1200 references to 1 unique string of 30000 one-byte characters. The first
  // record takes 8213 characters, which fills it to 8224 bytes with the counts, the length and the
  // option byte.
  std::string globals = Rec(0x00FC, U32(1200) + U32(1) + U16(30000) + U8(0) + text.substr(0, 8213));
  // Each CONTINUE starts with a new option byte followed by up to 8223 characters. The pieces
  // start at 8213, 16436 and 24659, and the last one holds 5341 characters.
  for (std::size_t at = 8213; at < text.size(); at += 8223)
    globals += Rec(0x003C, U8(0) + text.substr(at, 8223));
  std::string body;
  // Every LABELSST cell refers to string 0. Columns run 0–199 in rows 0–5.
  for (int i = 0; i < 1200; ++i) body += Rec(0x00FD, CellHead(i % 200, i / 200) + U32(0));
  const std::string err = ErrorOf([&] { ParseWorkbookStream(MakeStream(globals, {body})); });
  EXPECT_EQ(err, "The workbook holds more than 64 MiB of text in its cells");

  // A tenth of it reads.
  body.resize(120 * 14);
  const Workbook b = ParseWorkbookStream(MakeStream(globals, {body}));
  EXPECT_EQ(b.Sheets()[0].Cells().size(), 120u);
  EXPECT_EQ(b.Sheets()[0].Find(119, 0)->text.size(), 60000u);
}

TEST(WorkbookCorruption, FilesThatAreNoWorkbooksAreNamedInTheMessage) {
  ScratchDir dir;
  WriteFile(dir / "empty.xls", "");
  WriteFile(dir / "text.xls", "VERSION\t1.7\r\nthis is a text file\r\n");
  // Neither an empty file nor a text file is a compound file. The message must name the path and
  // say what the file is not.
  for (const char* name : {"empty.xls", "text.xls"}) {
    const std::string err = ErrorOf([&] { ReadWorkbook(dir / name); });
    EXPECT_NE(err.find("Cannot read the workbook \"" + (dir / name).string() + "\""),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("It is not an Excel 97-2003 workbook"), std::string::npos) << err;
  }
  const std::string missing = ErrorOf([&] { ReadWorkbook(dir / "missing.xls"); });
  EXPECT_NE(missing.find("missing.xls"), std::string::npos) << missing;
  // A missing file must throw as well, with a message that names it.
  EXPECT_NE(missing, "no error");
}

// A workbook with several sheets, every cell kind and a string table that goes
// on in CONTINUE records.
Workbook RichBook() {
  Workbook book;
  Sheet& a = book.AddSheet("Texts");
  for (int i = 0; i < 600; ++i)
    a.SetText(i % 5, i / 5, "text " + std::to_string(i) + (i % 2 ? " µ²" : " αβ"));
  a.SetText(6, 0, std::string(9000, 'w'));
  Sheet& b = book.AddSheet("Numbers");
  b.numberFormat = "0.000";
  for (int i = 0; i < 200; ++i) {
    b.SetNumber(0, i, i * 0.1);
    b.SetInteger(1, i, i * 1000);
  }
  b.SetCell(2, 0, Cell::MakeBoolean(true));
  b.SetCell(2, 1, Cell::MakeError(kErrorNA));
  b.SetBlank(3, 3);
  book.AddSheet("Empty");
  return book;
}

// Stream positions of the record headers.
std::vector<std::size_t> RecordStarts(const std::string& s) {
  std::vector<std::size_t> out;
  std::size_t at = 0;
  while (at + 4 <= s.size()) {
    out.push_back(at);
    // Lengths are little-endian in bytes 2–3 of each header. The walk stops when fewer than 4
    // bytes remain, which is only correct on an undamaged stream like the base one.
    at += 4 + (uint8_t(s[at + 2]) | uint8_t(s[at + 3]) << 8);
  }
  return out;
}

TEST(WorkbookCorruption, RandomDamageToTheStreamGivesAWorkbookOrAnError) {
  const std::string base = WorkbookStream(RichBook());
  const std::vector<std::size_t> starts = RecordStarts(base);
  // The fixed seed makes every run damage the same bytes, so any failure can be reproduced.
  std::mt19937 rng(20261212);
  // Uniform in [0, n−1]. n must be at least 1, which holds because the base stream is never empty.
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  int errors = 0, read = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string s = base;
    switch (i % 4) {
      case 0:  // truncated
        // The result is always strictly shorter than the base, and may be empty.
        s.resize(pick(s.size()));
        break;
      case 1:  // a few bytes changed anywhere
        for (std::size_t k = 1 + pick(8); k > 0; --k) s[pick(s.size())] = char(pick(256));
        break;
      case 2: {  // a record length changed
        const std::size_t at = starts[pick(starts.size())];
        s.replace(at + 2, 2, U16(unsigned(pick(65536))));
        break;
      }
      case 3: {  // a count, position or index changed: four bytes inside a record
        const std::size_t at = starts[pick(starts.size())];
        const std::size_t len = uint8_t(s[at + 2]) | uint8_t(s[at + 3]) << 8;
        // pick(len − 3) gives a start from 0 to len − 4, so all four bytes stay within the
        // record's body.
        if (len >= 4) s.replace(at + 4 + pick(len - 3), 4, U32(uint32_t(rng())));
        break;
      }
    }
    // Only EWorkbookError is caught. Any other exception, or a crash, fails the test.
    try {
      ParseWorkbookStream(s);
      ++read;
    } catch (const EWorkbookError&) {
      ++errors;
    }
  }
  // Both outcomes must happen often: at least a quarter of the 4000 cases fail, and more than 100
  // read.
  EXPECT_GT(errors, 1000);
  EXPECT_GT(read, 100);
}

TEST(WorkbookCorruption, RandomDamageToTheFileGivesAWorkbookOrAnError) {
  ScratchDir dir;
  WriteWorkbook(RichBook(), dir / "good.xls");
  const std::string base = ReadFile(dir / "good.xls");
  std::mt19937 rng(715);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  int errors = 0;
  for (int i = 0; i < 400; ++i) {
    std::string s = base;
    // Every third case truncates the file. The others change 1–6 bytes, only within the first 512
    // bytes when i % 3 == 1, or anywhere when i % 3 == 2.
    if (i % 3 == 0) {
      s.resize(pick(s.size()));
    } else {
      // The compound file's header and directory lie in the first and last
      // blocks; hit them as often as the rest.
      for (std::size_t k = 1 + pick(6); k > 0; --k) {
        const std::size_t at =
            (i % 3 == 1) ? pick(std::min<std::size_t>(512, s.size())) : pick(s.size());
        s[at] = char(pick(256));
      }
    }
    WriteFile(dir / "damaged.xls", s);
    try {
      // Reading successfully is allowed. Only an error is checked, and it must name the damaged
      // file.
      ReadWorkbook(dir / "damaged.xls");
    } catch (const EWorkbookError& e) {
      ++errors;
      EXPECT_NE(std::string(e.what()).find("damaged.xls"), std::string::npos) << e.what();
    }
  }
  EXPECT_GT(errors, 100);
}

}  // namespace
