// Helpers shared by the tests of the parameter sheet and of the fit workbook.
#pragma once

#include <string>
#include <vector>

// Every keyword row of the parameter sheet, in the order of a new sheet.
const std::vector<std::string>& ParameterSheetKeywords();
