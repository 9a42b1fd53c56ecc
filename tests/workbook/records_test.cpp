// The reader on hand-made record streams: the cell records other programs
// write (RK forms, MULRK, MULBLANK, LABEL, FORMULA with STRING, BOOLERR),
// strings split over CONTINUE records, records and substreams to skip, and
// the compound-file stream names.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include <gtest/gtest.h>

#include <cstring>

#include "workbook_support.h"

namespace {

using namespace workbook;
using namespace wbtest;

uint32_t RkFloat(double v, bool times100) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return uint32_t(bits >> 32) | (times100 ? 1u : 0u);
}
uint32_t RkInt(int32_t v, bool times100) { return uint32_t(v) << 2 | 2u | (times100 ? 1u : 0u); }

const Cell& At(const Workbook& b, int sheet, int col, int row) {
  const Cell* c = b.Sheets().at(sheet).Find(col, row);
  if (!c) throw std::runtime_error("no cell at " + std::to_string(col) + "," + std::to_string(row));
  return *c;
}

TEST(WorkbookReader, ReadsTheCellRecordsOfOtherPrograms) {
  std::string body;
  // RK in its four forms.
  body += Rec(0x027E, CellHead(0, 0) + U32(RkInt(-12345, false)));
  body += Rec(0x027E, CellHead(0, 1) + U32(RkInt(5, true)));
  body += Rec(0x027E, CellHead(0, 2) + U32(RkFloat(1.5, false)));
  body += Rec(0x027E, CellHead(0, 3) + U32(RkFloat(1234.5, true)));
  // MULRK over columns 2-4 of row 5; MULBLANK over columns 5-6.
  body += Rec(0x00BD, U16(5) + U16(2) + U16(15) + U32(RkInt(7, false)) + U16(15) +
                          U32(RkFloat(-0.25, false)) + U16(15) + U32(RkInt(100, true)) + U16(4));
  body += Rec(0x00BE, U16(5) + U16(5) + U16(15) + U16(15) + U16(6));
  // LABEL, one-byte and two-byte characters.
  body += Rec(0x0204, CellHead(2, 0) + Str8("caf\xE9"));
  body += Rec(0x0204, CellHead(2, 1) + U16(2) + U8(1) + U16(0x3B1) + U16(0x2082));
  // NUMBER, BOOLERR, BLANK.
  body += Rec(0x0203, CellHead(3, 0) + F64(0.1));
  body += Rec(0x0205, CellHead(3, 1) + U8(1) + U8(0));
  body += Rec(0x0205, CellHead(3, 2) + U8(0x17) + U8(1));
  body += Rec(0x0201, CellHead(3, 3));
  // FORMULA: number, text in a STRING record (after a record in between),
  // boolean, error, empty text.
  const std::string formulaTail = U16(0) + U32(0) + U16(0);  // flags, chn, no tokens
  body += Rec(0x0006, CellHead(4, 0) + F64(2.75) + formulaTail);
  body += Rec(0x0006, CellHead(4, 1) + U8(0) + U8(0) + U16(0) + U16(0) + U16(0xFFFF) + formulaTail);
  body += Rec(0x04BC, std::string(8, '\0'));  // SHRFMLA, skipped
  body += Rec(0x0207, Str8("result"));
  body += Rec(0x0006,
              CellHead(4, 2) + U8(1) + U8(0) + U8(1) + U8(0) + U16(0) + U16(0xFFFF) + formulaTail);
  body += Rec(0x0006, CellHead(4, 3) + U8(2) + U8(0) + U8(0x07) + U8(0) + U16(0) + U16(0xFFFF) +
                          formulaTail);
  body += Rec(0x0006, CellHead(4, 4) + U8(3) + U8(0) + U16(0) + U16(0) + U16(0xFFFF) + formulaTail);
  // A STRING record without a formula before it is ignored.
  body += Rec(0x0207, Str8("stray"));

  const Workbook b = ParseWorkbookStream(MakeStream("", {body}));
  EXPECT_TRUE(At(b, 0, 0, 0) == Cell::MakeInteger(-12345));
  EXPECT_TRUE(At(b, 0, 0, 1) == Cell::MakeNumber(0.05));
  EXPECT_TRUE(At(b, 0, 0, 2) == Cell::MakeNumber(1.5));
  EXPECT_TRUE(At(b, 0, 0, 3) == Cell::MakeNumber(1234.5 / 100));
  EXPECT_TRUE(At(b, 0, 2, 5) == Cell::MakeInteger(7));
  EXPECT_TRUE(At(b, 0, 3, 5) == Cell::MakeNumber(-0.25));
  EXPECT_TRUE(At(b, 0, 4, 5) == Cell::MakeNumber(1.0));
  EXPECT_TRUE(At(b, 0, 5, 5) == Cell::MakeBlank());
  EXPECT_TRUE(At(b, 0, 6, 5) == Cell::MakeBlank());
  EXPECT_TRUE(At(b, 0, 2, 0) == Cell::MakeText("café"));
  EXPECT_TRUE(At(b, 0, 2, 1) == Cell::MakeText("α₂"));
  EXPECT_TRUE(At(b, 0, 3, 0) == Cell::MakeNumber(0.1));
  EXPECT_TRUE(At(b, 0, 3, 1) == Cell::MakeBoolean(true));
  EXPECT_TRUE(At(b, 0, 3, 2) == Cell::MakeError(kErrorRef));
  EXPECT_TRUE(At(b, 0, 3, 3) == Cell::MakeBlank());
  EXPECT_TRUE(At(b, 0, 4, 0) == Cell::MakeNumber(2.75));
  EXPECT_TRUE(At(b, 0, 4, 1) == Cell::MakeText("result"));
  EXPECT_TRUE(At(b, 0, 4, 2) == Cell::MakeBoolean(true));
  EXPECT_TRUE(At(b, 0, 4, 3) == Cell::MakeError(kErrorDiv0));
  EXPECT_TRUE(At(b, 0, 4, 4) == Cell::MakeText(""));
  EXPECT_EQ(b.Sheets()[0].Cells().size(), 20u);
}

