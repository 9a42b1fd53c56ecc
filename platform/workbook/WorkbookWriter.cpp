// The BIFF8 stream of a workbook: the globals (fonts, formats, cell styles,
// sheet list, shared string table) followed by one substream per sheet.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/workbook/BiffRecords.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookInternal.h"

namespace workbook {

namespace {

using namespace biff;

constexpr uint16_t kDefaultCellXf = 15;  // XFs 0-14 are the style XFs
constexpr uint16_t kFirstFormatXf = 16;
constexpr uint16_t kFirstUserFormat = 164;  // indices below are built-in formats

void PutRecord(std::string& out, uint16_t type, std::string_view data) {
  PutU16(out, type);
  PutU16(out, unsigned(data.size()));
  out.append(data);
}

bool FitsInOneByte(std::u16string_view s) {
  for (char16_t c : s)
    if (c > 0xFF) return false;
  return true;
}

// Characters of a string, one byte each when all fit ("compressed"), else UTF-16LE.
void PutChars(std::string& out, std::u16string_view s, bool compressed) {
  for (char16_t c : s) compressed ? PutU8(out, c) : PutU16(out, c);
}

// XLUnicodeString (16-bit length) or ShortXLUnicodeString (8-bit length).
void PutUnicodeString(std::string& out, std::string_view utf8, bool shortLength) {
  const std::u16string s = Utf8ToUtf16(utf8);
  const bool compressed = FitsInOneByte(s);
  shortLength ? PutU8(out, unsigned(s.size())) : PutU16(out, unsigned(s.size()));
  PutU8(out, compressed ? 0x00 : 0x01);
  PutChars(out, s, compressed);
}

std::string CellName(int col, int row) {
  std::string name;
  if (col >= 26) name.push_back(char('A' + col / 26 - 1));
  name.push_back(char('A' + col % 26));
  return name + std::to_string(row + 1);
}

void Validate(const Workbook& book) {
  if (book.Sheets().empty()) throw EWorkbookError("A workbook needs at least one sheet");
  for (std::size_t i = 0; i < book.Sheets().size(); ++i) {
    const Sheet& sheet = book.Sheets()[i];
    if (std::string problem = internal::SheetNameProblem(sheet.Name()); !problem.empty())
      throw EWorkbookError("Cannot write the workbook: " + problem);
    for (std::size_t j = 0; j < i; ++j)
      if (internal::SameSheetName(book.Sheets()[j].Name(), sheet.Name()))
        throw EWorkbookError("Cannot write the workbook: two sheets are named \"" + sheet.Name() +
                             "\"");
    if (Utf8ToUtf16(sheet.numberFormat).size() > 255)
      throw EWorkbookError("Cannot write the workbook: the number format of sheet \"" +
                           sheet.Name() + "\" is longer than 255 characters");
    for (const auto& [pos, cell] : sheet.Cells()) {
      const auto where = [&, &pos = pos] {
        return "Cannot write the workbook: sheet \"" + sheet.Name() + "\", cell " +
               CellName(pos.second, pos.first) + ": ";
      };
      if (cell.kind == CellKind::Number && !std::isfinite(cell.number))
        throw EWorkbookError(where() + "a workbook cannot hold the number " +
                             (std::isnan(cell.number) ? "NaN" : "infinity"));
      if (cell.kind == CellKind::Integer &&
          (cell.integer > (1LL << 53) || cell.integer < -(1LL << 53)))
        throw EWorkbookError(where() + "the integer " + std::to_string(cell.integer) +
                             " cannot be stored exactly");
      if (cell.kind == CellKind::Text &&
          Utf8ToUtf16(cell.text).size() > std::size_t(kMaxTextLength))
        throw EWorkbookError(where() + "a text is longer than 32767 characters");
    }
  }
}

// The shared string table: every distinct text once, in order of first use.
struct StringTable {
  std::vector<std::u16string> strings;
  std::unordered_map<std::string, uint32_t> index;
  uint32_t uses = 0;

