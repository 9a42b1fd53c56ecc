// Fit results in the layer tables and the free-parameter table of the
// multiple-data-set fit.
#include "fitting/FitResultsGrid.h"

#include <cmath>
#include <string>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "platform/CellTable.h"
#include "platform/Services.h"

using namespace modelconst;

namespace {

// Turns the stored radians into the degrees the tables show: 1 radian gives about 57.3.
constexpr double kDegrees = 180.0 / kPi;

// Every vector the writers read must cover the layers.
void RequireLayers(const TMultiLayer& m) {
  // ProfileNumber, each vector of All(), and the ten lock and letter tables must each hold at
  // least LayerCount values, so the writers below can index with [] unchecked.
  const std::size_t n = m.LayerCount;
  bool ok = m.ProfileNumber.size() >= n;
  for (const std::vector<double>* v : m.All()) ok = ok && v->size() >= n;
  for (int k = 0; k < 10; ++k) {
    ok = ok && m.FitLock[k].size() >= n && m.FitLetter[k].size() >= n;
  }
  if (!ok) {
    throw ERangeError(std::string(kIndexError) + ": the model holds fewer values than its " +
                      std::to_string(n) + " layers");
  }
}

// For the tables, every lock value except -1 counts as free.
bool Free(const TMultiLayer& m, int kind, std::size_t i) { return m.FitLock[kind][i] != -1; }

// M in Bohr magnetons per atom.
double MagnetonsPerAtom(const TMultiLayer& m, std::size_t i) {
  // A zero density makes this value infinite or NaN.
  return m.Magnetisation[i] / (m.Density[i] * kMu0MuB);
}

bool SpinFlipMode(const std::string& mode) {
  // Both spin-flip modes show M, theta and phi.
  return mode == "with spin-flip" || mode == "with SF high field";
}

// The models of data sets 0 .. highest, checked.
template <typename Get>
void RequireModels(std::size_t count, std::size_t highest, Get&& get) {
  // The index highest is zero-based: with 3 models and highest 3, the message names data set 4 and
  // 3 models.
  if (highest >= count) {
    throw ERangeError(std::string(kIndexError) + ": data set " + std::to_string(highest + 1) +
                      " has no layer model (" + std::to_string(count) + " models)");
  }
  for (std::size_t d = 0; d <= highest; ++d) {
    const TMultiLayer* m = get(d);
    // Only the pointer form of the tables can yield null here.
    if (m == nullptr) {
      throw ERangeError(std::string(kIndexError) + ": data set " + std::to_string(d + 1) +
                        " has no layer model");
    }
    RequireLayers(*m);
  }
}

void EnsureRows(CellTable& grid, std::size_t highest) {
  // Row 0 holds the headings and data set d sits in row d + 1, so highest 2 needs 4 rows; the
  // table is never shrunk here.
  const long long needed = static_cast<long long>(highest) + 2;
  if (grid.RowCount() < needed) grid.SetRowCount(static_cast<int>(needed));
}

// Builds (and with `values` fills) the free-parameter table; returns the
// column counter after the last data set.
template <typename Get>
int MultiFitTable(CellTable& grid, std::size_t count, std::size_t highest,
                  const TExperimentalParameters& p, bool values, Get&& get) {
  RequireModels(count, highest, get);
  // This keeps highest + 2 within int for the row count and the row numbers cast below.
  if (highest > 1000000) {
    throw ERangeError(std::string(kRangeCheckError) + ": too many data sets");
  }
  EnsureRows(grid, highest);
  int j = 1;
  // The counter j restarts for each data set, so row 0 ends with the last data set's headings and
  // the returned counter belongs to that set.
  for (std::size_t d = 1; d <= highest + 1; ++d) {
    const int row = static_cast<int>(d);
    grid.SetInt(0, row, static_cast<long long>(d));
    const TMultiLayer& model = *get(d - 1);
    j = 1;
    for (const TMultiFitColumn& c : MultiFitColumns(model, p)) {
      // Only the filling form grows the columns; the header form writes headings into the columns
      // already there.
      if (values && grid.ColCount() < j + 1) grid.SetColCount(j + 1);
      grid.SetCell(j, 0, c.Heading);
      if (values) grid.SetFloat(j, row, MultiFitValue(model, c));
      ++j;
    }
  }
  // Each local parameter of counter j gives the table j + 1 columns, so the
  // last one written leaves exactly j columns: columns of an earlier, wider
  // table go. (Grown while filling, cut at the end: the values of earlier data
  // sets within those columns stay.) A last data set without local parameters
  // leaves the count alone.
  if (values && j > 1) grid.SetColCount(j);
  // A return of 1 means the last data set has no local parameter.
  return j;
}

}  // namespace

