/*
 * Builds 2-D maps of computed reflectivity and transmission, with rows over wavelength (ToF) or
 * incidence angle (TiTf) and columns over exit angle, and stores them in Spectres2D. Each entry
 * point sizes a TGrid from the boxes, forms the rows' Qz, checks the layer values, runs the
 * non-polarised or spin-flip kernel and checks its results are finite. Put then drops each row's
 * values into the column of their computed exit angle. The Zeeman maps make four channel maps plus
 * their sum under the prefix. All maps of one command are stored together at the end.
 */
#include "simulation/ZeemanMaps.h"

#include <cmath>
#include <string>
#include <vector>

#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "platform/NumberText.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/FiniteResults.h"
#include "spectra/MapImportSupport.h"
#include "spectra/Spectrum.h"

namespace {

constexpr long double kPi = 3.14159265358979323846264338327950288L;
// The neutron's mass over 2 pi^2 hbar^2 (J^-1 m^-2).
constexpr long double kMassOver2Pi2Hbar2 = 7.62989150066528e39L;
// Upper bound on rows times columns of one map.
constexpr long long kMaxMapPoints = 4000000;

// Half-to-even rounding of a count; the caller has checked it is finite.
long long Nearest(long double x) { return static_cast<long long>(std::nearbyint(x)); }

// Example: lo 2, hi 10, step 0.5 gives (10 - 2) / 0.5 + 1 = 17 points. A step of 0 or not finite
// is refused before the division.
long long Count(long double lo, long double step, long double hi, const char* what) {
  if (!(step != 0.0L) || !std::isfinite(step))
    throw EModelError(std::string("The step of ") + what + " must not be 0.");
  const long double n = (hi - lo) / step + 1.0L;
  if (!std::isfinite(n) || std::nearbyint(n) < 1.0L || n > 1e9L)
    throw EModelError(std::string("The range of ") + what + " gives no point.");
  return Nearest(n);
}

// The exit grid and the rows of one map.
struct TGrid {
  long long Rows = 0, Columns = 0;
  double TfMin = 0, TfStep = 0;
  // Column of an exit angle, or -1 outside the map (or for NaN).
  long long Column(double a) const {
    if (!std::isfinite(a)) return -1;
    // Rounds to the nearest column. Example: a = 0.26 with TfMin 0 and TfStep 0.1 gives 2.6, so
    // column 3.
    const long double j = std::nearbyint((static_cast<long double>(a) - TfMin) / TfStep);
    return j >= 0 && j < Columns ? static_cast<long long>(j) : -1;
  }
};

// Rows come from the caller's row boxes, while the columns come from the exit-angle boxes. The
// size check runs before any map is allocated.
TGrid MakeGrid(const TZeemanBoxes& b, long long rows) {
  TGrid g;
  g.Rows = rows;
  g.Columns = Count(b.TfMinBox, b.TfStepBox, b.TfMaxBox, "the exit angles");
  g.TfMin = b.TfMinBox;
  g.TfStep = b.TfStepBox;
  if (g.Rows * g.Columns > kMaxMapPoints)
    throw EModelError("The map would hold " + std::to_string(g.Rows * g.Columns) +
                      " points; at most " + std::to_string(kMaxMapPoints) + " are made.");
  return g;
}

// Each point's X is its row value, and its Y is the column's exit angle, formed by multiplication
// rather than accumulation. rowX must hold at least Rows values.
spectre NewMap(const std::string& name, const TGrid& g, const std::vector<double>& rowX,
               double initial) {
  spectre s = mapimport::NewMap(name, static_cast<int>(g.Rows), static_cast<int>(g.Columns));
  for (long long k = 0; k < g.Rows; ++k)
    for (long long j = 0; j < g.Columns; ++j) {
      TSpectrumPoint& p = s.Points(static_cast<int>(k), static_cast<int>(j));
      p.X = rowX[k];
      p.Y = static_cast<double>(g.TfMin + static_cast<long double>(j) * g.TfStep);
      p.Value = initial;
    }
  return s;
}

// An angle outside the map or NaN is dropped silently. A later Put to the same cell overwrites the
// earlier value, so the order of calls decides which value shows.
void Put(spectre& s, const TGrid& g, long long row, double angle, double value) {
  const long long j = g.Column(angle);
  if (j >= 0) s.Points(static_cast<int>(row), static_cast<int>(j)).Value = value;
}

// A limited to -10 .. 10 degrees: outside, or NaN, it is 0.
double Limited(double a) { return std::isfinite(a) && a >= -10.0 && a <= 10.0 ? a : 0.0; }

// Computed in long double. Unlike the wave-function Qz, it is not negated.
double Qz(double thetaDegrees, double lambda) {
  return static_cast<double>(4.0L * kPi * std::sin(thetaDegrees * kPi / 180.0L) / lambda);
}

void CheckLayers(const TMultiLayer& m) {
  if (m.LayerCount < 1 || m.PotentialRe.empty())
    throw EModelError("The layer model holds no layer.");
}

// The kernel the maps use, as the checks of the layer values and results name
// it: the spin-flip kernel for the Zeeman maps, the plain one for "ToF".
TExperimentalParameters KernelMode(const char* mode) {
  TExperimentalParameters p;
  p.Particles = "neutrons";
  p.Polarisation = mode;
  return p;
}

// The reflectivities and transmissions the kernel computed for the rows must
// be finite (the exit angles with no real root are not: they leave their
// beam out of the map).
void RequireFiniteRows(const TExperimentalParameters& p, const TMultiLayer& m,
                       const std::vector<double>& q, const std::vector<double>& rowX,
                       const char* unit, const std::vector<const std::vector<double>*>& values) {
  TKernelPoints points;
  points.Count = q.size();
  // Checks entry k of every result vector, skipping vectors too short to hold it.
  points.Finite = [&](std::size_t k) {
    for (const std::vector<double>* v : values) {
      if (k < v->size() && !std::isfinite((*v)[k])) return false;
    }
    return true;
  };
  points.QzOf = [&](std::size_t k) { return std::vector<double>{q[k]}; };
  points.Where = [&](std::size_t k) { return numtext::FloatToStr(rowX[k]) + " " + unit; };
  RequireFiniteResults(p, m, TLayerSource::Plain, points, "reflectivity");
}

// The four channel maps and their sum over rows of incidence angle theta[k]
// and wavelength lambda[k] (m).
void ZeemanMaps(const TZeemanBoxes& b, const TMultiLayer& m, const std::string& prefix,
                const TGrid& g, const std::vector<double>& rowX, const std::vector<double>& theta,
                const std::vector<double>& lambda) {
  CheckLayers(m);
  const TExperimentalParameters mode = KernelMode("with spin-flip");
  // The layer values are checked before the kernel runs.
  RequireFiniteLayerValues(mode, m, "", TLayerSource::Plain);
  std::vector<double> q(g.Rows);
  for (long long k = 0; k < g.Rows; ++k) q[k] = Qz(theta[k], lambda[k]);
  std::vector<double> ruu, rdd, rud, rdu, tuu, tdd, tud, tdu;
  ReflectivitySpinFlip(q, m.Thickness, m.PotentialUp, m.PotentialDown, m.PotentialIm, m.Phi, ruu,
                       rdd, rud, rdu, tuu, tdd, tud, tdu);
  // Points are labelled with their row value, in Angstrom for ToF rows and degrees otherwise.
  RequireFiniteRows(mode, m, q, rowX, prefix == "ToF" ? "Angstrom" : "deg",
                    {&ruu, &rdd, &rud, &rdu, &tuu, &tdd, &tud, &tdu});
  std::vector<spectre> maps;
  // Channel maps start at 1e-6 in every cell and are pushed in the order UU, DD, UD, DU, which the
  // four references below rely on.
  for (const char* ch : {"_UU", "_DD", "_UD", "_DU"})
    maps.push_back(NewMap(prefix + ch, g, rowX, 1e-6));
  spectre& uu = maps[0];
  spectre& dd = maps[1];
  spectre& ud = maps[2];
  spectre& du = maps[3];
  // The field box value is divided by 1000 and scaled by the constant as written.
  const double ez = static_cast<double>(1.92941324e-26L * (b.AppliedFieldMag / 1000.0L));
  const double v0 = m.PotentialRe[0];
  // Example: 25 rows gives Nearest(2.5) = 2, so lines go on rows 0, 2, 4 and so on. At most 5 rows
  // gives 0, and then every row gets them.
  const long long every = Nearest(static_cast<long double>(g.Rows) / 10.0L);
  for (long long k = 0; k < g.Rows; ++k) {
    const double t = theta[k], l = lambda[k];
    Put(uu, g, k, t, ruu[k]);
    Put(dd, g, k, t, rdd[k]);
    // The spin-flip reflections go to exit angles shifted by -ez (UD) and +ez (DU).
    Put(ud, g, k, ZeemanExitAngle(t, l, -ez), rud[k]);
    Put(du, g, k, ZeemanExitAngle(t, l, ez), rdu[k]);
    // Transmitted beams go to negative exit angles. An exit angle beyond 10 degrees or NaN becomes
    // 0, so the value lands in the column of angle 0.
    const double t0 = Limited(ZeemanExitAngle(t, l, v0));
    Put(uu, g, k, -t0, tuu[k]);
    Put(dd, g, k, -t0, tdd[k]);
    Put(ud, g, k, -Limited(ZeemanExitAngle(t, l, v0 - ez)), tud[k]);
    Put(du, g, k, -Limited(ZeemanExitAngle(t, l, v0 + ez)), tdu[k]);
    // Reference lines on every tenth row (on every row of a map too small
    // for tenths).
    if (every == 0 || k % every == 0)
      for (spectre* s : {&uu, &dd, &ud, &du}) {
        // Written after the channel values, so on these rows the reference lines overwrite any
        // value at 0 and at -t.
        Put(*s, g, k, 0.0, 1.0);
        Put(*s, g, k, -t, 1.0);
      }
  }
  spectre sum = NewMap(prefix, g, rowX, 0.0);
  // All five maps share one grid, so point i of each lies at the same row and column.
  for (std::size_t i = 0; i < sum.Points.size(); ++i)
    sum.Points.data()[i].Value = uu.Points.data()[i].Value + dd.Points.data()[i].Value +
                                 ud.Points.data()[i].Value + du.Points.data()[i].Value;
  maps.push_back(std::move(sum));
  mapimport::StoreImported(Spectres2D, maps);
}

// The time-of-flight rows: wavelengths in Angstrom and in metres.
void TofRows(const TZeemanBoxes& b, long long n, std::vector<double>& angstrom,
             std::vector<double>& metres) {
  for (long long k = 0; k < n; ++k) {
    const long double l = b.LminBox + static_cast<long double>(k) * b.LstepBox;
    angstrom.push_back(static_cast<double>(l));
    metres.push_back(static_cast<double>(l * 1e-10L));
  }
}

}  // namespace

