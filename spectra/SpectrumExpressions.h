// Spectrum expressions: a command line "target=expression" computes a spectrum
// point by point from other stored spectra with the formula parser, e.g.
// "C=A*Bmon/2" fills C from the values of A and the monitors of B. The spectra
// editor and the graph windows run them through one shared parser.
#pragma once

#include <string>
#include <vector>

#include "parser/Parser.h"
#include "spectra/Spectrum.h"

// The parser of every spectrum expression (the spectra editor's Parser1). It
// keeps its variables from one expression to the next.
TParser& SpectrumExpressionParser();

// Computes target=expression in the store. Every stored spectrum whose Name
// occurs in the line (case-sensitive substring, slots 1 to 999, at most 10,
// empty names excluded) takes part: at point (i, j) the parser variables "i",
// "j", <name> (its Value) and <name>"mon" (its Monitor) are set. The size and
// axis types come from the last spectrum collected; a new target gets them, a
// stored target keeps its own. A value outside (-1e18, 1e18), or NaN, leaves
// the point as it was. X and Y are then copied from the first collected
// spectrum whose name differs (with regard to case) from the text before "="
// (Z = 0).
// Nothing changes without "=" or when nothing is collected. A collected
// spectrum or stored target smaller than the result raises ESpectrumError, a
// formula or name the parser refuses raises its EMathParserError; either way
// before any spectrum has changed.
void EvaluateSpectrumExpression(spectlist& store, const std::string& line, TParser& parser);
void EvaluateSpectrumExpression(spectlist& store, const std::string& line);

// The editor's command line: EvaluateSpectrumExpression on Spectres1D (mode1D)
// or Spectres2D with the shared parser; returns the names of the occupied
// slots 1 to 999 of that store, for the editor's list.
std::vector<std::string> RunEditCommand(bool mode1D, const std::string& line);

// The editor's save buttons: storeChoice 1 is Spectres1D, 2 Spectres2D. The
// name "tout" saves every spectrum of the store; another stored name is saved
// as a ".spe" file with that name as base name in the current folder ("/" and
// "\" become "_"). Returns the file name written ("" for "tout" or a name
// that is not stored).
std::string SaveEditedSpectra(int storeChoice, const std::string& name);
