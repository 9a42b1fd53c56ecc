// The plain-text curve files that the curve window reads and writes itself:
// the table with a two-line header (comment, point count), the ".00" table
// (comment, then one point a line to the end of the file), the simulation
// listing whose "PSD_counter_N" fields give the values, and the ".XY" table
// (X, Value and its square root, no header).
//
// The readers check the whole file before anything is stored: a refused file
// throws ESpectrumError naming the file and the line, and no spectrum changes.
// Besides the rules of each format, a file holding control bytes (not text)
// is refused, and so is a headered table none of whose point lines begins a
// number in the X or the Value field (prose).
// Lines are read as the original buffers of 255 characters did: the rest of a
// longer line is ignored.
#pragma once

#include <string>
#include <vector>

#include "spectra/Spectrum.h"

// The points of a curve file: X and Value of each point, and the comment.
struct TCurveTable {
  std::string Comment;
  std::vector<double> X;
  std::vector<double> Value;
};

// Line 1 the comment, line 2 the point count N (an integer, N >= 0), then N
// lines whose first two numbers are X and Value; lines after them are
// ignored. Refused: a line 2 that is not such an integer, fewer than N point
// lines, an empty point line.
TCurveTable ReadHeaderedCurveTable(const std::string& file);

// Line 1 the comment, then every line to the end of the file one point: its
// first two fields X and Value, split as the simulation window's ".00" reader
// splits them (Dot00Lines.h). Empty lines (or lines of blanks and tabs) are
// not points and are skipped, as that reader skips them; refused: a point
// line that does not begin with two numbers, one holding a decimal comma, a
// file without a line.
TCurveTable ReadDot00CurveTable(const std::string& file);

// The lines before the first line reading exactly "Output file: 'mcstas.sci'"
// are the points: X is the line's index from 0, the value is the text after
// "PSD_counter_N" and the one character following it, up to the line's first
// double quote. Refused: a listing without that line, a point line without
// the field or whose value is not a number.
TCurveTable ReadMcStasListing(const std::string& file);

// Stores the table as the 1D spectrum `name` (replacing one of that name):
// N x 1 x 1 points with X and Value from the table, Y = Z = 0, Monitor 1, no
// named values, the table's comment. Returns the slot; throws ESpectrumError
// when the store is full.
int StoreCurveTable(spectlist& store, const std::string& name, const TCurveTable& table);

// One line per point i < Nx of the first row: X, a blank, Value, a blank,
// sqrt(Value), each in the general 15-digit form ("NAN" for the root of a
// negative Value). An existing file is replaced. Throws ESpectrumError when
// the file cannot be written.
void SaveXYTable(const spectre& s, const std::string& file);
