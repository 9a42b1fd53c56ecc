// The input files of the outside calculations and the readers of their
// results: "mult.ent" for the diffuse-scattering programs (collinear and
// non-collinear layouts), "fit_pnr_mult.ent" for the polarised-reflectivity
// program, its fit result "result_last.txt" and its ".ref" curves.
//
// Files are Windows-1252 text with CR LF line ends; every line's layout is
// fixed because the programs read them line by line. Writers and readers take
// the layer model as the table reader left it and throw EModelError (a file
// that cannot be written or read, a stack beyond the programs' limits) before
// anything is written or stored.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "simulation/ZelmInputs.h"

class TMultiLayer;

// How the polarisation components stand in the head of "mult.ent".
enum class TZelmPolarisationLines {
  // The efficiency on the first line of each triple (the layout the outside
  // collinear program reads).
  FirstLine,
  // The efficiency on the middle line, which the console program reads as
  // the y component its magnetic terms project on.
  MiddleLine,
};

// The lines of "mult.ent" for the collinear programs. `lines` chooses where
// the efficiencies stand (the console program zelm_FO needs MiddleLine).
std::vector<std::string> ZelmInputLines(const TZelmControls& c, const TMultiLayer& model,
                                        const TExperimentalParameters& p,
                                        TZelmPolarisationLines lines);
// The lines of "mult.ent" for the outside non-collinear program.
std::vector<std::string> ZelmNonCollInputLines(const TZelmControls& c, const TMultiLayer& model,
                                               const TExperimentalParameters& p);

// The numbers of the free parameters of the pnr file (value lines of the layer
// blocks and the substrate, from 1), at most 100.
std::vector<int> PnrFreeParameters(const TMultiLayer& model, const TZelmStack& stack);
// The lines of "fit_pnr_mult.ent".
std::vector<std::string> PnrInputLines(const TZelmControls& c, const TMultiLayer& model,
                                       const TExperimentalParameters& p);

// Writes the lines (UTF-8 in memory) as Windows-1252 with CR LF; throws
// EModelError naming the file when it cannot be written.
void WriteZelmFile(const std::filesystem::path& file, const std::vector<std::string>& lines);

// Reads "result_last.txt" into `model` (thickness, Nb, Nbi, Nmag, theta, phi,
// sigma of every layer in the stack partition, then the substrate) and
// returns the chi-square of its first line. Everything is read first; a
// missing file, a short file or a line that is no number throws EModelError
// and leaves the model as it was. A layer of density 0 keeps its B and Bi.
double ReadPnrFitResult(const std::filesystem::path& file, TMultiLayer& model,
                        const TExperimentalParameters& p);

// The four ".ref" curves base + ".uu.ref" ... ".du.ref" in `folder`, each read
// as `n` lines "X Value ..." into the 1-D spectra base + "_uu" ... "_du".
// Every file is read before anything is stored; a missing or short file, or a
// line without two numbers, throws EModelError and changes no spectrum.
void LoadRefCurves(const std::filesystem::path& folder, const std::string& base, int n);

// The number of lines of a text file; throws EModelError when it cannot be
// read.
int CountFileLines(const std::filesystem::path& file);
