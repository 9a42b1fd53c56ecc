// Reading the BIFF8 stream: the globals (sheet list, shared strings), then
// each worksheet's substream at the position the sheet list gives. Every
// length, count and index is checked against the bytes present before use.
#include <algorithm>
#include <cstdio>

#include "platform/workbook/BiffRecords.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookInternal.h"

namespace workbook {

namespace {

using namespace biff;

constexpr std::size_t kMaxTextBytes = std::size_t(64) << 20;

std::string Hex(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFF);
  return buf;
}

[[noreturn]] void Damaged(const std::string& what) {
  throw EWorkbookError("The workbook is damaged: " + what);
}

struct Record {
  uint16_t type = 0;
  std::size_t at = 0;  // stream position of the record header
  std::string_view data;
};

class RecordStream {
 public:
  explicit RecordStream(std::string_view s) : s_(s) {}

  std::size_t Size() const { return s_.size(); }
  void Seek(std::size_t at) { pos_ = at; }

  // The next record; raises when the stream ends before it is complete.
  Record Next(const char* inside) {
    if (s_.size() - pos_ < 4)
      Damaged(std::string("the stream ends inside ") + inside + " (at byte " +
              std::to_string(pos_) + ")");
    Record r;
    r.at = pos_;
    r.type = U16(s_, pos_);
    const std::size_t len = U16(s_, pos_ + 2);
    if (s_.size() - pos_ - 4 < len)
      Damaged("record " + Hex(r.type) + " at byte " + std::to_string(pos_) + " claims " +
              std::to_string(len) + " bytes, beyond the end of the stream");
    r.data = s_.substr(pos_ + 4, len);
    pos_ += 4 + len;
    return r;
  }

