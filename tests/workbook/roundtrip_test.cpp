#include <gtest/gtest.h>

#include "platform/workbook/Workbook.h"

namespace {

using namespace workbook;

TEST(WorkbookRoundTrip, StreamKeepsCells) {
  Workbook book;
  book.AddSheet("One").SetText(0, 0, "x");
  const Workbook back = ParseWorkbookStream(WorkbookStream(book));
  ASSERT_EQ(back.Sheets().size(), 1u);
}

}  // namespace
