// The data lines of a ".00" file, as both of its readers take them (the
// simulation window's measured curves and the curve window's "Read From .00"):
// the split into fields, the numbers that begin a line, and the decimal comma
// a line written with the wrong number format holds. The format writes its
// numbers with a decimal point; a comma only separates them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The fields of a ".00" data line. Blanks and tabs before the first field
// are skipped; fields are separated by any run of blanks and tabs holding at
// most one comma ("0.01 \t0.9", "0.01 , 0.9", "0.01,0.9"). A second comma in
// a run begins an empty field.
std::vector<std::string> SplitDot00Line(const std::string& line);

// The first n numbers of a ".00" data line into values[0..n-1]: its first n
// fields are numbers as a whole, except that with `textAfterLast` the n-th
// may be followed by text that is not read (a unit, a note: "0.05cps").
// False when the line does not begin so (an empty field is no number).
bool ReadDot00Numbers(const std::string& line, std::size_t n, bool textAfterLast, double* values);

// The first of the line's x, R, dR numbers that is written with a decimal
// comma ("0,01" of "0,01 0,9 0,05"), "" when there is none. Whether a comma
// separates or marks the decimals is read from the line's separators:
// - when the separators between its first three fields (as SplitDot00Line
//   splits them) are commas alone, the line is comma-separated and holds no
//   decimal comma ("0.3,0,0", "2,1,0", "0.001,1,1e-05");
// - otherwise its numbers are separated by blanks or tabs: its first three
//   texts between blanks and tabs, less the commas before or after them, are
//   x, R and dR, and a comma between two digits inside one of them is a
//   decimal comma ("0.01 0,9 0.05", "-0,01, 0,9, 0,05", a dR of "1,5cps");
//   "0.3, 0, 0" holds none.
// What follows dR is not looked at.
std::string Dot00DecimalComma(const std::string& line);

// The reason a line holding that decimal comma is refused, for the readers'
// messages: "0,01 is written with a decimal comma; the numbers of a .00 file
// have a decimal point".
std::string Dot00DecimalCommaText(const std::string& number);
