// Commands of the curve window that need no display: the expression line and
// its automatic save, and deleting every spectrum but the cuts of the image
// windows.
#pragma once

#include <string>
#include <vector>

#include "spectra/Spectrum.h"

// Runs "target=expression" over the store (EvaluateSpectrumExpression with
// the shared parser). Returns the Name of the spectrum the line stored, to be
// added to the choosers' lists; "" when the line has no "=" or its target is
// not in the store afterwards. A line with "=" but no name before it (blanks
// only) is refused with ESpectrumError before anything is stored. Errors of
// the expression propagate unchanged.
std::string EvaluateCurveExpression(spectlist& store, const std::string& line);

// The automatic save after an expression line: the spectrum named by the text
// before the first "=" is written as a two-line-header table into
// <name>".txt" in `folder` (the name made a single file name, so it never
// leaves the folder; an existing file is replaced). Returns the file written,
// "" when the line has no "=" or no such spectrum is stored.
std::string AutoSaveCurve(const spectlist& store, const std::string& line,
                          const std::string& folder);

// The default spectra of the choosers A..D and the other cuts of the image
// windows: "C1H", "C1V", "C2H", "C2V", "PH", "PV".
bool IsDefaultCurveName(const std::string& name);
// The chooser text of curve k (1..4) after its spectrum was deleted by
// "Delete all": "C1H", "C1V", "C2H", "C2V".
std::string DefaultCurveName(int k);

// Frees every slot whose spectrum is not a default one (exact names);
// returns the names freed, in slot order.
std::vector<std::string> DeleteAllButDefaultCurves(spectlist& store);
