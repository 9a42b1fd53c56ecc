// How a pasted line of curve points is split into fields, for the paste of
// curves (TDataReflectivity::PasteFromClipboard).
#pragma once

#include <string_view>
#include <vector>

namespace reflfiles {

// The most fields a pasted line holds: the abscissa and four channels, each
// with its error.
constexpr int kMaxPastedFields = 9;

// The fields of a pasted line, split as a data line is: at tabs; a line
// without a tab at commas; a line with neither at runs of blanks, where
// blanks at the line's start and end make no field. A decimal comma in a
// tab-separated field stays in its field. The split stops at the field after
// the kMaxPastedFields-th, which is the last one given: a line of more fields
// gives kMaxPastedFields + 1 of them, whatever its length, and the paste
// refuses it.
void SplitPastedLine(std::string_view line, std::vector<std::string_view>& fields);

}  // namespace reflfiles
