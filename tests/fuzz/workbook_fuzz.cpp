// The BIFF8 stream (first byte even) and the whole workbook file with its
// compound-document container (first byte odd).
#include <string_view>

#include "platform/workbook/Workbook.h"
#include "tests/fuzz/FuzzTarget.h"

VELTRANE_FUZZ_TARGET(workbook) {
  fuzz::QuietServices();
  if (size < 1) return 0;
  if (data[0] % 2 == 0) {
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::Expect([&] { workbook::ParseWorkbookStream(stream); });
  } else {
    const std::string file = fuzz::WriteInput("input.xls", data + 1, size - 1);
    fuzz::Expect([&] { workbook::ReadWorkbook(file); });
  }
  return 0;
}
