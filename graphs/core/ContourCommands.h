// The contour window's commands on the shown spectrum that need no display:
// the cuts and projections of the two cursors, the cross-section spectrum,
// "Extract selection", the Get button's file kinds and the McStas reader.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "spectra/Spectrum.h"

// Cursor 1 or 2 placed at (x, y): "C1H"/"C1V" (or "C2H"/"C2V") into
// Spectres1D, the row at y and the column at x, with S's axis types.
void StoreCursorCuts(const spectre& S, int cursor, double x, double y);
// "PV" and "PH" into Spectres1D: the projections between the two cursors;
// returns the sum of S over the box they span.
double StoreCursorProjections(const spectre& S, double x1, double y1, double x2, double y2);
// "CS" into Spectres1D from the samples (distance, value); false (nothing
// stored) for fewer than 2 samples.
bool StoreCrossSection(const std::vector<std::pair<float, float>>& samples);
// The part of S between the cursors as a new spectrum of Spectres2D named
// `name`. The grid lines are S's own X values (first row) and Y values (first
// column): of the two lines a <= v < b around a cursor coordinate v, cursor 1
// snaps to a and cursor 2 to b; a cursor outside the grid snaps to its nearer
// end. The points between the snapped lines keep their own column and row
// (CopySelectedPoints). Returns its slot; ESpectrumError, nothing stored, when
// no point lies there.
int ExtractSelection(const spectre& S, const std::string& name, double x1, double y1, double x2,
                     double y2);

// The Get button's file kinds: ".2D" -> ".nxs" -> ".dat" -> ".2D"; any
// other caption stays.
std::string NextFileType(const std::string& caption);

// A McStas detector list: the lines before "Output file: 'mcstas.sci'",
// each giving the number between "PSD_counter_N" and the first double quote,
// become an n x 1 spectrum of Spectres2D named `name` (X = line number).
// A file without that line, or a line without a number, is refused with
// ESpectrumError and nothing is stored.
void ReadMcStasFile(const std::string& file, const std::string& name);
