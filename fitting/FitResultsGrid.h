// Fit results in the tables: the fitted model written back into a layer table
// (MultiLayerGrid, MultiLayerGrid2), and the free-parameter table of the
// multiple-data-set fit (MDSParamsGrid) with one row per data set and one
// column per local parameter ('L') of a layer. Values are written with the
// table's float format ("%.2f" in the window), which keeps the exact value
// when the formatted text would change it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "fitting/FitHost.h"

class CellTable;
class TDataReflectivity;
class TExperimentalParameters;
class TMultiLayer;

// The message shown when the last data set has no local parameter.
inline constexpr const char* kNoLocalParameterText =
    "You have not set any free parameter ('L' index)";

// What the window shows beside the table after a write.
struct TFitResultBoxes {
  double EcartBox = 0.0;  // the cost
  double NormBox = 0.0;   // the parameters' Normalisation
};

// Writes layer i of the model into the i-th table row (from row 1) whose
// column 1 reads "Y", as the table reader counts layers, until every layer is
// written or the table ends. Only free parameters (FitLock not -1) and layers
// of a profile (ProfileNumber not 0) are written, in table units: column 3
// thickness (nm), 5 density (1e28 m-3), 7 and 9 b and bi (fm, neutrons) or f
// and f' (x-rays), 11 M (Bohr magnetons per atom; "polarised" and the two
// spin-flip modes), 13 theta and 15 phi (degrees; spin-flip modes), 17 sigma
// (nm). An M whose density is 0 has no value per atom and leaves its cell. A
// model whose vectors are shorter than its layer count raises ERangeError
// before anything is written.
TFitResultBoxes WriteFitResultsToGrid(CellTable& grid, const TMultiLayer& model,
                                      const TExperimentalParameters& parameters, double cost);

// One column of the free-parameter table: a parameter kind (TParameterKind)
// of one layer (from 0), headed by its word and the layer number from 1
// ("z2", "sig3").
struct TMultiFitColumn {
  int Kind = 0;
  std::size_t Layer = 0;
  std::string Heading;
};
// The local parameters of a model in column order: layer by layer; within a
// layer "z", "rho", then for "neutrons" "b", "bi" and "M" ("polarised") or
// "M", "theta", "phi" (the spin-flip modes), for other particles "f", "fi";
// then "sig". A parameter counts when it is free and its fit letter is 'L'.
std::vector<TMultiFitColumn> MultiFitColumns(const TMultiLayer& model,
                                             const TExperimentalParameters& parameters);
// The value of a column in table units (nm, 1e28 m-3, fm, Bohr magnetons per
// atom, degrees; f and fi as held).
double MultiFitValue(const TMultiLayer& model, const TMultiFitColumn& column);

// For every data set d = 1 .. highest + 1: d in column 0 of row d and the
// headings of model d - 1's local parameters in row 0 from column 1. The
// column count is not changed (headings beyond it are dropped); rows are added
// when the table has too few. highest beyond the models raises ERangeError.
void SetupMultiFitGridHeaders(CellTable& grid, const std::vector<TMultiLayer>& models,
                              std::size_t highest, const TExperimentalParameters& parameters);
void SetupMultiFitGridHeaders(CellTable& grid, const std::vector<TMultiLayer*>& models,
                              std::size_t highest, const TExperimentalParameters& parameters);

// As SetupMultiFitGridHeaders, and every value in row d. Each local parameter
// of counter j gives the table j + 1 columns, so afterwards it has exactly one
// column per local parameter of the last data set (plus the data-set column):
// columns left from an earlier, wider table are cut off, while the values of
// earlier data sets within those columns stay. Rows are added when the table
// has too few. When the last data set has no local parameter the column count
// stays as it was, the information message kNoLocalParameterText is shown and
// false returned.
bool FillMultiFitGrid(CellTable& grid, const std::vector<TMultiLayer>& models, std::size_t highest,
                      const TExperimentalParameters& parameters);
bool FillMultiFitGrid(CellTable& grid, const std::vector<TMultiLayer*>& models, std::size_t highest,
                      const TExperimentalParameters& parameters);