  // The bodies of the CONTINUE records that follow the current position.
  std::vector<std::string_view> Continues() {
    std::vector<std::string_view> out;
    while (s_.size() - pos_ >= 4 && U16(s_, pos_) == kContinue)
      out.push_back(Next("a CONTINUE record").data);
    return out;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

void NeedLength(const Record& r, std::size_t n, const char* name) {
  if (r.data.size() < n)
    Damaged(std::string(name) + " record at byte " + std::to_string(r.at) + " is too short (" +
            std::to_string(r.data.size()) + " of " + std::to_string(n) + " bytes)");
}

// Reads across a record and its CONTINUE records. Plain bytes run on from one
// record into the next; string characters that go on in a CONTINUE record
// start it with a new option byte saying whether they are one or two bytes.
class ContinuedReader {
 public:
  ContinuedReader(std::string_view first, std::vector<std::string_view> more, const char* what)
      : what_(what) {
    parts_.push_back(first);
    for (std::string_view p : more) parts_.push_back(p);
  }

  bool AtEnd() {
    while (part_ < parts_.size() && pos_ == parts_[part_].size()) ++part_, pos_ = 0;
    return part_ == parts_.size();
  }

  std::size_t BytesLeft() const {
    std::size_t n = 0;
    for (std::size_t i = part_; i < parts_.size(); ++i) n += parts_[i].size();
    return n - pos_;
  }

  uint8_t U8() {
    if (AtEnd()) Damaged(std::string(what_) + " ends too early");
    return uint8_t(parts_[part_][pos_++]);
  }
  uint16_t U16() {
    const unsigned lo = U8();
    return uint16_t(lo | unsigned(U8()) << 8);
  }
  uint32_t U32() {
    const uint32_t lo = U16();
    return lo | uint32_t(U16()) << 16;
  }
  void Skip(std::size_t n) {
    if (BytesLeft() < n) Damaged(std::string(what_) + " ends too early");
    while (n > 0) {
      AtEnd();
      const std::size_t step = std::min(n, parts_[part_].size() - pos_);
      pos_ += step;
      n -= step;
    }
  }

  // A unicode string: its character count (8 or 16 bits), an option byte and
  // the characters. In the shared string table (kRich) the option byte may
  // announce rich-text runs and a phonetic block, which are skipped.
  enum Form { kShort, kPlain, kRich };
  std::string UnicodeString(Form form) {
    const std::size_t count = form == kShort ? U8() : U16();
    uint8_t options = U8();
    const std::size_t runs = (form == kRich && (options & 0x08)) ? U16() : 0;
    const std::size_t phonetic = (form == kRich && (options & 0x04)) ? U32() : 0;
    std::u16string s;
    s.reserve(std::min(count, BytesLeft()));
    bool firstPart = true;
    while (s.size() < count) {
      if (!firstPart || pos_ == parts_[part_].size()) {
        // The characters go on in the next record, after a new option byte.
        ++part_, pos_ = 0;
        if (part_ >= parts_.size() || parts_[part_].empty())
          Damaged(std::string(what_) + " ends inside a string");
        options = uint8_t(parts_[part_][pos_++]);
      }
      firstPart = false;
      const std::size_t size = (options & 0x01) ? 2 : 1;
      const std::size_t avail = (parts_[part_].size() - pos_) / size;
      const std::size_t take = std::min(avail, count - s.size());
      for (std::size_t i = 0; i < take; ++i) {
        const std::string_view p = parts_[part_];
        s.push_back(size == 2 ? char16_t(biff::U16(p, pos_)) : char16_t(uint8_t(p[pos_])));
        pos_ += size;
      }
      if (s.size() < count && parts_[part_].size() - pos_ != 0)
        Damaged(std::string(what_) + " splits a two-byte character");
    }
    Skip(4 * runs);
    Skip(phonetic);
    return Utf16ToUtf8(s);
  }

 private:
  std::vector<std::string_view> parts_;
  std::size_t part_ = 0;
  std::size_t pos_ = 0;
  const char* what_;
};

struct SheetEntry {
  uint32_t offset;
  std::string name;
};

struct Globals {
  std::vector<SheetEntry> sheets;
  std::vector<std::string> strings;
};

void CheckBof(const Record& r, const char* where) {
  if (r.type != kBof) Damaged(std::string(where) + " does not start with a BOF record");
  NeedLength(r, 4, "BOF");
  const uint16_t version = U16(r.data, 0);
  if (version != kBiff8Version)
    throw EWorkbookError(
        "This is not an Excel 97-2003 (BIFF8) workbook: it was written in an older format (" +
        Hex(version) + "); save it in the Excel 97-2003 format");
}

std::vector<std::string> ReadStringTable(const Record& r, RecordStream& rs) {
  NeedLength(r, 8, "SST");
  const uint32_t count = U32(r.data, 4);
  ContinuedReader in(r.data.substr(8), rs.Continues(), "the shared string table");
  std::vector<std::string> strings;
  // Every string takes at least 3 bytes, so the bytes present bound the count.
  strings.reserve(std::min<std::size_t>(count, in.BytesLeft() / 3));
  // A table that stops at a string boundary before its count is taken as it
  // is: a cell referring beyond it is reported then.
  while (strings.size() < count && !in.AtEnd())
    strings.push_back(in.UnicodeString(ContinuedReader::kRich));
  return strings;
}

Globals ReadGlobals(RecordStream& rs) {
  const Record bof = rs.Next("the workbook's first record");
  CheckBof(bof, "The workbook stream");
  if (U16(bof.data, 2) != kBofGlobals)
    Damaged("the stream does not start with the workbook globals");
  Globals g;
  for (;;) {
    const Record r = rs.Next("the workbook globals (no EOF record)");
    switch (r.type) {
      case kEof:
        return g;
      case kFilePass:
        throw EWorkbookError("The workbook is protected by a password and cannot be read");
      case kBoundSheet: {
        NeedLength(r, 8, "BOUNDSHEET");
        ContinuedReader name(r.data.substr(6), {}, "a sheet name record");
        SheetEntry e{U32(r.data, 0), name.UnicodeString(ContinuedReader::kShort)};
        if (uint8_t(r.data[5]) == 0x00) g.sheets.push_back(std::move(e));  // worksheets only
        break;
      }
      case kSst:
        g.strings = ReadStringTable(r, rs);
        break;
      default:
        break;  // records not needed here
    }
  }
}

class SheetReader {
 public:
  SheetReader(const SheetEntry& e, const std::vector<std::string>& strings, std::size_t& textBytes)
      : sheet_(e.name), strings_(strings), textBytes_(textBytes) {}

  Sheet Read(RecordStream& rs) {
    const std::string where = "the sheet \"" + sheet_.Name() + "\"";
    const Record bof = rs.Next(where.c_str());
    CheckBof(bof, ("The substream of " + where).c_str());
    if (U16(bof.data, 2) != kBofWorksheet) Damaged(where + " is not a worksheet");
    const std::string noEof = where + " (no EOF record)";
    int depth = 0;  // substreams embedded in the sheet (charts) are skipped
    for (;;) {
      const Record r = rs.Next(noEof.c_str());
      if (r.type == kBof) {
        ++depth;
      } else if (r.type == kEof) {
        if (depth == 0) return std::move(sheet_);
        --depth;
      } else if (depth == 0) {
        Take(r, rs);
      }
    }
  }

 private:
  void Set(const Record& r, unsigned col, unsigned row, Cell cell) {
    // Cells share the strings of the string table; copied into each cell, a
    // small file could ask for any amount of memory.
    textBytes_ += cell.text.size();
    if (textBytes_ > kMaxTextBytes)
      throw EWorkbookError("The workbook holds more than 64 MiB of text in its cells");
    if (col >= unsigned(kMaxCols))
      Damaged("record " + Hex(r.type) + " at byte " + std::to_string(r.at) +
              " puts a cell in column " + std::to_string(col + 1) +
              ", beyond the 256 columns of a sheet");
    sheet_.SetCell(int(col), int(row), std::move(cell));
  }

  static Cell RkCell(uint32_t rk) {
    if ((rk & 0x03) == 0x02) return Cell::MakeInteger(int32_t(rk) >> 2);
    return Cell::MakeNumber(RkToDouble(rk));
  }

  void Take(const Record& r, RecordStream& rs) {
    const std::string_view d = r.data;
    switch (r.type) {
      case kLabelSst: {
        NeedLength(r, 10, "LABELSST");
        const uint32_t index = U32(d, 6);
        if (index >= strings_.size())
          Damaged("a cell of the sheet \"" + sheet_.Name() + "\" refers to string " +
                  std::to_string(index) + " of a string table of " +
                  std::to_string(strings_.size()) + " strings");
        Set(r, U16(d, 2), U16(d, 0), Cell::MakeText(strings_[index]));
        break;
      }
      case kLabel: {
        NeedLength(r, 9, "LABEL");
        ContinuedReader text(d.substr(6), {}, "a LABEL record");
        Set(r, U16(d, 2), U16(d, 0), Cell::MakeText(text.UnicodeString(ContinuedReader::kPlain)));
        break;
      }
      case kNumber:
        NeedLength(r, 14, "NUMBER");
        Set(r, U16(d, 2), U16(d, 0), Cell::MakeNumber(F64(d, 6)));
        break;
      case kRk:
        NeedLength(r, 10, "RK");
        Set(r, U16(d, 2), U16(d, 0), RkCell(U32(d, 6)));
        break;
      case kMulRk:
      case kMulBlank: {
        // row, first column, one entry per column, last column
        const bool rk = r.type == kMulRk;
        const std::size_t entry = rk ? 6 : 2;
        NeedLength(r, 6 + entry, rk ? "MULRK" : "MULBLANK");
        const std::size_t n = (d.size() - 6) / entry;
        const unsigned first = U16(d, 2), last = U16(d, d.size() - 2);
        if ((d.size() - 6) % entry != 0 || last < first || last - first + 1 != n)
          Damaged(std::string(rk ? "MULRK" : "MULBLANK") + " record at byte " +
                  std::to_string(r.at) + " does not match its column range");
        for (std::size_t i = 0; i < n; ++i)
          Set(r, unsigned(first + i), U16(d, 0),
              rk ? RkCell(U32(d, 4 + i * 6 + 2)) : Cell::MakeBlank());
        break;
      }
      case kBlank:
        NeedLength(r, 6, "BLANK");
        Set(r, U16(d, 2), U16(d, 0), Cell::MakeBlank());
        break;
      case kBoolErr:
        NeedLength(r, 8, "BOOLERR");
        Set(r, U16(d, 2), U16(d, 0),
            d[7] ? Cell::MakeError(uint8_t(d[6])) : Cell::MakeBoolean(d[6] != 0));
        break;
      case kFormula: {
        // The cached result: a double, or a marker 0xFFFF in its last two
        // bytes with the result type in the first.
        NeedLength(r, 20, "FORMULA");
        pendingText_ = false;
        Cell cell;
        if (U16(d, 12) != 0xFFFF) {
          cell = Cell::MakeNumber(F64(d, 6));
        } else {
          switch (uint8_t(d[6])) {
            case 0:  // text, in the STRING record that follows
              cell = Cell::MakeText({});
              pendingText_ = true;
              pendingCol_ = U16(d, 2), pendingRow_ = U16(d, 0);
              break;
            case 1:
              cell = Cell::MakeBoolean(d[8] != 0);
              break;
            case 2:
              cell = Cell::MakeError(uint8_t(d[8]));
              break;
            case 3:
              cell = Cell::MakeText({});
              break;
            default:
              Damaged("FORMULA record at byte " + std::to_string(r.at) +
                      " has an unknown result type");
          }
        }
        Set(r, U16(d, 2), U16(d, 0), std::move(cell));
        break;
      }
      case kString:
        if (pendingText_) {
          ContinuedReader text(d, rs.Continues(), "a formula's text result");
          Set(r, pendingCol_, pendingRow_,
              Cell::MakeText(text.UnicodeString(ContinuedReader::kPlain)));
          pendingText_ = false;
        }
        break;
      case kDimensions:
        NeedLength(r, 14, "DIMENSIONS");  // the extent follows from the cells
        break;
      default:
        break;  // records we do not need
    }
  }

  Sheet sheet_;
  const std::vector<std::string>& strings_;
  std::size_t& textBytes_;
  bool pendingText_ = false;
  unsigned pendingCol_ = 0, pendingRow_ = 0;
};

}  // namespace

Workbook ParseWorkbookStream(std::string_view stream) {
  RecordStream rs(stream);
  const Globals g = ReadGlobals(rs);
  Workbook book;
  std::size_t textBytes = 0;
  for (const SheetEntry& e : g.sheets) {
    if (book.FindSheet(e.name)) Damaged("two sheets are named \"" + e.name + "\"");
    if (e.offset >= rs.Size())
      Damaged("the sheet \"" + e.name + "\" starts beyond the end of the stream");
    rs.Seek(e.offset);
    book.Sheets().push_back(SheetReader(e, g.strings, textBytes).Read(rs));
  }
  return book;
}

}  // namespace workbook