// arg is sin^2(theta) - lambda^2 * K * V. A negative arg gives NaN, which Put drops and Limited
// turns into 0. With V = 0 it returns theta for theta between -90 and 90.
double ZeemanExitAngle(double theta, double lambda, double V) {
  const long double s = std::sin(theta * kPi / 180.0L);
  const long double arg =
      s * s - static_cast<long double>(lambda) * lambda * kMassOver2Pi2Hbar2 * V;
  return static_cast<double>(std::asin(std::sqrt(arg)) * 180.0L / kPi);
}

void CalculateTOF2D(const TZeemanBoxes& b, const TMultiLayer& m) {
  // Rows step over the wavelength boxes. The incidence angle TinBox is the same for every row.
  const TGrid g = MakeGrid(b, Count(b.LminBox, b.LstepBox, b.LmaxBox, "the wavelengths"));
  CheckLayers(m);
  std::vector<double> x, lambda;
  TofRows(b, g.Rows, x, lambda);
  std::vector<double> q(g.Rows);
  for (long long k = 0; k < g.Rows; ++k) q[k] = Qz(b.TinBox, lambda[k]);
  const TExperimentalParameters mode = KernelMode("non polarised");
  RequireFiniteLayerValues(mode, m, "", TLayerSource::Plain);
  std::vector<double> r, t;
  ReflectivityNonPolarised(q, m.Thickness, m.PotentialRe, m.PotentialIm, m.Sigma, r, t);
  RequireFiniteRows(mode, m, q, x, "Angstrom", {&r, &t});
  std::vector<spectre> maps;
  maps.push_back(NewMap("ToF", g, x, 0.0));
  spectre& s = maps[0];
  const double v0 = m.PotentialRe[0];
  for (long long k = 0; k < g.Rows; ++k) {
    // Order matters: r at TinBox, then 1.0 at 0, then the transmission, then 1.0 at -TinBox. Later
    // values win in a shared column, and every row gets the reference lines.
    Put(s, g, k, b.TinBox, r[k]);
    Put(s, g, k, 0.0, 1.0);
    Put(s, g, k, -Limited(ZeemanExitAngle(b.TinBox, lambda[k], v0)), t[k]);
    Put(s, g, k, -b.TinBox, 1.0);
  }
  mapimport::StoreImported(Spectres2D, maps);
}

