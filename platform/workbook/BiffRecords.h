// Record numbers and byte helpers of the BIFF8 stream, shared by the workbook
// reader and writer. Internal to platform_workbook.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace workbook::biff {

// Record numbers.
enum : uint16_t {
  kFormula = 0x0006,
  kEof = 0x000A,
  kFilePass = 0x002F,
  kFont = 0x0031,
  kContinue = 0x003C,
  kWindow1 = 0x003D,
  kCodePage = 0x0042,
  kBoundSheet = 0x0085,
  kMulRk = 0x00BD,
  kMulBlank = 0x00BE,
  kSst = 0x00FC,
  kLabelSst = 0x00FD,
  kExtSst = 0x00FF,
  kDimensions = 0x0200,
  kBlank = 0x0201,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kString = 0x0207,
  kWindow2 = 0x023E,
  kRk = 0x027E,
  kStyle = 0x0293,
  kFormat = 0x041E,
  kXf = 0x00E0,
  kBof = 0x0809,
};

// BOF: version and substream types.
inline constexpr uint16_t kBiff8Version = 0x0600;
inline constexpr uint16_t kBofGlobals = 0x0005;
inline constexpr uint16_t kBofWorksheet = 0x0010;

// Largest record body; longer data goes on in CONTINUE records.
inline constexpr std::size_t kMaxRecordData = 8224;

// Little-endian reads; the caller has checked that the bytes are there.
inline uint16_t U16(std::string_view b, std::size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
inline uint32_t U32(std::string_view b, std::size_t at) {
  return uint32_t(U16(b, at)) | uint32_t(U16(b, at + 2)) << 16;
}
double F64(std::string_view b, std::size_t at);

inline void PutU8(std::string& out, unsigned v) { out.push_back(char(v & 0xFF)); }
inline void PutU16(std::string& out, unsigned v) {
  PutU8(out, v);
  PutU8(out, v >> 8);
}
inline void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}
void PutF64(std::string& out, double v);

// UTF-8 <-> UTF-16 code units. Malformed UTF-8 and unpaired surrogates become
// U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Number decoded from an RK value (the 30-bit short form of a number).
double RkToDouble(uint32_t rk);

}  // namespace workbook::biff