TEST(WorkbookReader, StringsGoOnAcrossContinueRecordsWithANewOptionByte) {
  // String 0 starts in the SST record as one-byte characters and goes on in
  // the first CONTINUE as two-byte ones; string 1 has rich-text runs and a
  // phonetic block that run on into the second CONTINUE; string 2's header is
  // the last thing of a record, so its characters start the next one after an
  // option byte.
  std::string sst = U32(3) + U32(3);
  sst += U16(5) + U8(0) + "ab";
  std::string cont1 = U8(1) + U16(0x3B3) + U16(0x3B4) + U16(0x3B5);
  cont1 += U16(2) + U8(0x0C) + U16(2) + U32(6) + "xy" + U32(0x00010000);  // 1 run of 2
  std::string cont2 = U32(0x00020001) + std::string(6, '\x7F');           // rest of runs, phonetic
  cont2 += U16(3);
  cont2 += U8(0);  // header of string 2 ends the record
  std::string cont3 = U8(0) + "end";
  const std::string globals =
      Rec(0x00FC, sst) + Rec(0x003C, cont1) + Rec(0x003C, cont2) + Rec(0x003C, cont3);
  std::string body;
  for (int i = 0; i < 3; ++i) body += Rec(0x00FD, CellHead(0, i) + U32(i));

  const Workbook b = ParseWorkbookStream(MakeStream(globals, {body}));
  EXPECT_EQ(At(b, 0, 0, 0).text, "abγδε");
  EXPECT_EQ(At(b, 0, 0, 1).text, "xy");
  EXPECT_EQ(At(b, 0, 0, 2).text, "end");
}

TEST(WorkbookReader, FormulaTextResultMayGoOnInAContinueRecord) {
  std::string body = Rec(0x0006, CellHead(0, 0) + U8(0) + U8(0) + U16(0) + U16(0) + U16(0xFFFF) +
                                     U16(0) + U32(0) + U16(0));
  body += Rec(0x0207, U16(4) + U8(0) + "ab") + Rec(0x003C, U8(1) + U16(0xB5) + U16(0x3A9));
  const Workbook b = ParseWorkbookStream(MakeStream("", {body}));
  EXPECT_EQ(At(b, 0, 0, 0).text, "abµΩ");
}

TEST(WorkbookReader, SkipsUnknownRecordsEmbeddedChartsAndNonWorksheets) {
  std::string body = Rec(0x0208, std::string(16, '\0'));                 // ROW
  body += Rec(0x0999, "unknown record with any bytes");                  // not in the format
  body += Rec(0x0203, CellHead(0, 0) + F64(1.0));                        // before the chart
  body += Bof(0x0020) + Rec(0x0203, CellHead(9, 9) + F64(9.0)) + Eof();  // embedded chart
  body += Rec(0x0203, CellHead(0, 1) + F64(2.0));                        // after it
  std::string stream = MakeStream(Rec(0x0999, "x"), {body, Rec(0x0203, CellHead(0, 0) + F64(3.0))});
  Workbook b = ParseWorkbookStream(stream);
  ASSERT_EQ(b.Sheets().size(), 2u);
  EXPECT_EQ(b.Sheets()[0].Cells().size(), 2u);
  EXPECT_EQ(At(b, 0, 0, 1).number, 2.0);
  EXPECT_EQ(At(b, 1, 0, 0).number, 3.0);

  // A chart sheet in the sheet list is left out.
  b = ParseWorkbookStream(MakeStream("", {body}, 0x02));
  EXPECT_TRUE(b.Sheets().empty());
}

// Writes `stream` into a compound file under the stream name `name`.
void WriteCompound(const fs::path& file, const char* name, const std::string& stream) {
  gsf_init();
  GError* err = nullptr;
  GsfOutput* sink = gsf_output_stdio_new(file.c_str(), &err);
  ASSERT_NE(sink, nullptr);
  GsfOutfile* ole = gsf_outfile_msole_new(sink);
  GsfOutput* child = gsf_outfile_new_child(ole, name, FALSE);
  gsf_output_write(child, stream.size(), reinterpret_cast<const guint8*>(stream.data()));
  gsf_output_close(child);
  g_object_unref(child);
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  g_object_unref(sink);
}

TEST(WorkbookReader, FindsTheWorkbookStreamByItsNames) {
  ScratchDir dir;
  const std::string stream = MakeStream("", {Rec(0x0203, CellHead(0, 0) + F64(4.5))});
  for (const char* name : {"Workbook", "Book", "WORKBOOK"}) {
    WriteCompound(dir / "named.xls", name, stream);
    const Workbook b = ReadWorkbook(dir / "named.xls");
    ASSERT_EQ(b.Sheets().size(), 1u) << name;
    EXPECT_EQ(At(b, 0, 0, 0).number, 4.5) << name;
  }
  WriteCompound(dir / "other.xls", "Contents", stream);
  const std::string err = ErrorOf([&] { ReadWorkbook(dir / "other.xls"); });
  EXPECT_NE(err.find("not an Excel 97-2003 workbook (no workbook stream)"), std::string::npos)
      << err;
  EXPECT_NE(err.find((dir / "other.xls").string()), std::string::npos) << err;
}

}  // namespace
