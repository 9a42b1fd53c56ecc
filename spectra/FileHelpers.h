// Text-line and file-name helpers shared by the file readers and writers
// whether a file can be read, the base name and extension of a
// path, the splitting of a text line into numbers, and the larger and smaller
// of two doubles. They keep no state and raise nothing.
#pragma once

#include <array>
#include <initializer_list>
#include <string>

// True when the name is not empty, does not name a folder, and the file can be
// opened for reading (a read-only data file is readable).
bool IsFileReadable(const std::string& fileName);

// True when the name is not empty and names something that exists (a file,
// a folder, or what a symbolic link leads to).
bool FileExists(const std::string& fileName);

// The file name without folder and extension: "C:\data\run.12.spe" gives
// "run.12". Folders may be separated by "\" or "/"; a name without "." gives
// the whole file name.
std::string ExtractBaseName(const std::string& path);

// The extension of the file name with its point: "C:\data\run.12.spe" gives
// ".spe"; "" when the file name holds no ".".
std::string ExtractExtension(const std::string& path);

// The numbers of one line of a caller's buffer of 256 values.
using TNumberLine = std::array<double, 256>;

// Splits a text line into numbers: blanks before a field are
// skipped; a tab, comma or blank ends a field and is stepped over; an empty
// field gives 0; a line that ends with a separator gives one more value, 0.
// An empty line gives values[0] = -9999. Entries not found are 0, fields past
// the 256th are ignored. A field that is not a number gives its leading number
// (0 when there is none). Returns the number of fields on the line, which may
// exceed 256 (0 for an empty line).
int ParseNumberLine(const std::string& line, TNumberLine& values);
int ParseNumberLine(const std::string& line, double (&values)[256]);

// True when one of the given fields (counted from 0) of the line, split as
// ParseNumberLine splits it, begins with a number. A file whose point lines
// all fail this for the fields its format reads holds no numbers at all.
bool HoldsNumberIn(const std::string& line, std::initializer_list<int> fields);

// True when the line's first n fields, split as ParseNumberLine splits them,
// are numbers: the first n - 1 whole, the n-th followed by nothing or by text
// that is not read (a unit, a note). An empty field is no number.
bool BeginsWithNumbers(const std::string& line, int n);

// b when b > a, else a.
inline double MaxDouble(double a, double b) { return b > a ? b : a; }
// a when b >= a, else b.
inline double MinDouble(double a, double b) { return b >= a ? a : b; }
