// Helpers of the workbook tests: a scratch folder, hand-made BIFF8 records,
// and running the Perl spreadsheet modules.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/workbook/Workbook.h"

namespace wbtest {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("workbook_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Little-endian pieces of records.
inline std::string U8(unsigned v) { return std::string(1, char(v & 0xFF)); }
inline std::string U16(unsigned v) { return U8(v) + U8(v >> 8); }
inline std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
inline std::string F64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return U32(uint32_t(bits)) + U32(uint32_t(bits >> 32));
}
inline std::string Rec(uint16_t type, const std::string& data) {
  return U16(type) + U16(unsigned(data.size())) + data;
}
inline std::string Bof(uint16_t substream, uint16_t version = 0x0600) {
  return Rec(0x0809,
             U16(version) + U16(substream) + U16(0x0DBB) + U16(0x07CC) + U32(0x41) + U32(6));
}
inline std::string Eof() { return Rec(0x000A, ""); }
// XLUnicodeString of one-byte characters.
inline std::string Str8(const std::string& latin1) {
  return U16(unsigned(latin1.size())) + U8(0) + latin1;
}
// Row, column and the default cell style of a cell record; column first, as
// everywhere in the program.
inline std::string CellHead(unsigned col, unsigned row) { return U16(row) + U16(col) + U16(15); }

// A stream of worksheets named "S1", "S2", ... with the given bodies (records
// between the sheet's BOF and EOF) and the given globals records (the string
// table) before the globals' EOF.
inline std::string MakeStream(const std::string& globals, const std::vector<std::string>& bodies,
                              uint8_t sheetType = 0) {
  std::string head = Bof(0x0005);
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const std::string name = std::string("S").append(std::to_string(i + 1));
    at.push_back(head.size() + 4);
    head += Rec(0x0085, U32(0) + U8(0) + U8(sheetType) + U8(unsigned(name.size())) + U8(0) + name);
  }
  head += globals + Eof();
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const std::string pos = U32(uint32_t(head.size()));
    head.replace(at[i], 4, pos);
    head += Bof(0x0010) + bodies[i] + Eof();
  }
  return head;
}

// Runs a command, returns its standard output; the exit status goes to `status`.
inline std::string RunCommand(const std::string& command, int& status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    status = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  status = pclose(p);
  return out;
}

inline std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

inline fs::path DataFile(const std::string& name) {
  return fs::path(VELTRANE_TEST_DATA_DIR) / name;
}

// The error text of a failing call, or "no error".
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const workbook::EWorkbookError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace wbtest
