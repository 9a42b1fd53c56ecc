// Importers of maps and detector images written by other programs and
// instruments, and of the four-channel output of the outside polarised
// reflectivity program. Each reads one file (or one set of files), builds its
// spectra with AllocateSpectrum semantics (a spectrum of the same name is
// replaced, unwritten points keep their reset values) and stores them in
// Spectres2D (ReadPolarisedCalcOutput: Spectres1D). Nothing is shown or
// redrawn; the caller refreshes its views.
//
// Every importer reads and checks the whole input first: on a missing,
// short or malformed file, or a store without room, it throws ESpectrumError
// and the stores are left as they were. A text format that holds control
// bytes, or whose point lines hold no number where the format reads them, is
// malformed; the message names the file and the line.
#pragma once

#include <string>

#include "spectra/Spectrum.h"

// Window and binning settings of the image-plate importer (the options window
// edits them). Pixels are counted from 1.
struct TImageImportOptions {
  int xminImageNUV = 1;
  int XmaxImageNUV = 2300;
  int YminImageNUV = 1;
  int YmaxImageNUV = 2300;
  int SamplingImageNUV = 4;
  int ImageSize = 2300;
};

// The settings the image-plate importer reads.
extern TImageImportOptions ImageImportOptions;

// Four blocks of equal length (up-up, down-down, up-down, down-up), each
// followed by one separator line, the first of which is exactly "&". Makes
// name + "_uu", "_dd", "_ud", "_du" with X = field 0, Value = field 1.
void ReadPolarisedCalcOutput(const std::string& file, const std::string& name);

// A LAMP text export of the D17 detector: after the line 143500, the integers
// of a 286 x 500 map, x fastest (the last 500 integers are not used).
void ReadD17LampFile(const std::string& file, const std::string& name);

// A raw image-plate image of N x (N + 1) little-endian 16-bit values, summed
// over sampling x sampling pixels inside the window of the options. Returns
// false after the information box "The image file does not have a standard
// size (1200, 1600, 2300 or 2400)" when N is none of those (nothing is read).
bool ReadImagePlateFile(const std::string& file, const std::string& name,
                        const TImageImportOptions& options);
bool ReadImagePlateFile(const std::string& file, const std::string& name);

// 65536 lines of one number: a 256 x 256 map named after the file's base name.
void ReadHadasPsdImage(const std::string& file);

// Lines of incidence angle, exit angle and log10 intensity (exit angle
// slowest): an a x a map, a = Round(sqrt(lines)), Value = 10^field 2.
void ReadCalcOutput3Columns(const std::string& file, const std::string& name);

// As ReadCalcOutput3Columns, but line n goes to [n div a][n mod a] and the
// value is field 2 itself.
void ReadMatlabAsciiMatrix(const std::string& file, const std::string& name);

// Comment; xmin xstep xmax; ymin ystep ymax; then scattered "x y value" lines
// placed on the grid (lines outside the grid are ignored).
void ReadFreeXYZ(const std::string& file, const std::string& name);

// The smoothing tool's base + ".x", ".y" and ".logz" files (the last four
// characters of `file` removed give the base): Value = 10^logz.
void ReadHadasSmoothed(const std::string& file, const std::string& name);

// Comment; nx; ny; then ny blocks of nx lines "x y value".
void ReadThreeColumnMap(const std::string& file, const std::string& name);

// The result file of IsGISAXS: name + "_SAS", "_IF" and "_SF".
void ReadIsGisaxsOut(const std::string& file, const std::string& name);

// The text form of the OOMMF vector-field format, versions 1.0 and 2.0: name +
// "_M", "_Mx", "_My", "_Mz", lengths in nanometres, point (i, j) at xmin + i
// xstepsize, ymin + j ystepsize. The header lines may stand in any order before
// "# Begin: Data Text" (labels and the data block's begin and end lines in any
// case and with any blanks, "##" starts a comment); a valuedim other than 3
// and a binary data block are refused. In the data block a blank line or a
// line beginning with "#" is no cell; every other line must begin with three
// numbers, and the block must hold xnodes x ynodes cells.
void ReadOvfFile(const std::string& file, const std::string& name);

// 800 x 600 little-endian unsigned 32-bit values, row after row.
void ReadReflexImage(const std::string& file, const std::string& name);

// The ASCII grid of Surfer: identifier, nx ny, xlo xhi, ylo yhi, zlo zhi,
// then the rows (at most 10 values a line, a row ends at an empty line).
void ReadSurferGrid(const std::string& file, const std::string& name);
