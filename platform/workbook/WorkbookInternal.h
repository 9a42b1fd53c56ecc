// Helpers shared by the workbook model, reader and writer. Internal to
// platform_workbook.
#pragma once

#include <string>
#include <string_view>

namespace workbook::internal {

// Sheet names compared with A-Z and a-z taken as equal.
bool SameSheetName(std::string_view a, std::string_view b);
// Why a sheet name cannot be used (empty text when it can).
std::string SheetNameProblem(std::string_view name);

}  // namespace workbook::internal