TFitResultBoxes WriteFitResultsToGrid(CellTable& grid, const TMultiLayer& model,
                                      const TExperimentalParameters& p, double cost) {
  RequireLayers(model);
  const bool neutrons = p.Particles == "neutrons";
  const bool xrays = p.Particles == "xrays";
  const bool polarised = p.Polarisation == "polarised";
  const bool spinFlip = SpinFlipMode(p.Polarisation);
  const std::size_t n = model.LayerCount;

  std::size_t i = 0;
  // Only rows marked "Y" in column 1 stand for layers, taken in order. The index i advances only
  // on those rows, and the walk stops when the layers or the rows run out.
  for (int r = 1; i < n && r < grid.RowCount(); ++r) {
    if (grid.Cell(1, r) != "Y") continue;
    const bool profiled = model.ProfileNumber[i] != 0;
    auto write = [&](int col, int kind, double value) {
      // A locked parameter of an unprofiled layer leaves its cell as it was.
      if (Free(model, kind, i) || profiled) grid.SetFloat(col, r, value);
    };
    // The scalings match MultiFitValue, so both tables show a value alike.
    write(3, kKindThickness, model.Thickness[i] * 1e9);
    write(5, kKindDensity, model.Density[i] * 1e-28);
    if (xrays) {
      write(7, kKindF, model.F[i]);
      write(9, kKindFi, model.Fi[i]);
    } else if (neutrons) {
      write(7, kKindB, model.B[i] * 1e15);
      write(9, kKindBi, model.Bi[i] * 1e15);
      if (polarised || spinFlip) {
        const double m = MagnetonsPerAtom(model, i);
        // A non-finite value from a zero density leaves the cell as it was.
        if (std::isfinite(m)) write(11, kKindM, m);
      }
      if (spinFlip) {
        write(15, kKindPhi, model.Phi[i] * kDegrees);
        write(13, kKindTheta, model.Theta[i] * kDegrees);
      }
    }
    write(17, kKindSigma, model.Sigma[i] * 1e9);
    ++i;
  }
  // The cost and the normalisation go back for the result boxes.
  return {cost, p.Normalisation};
}

std::vector<TMultiFitColumn> MultiFitColumns(const TMultiLayer& model,
                                             const TExperimentalParameters& p) {
  struct TWord {
    int kind;
    const char* word;
  };
  // Per layer, the words follow the layer table's order; any Particles other than "neutrons" gets
  // the x-ray words f and fi.
  std::vector<TWord> order = {{kKindThickness, "z"}, {kKindDensity, "rho"}};
  if (p.Particles == "neutrons") {
    order.push_back({kKindB, "b"});
    order.push_back({kKindBi, "bi"});
    if (p.Polarisation == "polarised") {
      order.push_back({kKindM, "M"});
    } else if (SpinFlipMode(p.Polarisation)) {
      order.push_back({kKindM, "M"});
      order.push_back({kKindTheta, "theta"});
      order.push_back({kKindPhi, "phi"});
    }
  } else {
    order.push_back({kKindF, "f"});
    order.push_back({kKindFi, "fi"});
  }
  order.push_back({kKindSigma, "sig"});

  // The check runs after the order is built and before any lock or letter is read.
  RequireLayers(model);
  std::vector<TMultiFitColumn> columns;
  for (std::size_t i = 0; i < model.LayerCount; ++i) {
    for (const TWord& w : order) {
      // A column exists only for a free parameter whose letter is 'L', headed by its word and the
      // 1-based layer: rho of layer index 1 gives "rho2". Columns run layer by layer.
      if (model.FitLock[w.kind][i] == -1 || model.FitLetter[w.kind][i] != 'L') continue;
      columns.push_back({w.kind, i, w.word + std::to_string(i + 1)});
    }
  }
  return columns;
}

double MultiFitValue(const TMultiLayer& m, const TMultiFitColumn& c) {
  const std::size_t i = c.Layer;
  // The layer is checked first, so the message names the missing layer before the broader vector
  // check runs.
  if (i >= m.LayerCount) {
    throw ERangeError(std::string(kIndexError) + ": layer " + std::to_string(i + 1) +
                      " is not in the model");
  }
  RequireLayers(m);
  switch (c.Kind) {
    case kKindThickness:
      return m.Thickness[i] * 1e9;
    case kKindDensity:
      return m.Density[i] * 1e-28;
    case kKindB:
      return m.B[i] * 1e15;
    case kKindBi:
      return m.Bi[i] * 1e15;
    case kKindF:
      return m.F[i];
    case kKindFi:
      return m.Fi[i];
    case kKindM:
      return MagnetonsPerAtom(m, i);
    case kKindTheta:
      return m.Theta[i] * kDegrees;
    case kKindPhi:
      return m.Phi[i] * kDegrees;
    case kKindSigma:
      return m.Sigma[i] * 1e9;
    default:
      throw ERangeError(std::string(kRangeCheckError) + ": parameter kind " +
                        std::to_string(c.Kind) + " has no table column");
  }
}

void SetupMultiFitGridHeaders(CellTable& grid, const std::vector<TMultiLayer>& models,
                              std::size_t highest, const TExperimentalParameters& p) {
  // Without values, only row numbers and headings are written and the column count is left alone.
  MultiFitTable(grid, models.size(), highest, p, false, [&](std::size_t d) { return &models[d]; });
}

// A null entry raises ERangeError through RequireModels.
void SetupMultiFitGridHeaders(CellTable& grid, const std::vector<TMultiLayer*>& models,
                              std::size_t highest, const TExperimentalParameters& p) {
  MultiFitTable(grid, models.size(), highest, p, false,
                [&](std::size_t d) -> const TMultiLayer* { return models[d]; });
}

namespace {

bool ReportLastSet(int j) {
  // A counter of 1 means the last data set gave no column; the user is told, and false is
  // returned.
  if (j != 1) return true;
  Messages().Show(MsgKind::Information, kNoLocalParameterText);
  return false;
}

}  // namespace

bool FillMultiFitGrid(CellTable& grid, const std::vector<TMultiLayer>& models, std::size_t highest,
                      const TExperimentalParameters& p) {
  return ReportLastSet(MultiFitTable(grid, models.size(), highest, p, true,
                                     [&](std::size_t d) { return &models[d]; }));
}

bool FillMultiFitGrid(CellTable& grid, const std::vector<TMultiLayer*>& models, std::size_t highest,
                      const TExperimentalParameters& p) {
  return ReportLastSet(
      MultiFitTable(grid, models.size(), highest, p, true,
                    [&](std::size_t d) -> const TMultiLayer* { return models[d]; }));
}