  uint32_t Add(const std::string& utf8) {
    ++uses;
    auto [it, added] = index.try_emplace(utf8, uint32_t(strings.size()));
    if (added) strings.push_back(Utf8ToUtf16(utf8));
    return it->second;
  }
};

// SST with its CONTINUE records, and EXTSST. A string's header never ends a
// record without at least one character after it; characters that go on in a
// CONTINUE record start it with a fresh option byte. Two-byte characters are
// never split.
void PutStringTable(std::string& out, const StringTable& sst) {
  const std::size_t n = sst.strings.size();
  const std::size_t perBucket = std::max<std::size_t>(8, (n + 127) / 128);
  std::string extsst;
  PutU16(extsst, unsigned(perBucket));

  std::string body;
  PutU32(body, sst.uses);
  PutU32(body, uint32_t(n));
  uint16_t type = kSst;
  const auto flush = [&] {
    PutRecord(out, type, body);
    body.clear();
    type = kContinue;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::u16string& s = sst.strings[i];
    const bool compressed = FitsInOneByte(s);
    const std::size_t charSize = compressed ? 1 : 2;
    if (body.size() + 3 + (s.empty() ? 0 : charSize) > kMaxRecordData) flush();
    if (i % perBucket == 0) {
      // Where the string starts: in the stream and within its record.
      PutU32(extsst, uint32_t(out.size() + 4 + body.size()));
      PutU16(extsst, unsigned(4 + body.size()));
      PutU16(extsst, 0);
    }
    PutU16(body, unsigned(s.size()));
    PutU8(body, compressed ? 0x00 : 0x01);
    std::size_t done = 0;
    while (done < s.size()) {
      std::size_t room = (kMaxRecordData - body.size()) / charSize;
      if (room == 0) {
        flush();
        PutU8(body, compressed ? 0x00 : 0x01);
        room = (kMaxRecordData - 1) / charSize;
      }
      const std::size_t take = std::min(room, s.size() - done);
      PutChars(body, std::u16string_view(s).substr(done, take), compressed);
      done += take;
    }
  }
  flush();
  PutRecord(out, kExtSst, extsst);
}

void PutBof(std::string& out, uint16_t substream) {
  std::string d;
  PutU16(d, kBiff8Version);
  PutU16(d, substream);
  PutU16(d, 0x0DBB);  // build
  PutU16(d, 0x07CC);  // year
  PutU32(d, 0x00000041);
  PutU32(d, 0x00000006);  // lowest version that can read it: BIFF8
  PutRecord(out, kBof, d);
}

void PutXf(std::string& out, uint16_t format, bool styleXf, uint8_t usedAttributes) {
  std::string d;
  PutU16(d, 0);                          // font
  PutU16(d, format);                     // number format
  PutU16(d, styleXf ? 0xFFF5 : 0x0001);  // locked; style XF / parent style 0
  PutU8(d, 0x20);                        // aligned to the bottom
  PutU8(d, 0);                           // rotation
  PutU8(d, 0);                           // indent
  PutU8(d, usedAttributes);              // attributes this XF sets
  PutU32(d, 0);                          // borders
  PutU32(d, 0);                          // border colours, no fill
  PutU16(d, 0x20C0);                     // pattern colours: system fore/back
  PutRecord(out, kXf, d);
}

void PutGlobals(std::string& out, const Workbook& book, const std::vector<std::string>& formats,
                const StringTable& sst, std::vector<std::size_t>& sheetOffsetAt) {
  PutBof(out, kBofGlobals);
  std::string d;
  PutU16(d, 1200);  // UTF-16
  PutRecord(out, kCodePage, d);

  d.clear();
  PutU16(d, 0x0000);  // window position and size, in twips
  PutU16(d, 0x0000);
  PutU16(d, 0x4000);
  PutU16(d, 0x2000);
  PutU16(d, 0x0038);  // scroll bars and sheet tabs shown
  PutU16(d, 0);       // active sheet
  PutU16(d, 0);       // first visible tab
  PutU16(d, 1);       // selected tabs
  PutU16(d, 600);     // tab bar width, per mille
  PutRecord(out, kWindow1, d);

  // Fonts 0-3 (font 4 does not exist in the format); all Arial 10 pt.
  for (int i = 0; i < 4; ++i) {
    d.clear();
    PutU16(d, 200);     // height in twips
    PutU16(d, 0);       // no italic, strike-out
    PutU16(d, 0x7FFF);  // automatic colour
    PutU16(d, 400);     // normal weight
    PutU16(d, 0);       // no super/subscript
    PutU8(d, 0);        // no underline
    PutU8(d, 0);        // family
    PutU8(d, 0);        // character set
    PutU8(d, 0);
    PutUnicodeString(d, "Arial", true);
    PutRecord(out, kFont, d);
  }

  for (std::size_t i = 0; i < formats.size(); ++i) {
    d.clear();
    PutU16(d, unsigned(kFirstUserFormat + i));
    PutUnicodeString(d, formats[i], false);
    PutRecord(out, kFormat, d);
  }

  PutXf(out, 0, true, 0x00);
  for (int i = 1; i < 15; ++i) PutXf(out, 0, true, 0xF4);
  PutXf(out, 0, false, 0x00);
  for (std::size_t i = 0; i < formats.size(); ++i)
    PutXf(out, uint16_t(kFirstUserFormat + i), false, 0x04);

  d.clear();
  PutU16(d, 0x8000);  // built-in style of XF 0
  PutU8(d, 0);        // "Normal"
  PutU8(d, 0xFF);
  PutRecord(out, kStyle, d);

  for (const Sheet& sheet : book.Sheets()) {
    d.clear();
    PutU32(d, 0);  // stream position of the sheet's BOF, set later
    PutU8(d, 0);   // visible
    PutU8(d, 0);   // worksheet
    PutUnicodeString(d, sheet.Name(), true);
    sheetOffsetAt.push_back(out.size() + 4);
    PutRecord(out, kBoundSheet, d);
  }

  PutStringTable(out, sst);
  PutRecord(out, kEof, {});
}

void PutCellHeader(std::string& d, int row, int col, uint16_t xf) {
  PutU16(d, unsigned(row));
  PutU16(d, unsigned(col));
  PutU16(d, xf);
}

void PutSheet(std::string& out, const Sheet& sheet, bool first, uint16_t numberXf,
              const std::vector<uint32_t>& textIndex) {
  PutBof(out, kBofWorksheet);

  std::string d;
  int firstRow = 0, lastRow = 0, firstCol = 0, lastCol = 0;
  if (!sheet.Cells().empty()) {
    firstRow = sheet.Cells().begin()->first.first;
    lastRow = sheet.UsedRows();
    firstCol = kMaxCols;
    for (const auto& [pos, cell] : sheet.Cells()) firstCol = std::min(firstCol, pos.second);
    lastCol = sheet.UsedCols();
  }
  PutU32(d, uint32_t(firstRow));
  PutU32(d, uint32_t(lastRow));  // one past the last
  PutU16(d, unsigned(firstCol));
  PutU16(d, unsigned(lastCol));
  PutU16(d, 0);
  PutRecord(out, kDimensions, d);

  d.clear();
  PutU16(d, first ? 0x06B6 : 0x00B6);  // grid, headers, zeros, outline; first sheet selected
  PutU16(d, 0);                        // top row
  PutU16(d, 0);                        // left column
  PutU32(d, 64);                       // automatic grid colour
  PutU16(d, 0);
  PutU16(d, 0);
  PutU32(d, 0);
  PutRecord(out, kWindow2, d);

  std::size_t nextText = 0;
  for (const auto& [pos, cell] : sheet.Cells()) {
    const auto [row, col] = pos;
    d.clear();
    switch (cell.kind) {
      case CellKind::Blank:
        PutCellHeader(d, row, col, kDefaultCellXf);
        PutRecord(out, kBlank, d);
        break;
      case CellKind::Text:
        PutCellHeader(d, row, col, kDefaultCellXf);
        PutU32(d, textIndex[nextText++]);
        PutRecord(out, kLabelSst, d);
        break;
      case CellKind::Boolean:
      case CellKind::Error:
        PutCellHeader(d, row, col, kDefaultCellXf);
        PutU8(d, unsigned(cell.integer));
        PutU8(d, cell.kind == CellKind::Error ? 1 : 0);
        PutRecord(out, kBoolErr, d);
        break;
      case CellKind::Integer:
        PutCellHeader(d, row, col, kDefaultCellXf);
        if (cell.integer >= -(1LL << 29) && cell.integer < (1LL << 29)) {
          PutU32(d, uint32_t(cell.integer) << 2 | 0x02);
          PutRecord(out, kRk, d);
        } else {
          PutF64(d, double(cell.integer));
          PutRecord(out, kNumber, d);
        }
        break;
      case CellKind::Number: {
        PutCellHeader(d, row, col, numberXf);
        uint64_t bits;
        std::memcpy(&bits, &cell.number, sizeof bits);
        if ((bits & 0x3FFFFFFFFull) == 0) {  // the short form keeps every bit
          PutU32(d, uint32_t(bits >> 32));
          PutRecord(out, kRk, d);
        } else {
          PutF64(d, cell.number);
          PutRecord(out, kNumber, d);
        }
        break;
      }
    }
  }
  PutRecord(out, kEof, {});
}

}  // namespace

std::string WorkbookStream(const Workbook& book) {
  Validate(book);

  std::vector<std::string> formats;
  std::vector<uint16_t> numberXf;
  for (const Sheet& sheet : book.Sheets()) {
    if (sheet.numberFormat.empty()) {
      numberXf.push_back(kDefaultCellXf);
      continue;
    }
    auto it = std::find(formats.begin(), formats.end(), sheet.numberFormat);
    if (it == formats.end()) it = formats.insert(formats.end(), sheet.numberFormat);
    numberXf.push_back(uint16_t(kFirstFormatXf + (it - formats.begin())));
  }

  StringTable sst;
  std::vector<std::vector<uint32_t>> textIndex(book.Sheets().size());
  for (std::size_t i = 0; i < book.Sheets().size(); ++i)
    for (const auto& [pos, cell] : book.Sheets()[i].Cells())
      if (cell.kind == CellKind::Text) textIndex[i].push_back(sst.Add(cell.text));

  std::string out;
  std::vector<std::size_t> sheetOffsetAt;
  PutGlobals(out, book, formats, sst, sheetOffsetAt);
  for (std::size_t i = 0; i < book.Sheets().size(); ++i) {
    const uint32_t at = uint32_t(out.size());
    for (int k = 0; k < 4; ++k) out[sheetOffsetAt[i] + k] = char(at >> (8 * k) & 0xFF);
    PutSheet(out, book.Sheets()[i], i == 0, numberXf[i], textIndex[i]);
  }
  // Spreadsheet programs expect the stream in the compound file's big blocks,
  // which it only uses for streams of 4096 bytes or more.
  if (out.size() < 4096) out.resize(4096, '\0');
  return out;
}

}  // namespace workbook