void CalculateTOF2DZeeman(const TZeemanBoxes& b, const TMultiLayer& m) {
  const TGrid g = MakeGrid(b, Count(b.LminBox, b.LstepBox, b.LmaxBox, "the wavelengths"));
  std::vector<double> x, lambda;
  TofRows(b, g.Rows, x, lambda);
  // The layer check runs inside ZeemanMaps. Every row takes the same incidence angle TinBox.
  ZeemanMaps(b, m, "ToF", g, x, std::vector<double>(g.Rows, b.TinBox), lambda);
}

void CalculateTiTf2DZeeman(const TZeemanBoxes& b, const TMultiLayer& m) {
  // A minimum of 0 is replaced by one step. Example: Lmin 0, step 0.05, max 1 starts at 0.05 and
  // gives 20 rows.
  const double first = b.LminBox == 0.0 ? b.LstepBox : b.LminBox;
  const TGrid g = MakeGrid(b, Count(first, b.LstepBox, b.LmaxBox, "the incidence angles"));
  std::vector<double> theta;
  for (long long k = 0; k < g.Rows; ++k)
    theta.push_back(static_cast<double>(first + static_cast<long double>(k) * b.LstepBox));
  // LambdaBox is in nm, so it is converted to metres. The same theta vector serves as both the row
  // labels and the incidence angles.
  const double lambda = static_cast<double>(b.LambdaBox * 1e-9L);
  ZeemanMaps(b, m, "TiTf", g, theta, theta, std::vector<double>(g.Rows, lambda));
}
