// The keyword rows of the parameter sheet as a new sheet lays them out: every
// keyword the sheet knows, in its order, with the text of the comment column.
// The same list drives reading and writing the sheet, so a keyword added there
// appears in new sheets too.
#pragma once

#include <vector>

struct TParameterSheetRow {
  const char* keyword;
  const char* comment;  // column 2 of a new sheet (UTF-8)
};

// Rows 1 .. n of a new parameter sheet, below the header row. Older spellings
// that are only recognised ("NORMALISATIONSTEP") have no row of their own.
const std::vector<TParameterSheetRow>& ParameterSheetLayout();
