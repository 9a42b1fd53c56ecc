/*
 * Runs the diffuse-scattering library in the program's own process and turns its output into
 * spectra. RunZelmLibraryCommand has PackZelmParameters check the boxes and model and fill the
 * 1000-value array, then calls one IZelmLibrary method with result arrays held on the heap.
 * RequireFiniteZelmResults checks the returned base-10 logarithms, naming a likely cause through
 * ZelmCauseText. Only after that are they stored as spectra with 10^value intensities, followed by
 * a Gaussian "Reso" spectrum and the convolutions. A library stop reaches thread-local flags
 * through RecordStop, and TLinkedZelmLibrary::Call turns it into EModelError.
 */
#include "simulation/ZelmLibraryCalls.h"

#include <cfloat>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "platform/NumberText.h"
#include "simulation/ZelmLayerValues.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumArithmetic.h"
#include "zelmlib/zelmlib.h"

// The order matches the 13 output arrays of zelm1d_pol and zelm_pol, so index q names output q
// when results are checked, stored and convolved.
const std::array<const char*, 13> kZelmPolarisedNames = {
    "OS_rough",    "OS_magxx_pp", "OS_magxx_mm", "OS_magxx_pm", "OS_magxx_mp",
    "OS_magyy_pp", "OS_magyy_mm", "OS_magyy_pm", "OS_magyy_mp", "OS_pp",
    "OS_mm",       "OS_pm",       "OS_mp"};

namespace {

// The stop of the library call running on this thread, if any. The library
// calls its stop handler on the thread that called it.
thread_local bool tStopped = false;
// Being thread-local, each thread sees only the stop of its own call; Call clears both values
// before every library call.
thread_local std::string tStopMessage;

// The stop handler given to the library; a null message is kept as an empty text, so the error
// text can still be built.
void RecordStop(const char* message, void*) {
  tStopped = true;
  tStopMessage = message != nullptr ? message : "";
}

// The library the program is linked with. It runs in the program's own
// process, so a stop must end only the calculation: the library reports it
// to RecordStop, and the call throws EModelError with the library's message.
class TLinkedZelmLibrary : public IZelmLibrary {
 public:
  // The handler is registered once, when the single instance inside ZelmLibrary() is first
  // constructed.
  TLinkedZelmLibrary() { zelm_set_stop_handler(&RecordStop, nullptr); }

  void Zelm1dNonPol(const TZelmParameters& p, int n, const TZelmList& ai, const TZelmList& af,
                    TZelmList& out) override {
    Call([&] { zelm1d_nonpol(p.data(), n, ai.data(), af.data(), out.data()); });
  }
  void Zelm1dPol(const TZelmParameters& p, int n, const TZelmList& ai, const TZelmList& af,
                 std::array<TZelmList, 13>& o) override {
    Call([&] {
      zelm1d_pol(p.data(), n, ai.data(), af.data(), o[0].data(), o[1].data(), o[2].data(),
                 o[3].data(), o[4].data(), o[5].data(), o[6].data(), o[7].data(), o[8].data(),
                 o[9].data(), o[10].data(), o[11].data(), o[12].data());
    });
  }
  void ZelmNonPol(const TZelmParameters& p, TZelmMap& map) override {
    Call([&] { zelm_nonpol(p.data(), map.data()); });
  }
  void ZelmNonPolTof(const TZelmParameters& p, double lambdaMin, double lambdaMax,
                     TZelmMap& map) override {
    Call([&] { zelm_nonpol_tof(p.data(), lambdaMin, lambdaMax, map.data()); });
  }
  void ZelmPol(const TZelmParameters& p, std::array<TZelmMap, 13>& m) override {
    Call([&] {
      zelm_pol(p.data(), m[0].data(), m[1].data(), m[2].data(), m[3].data(), m[4].data(),
               m[5].data(), m[6].data(), m[7].data(), m[8].data(), m[9].data(), m[10].data(),
               m[11].data(), m[12].data());
    });
  }

 private:
  template <typename F>
  static void Call(F&& call) {
    // Clearing first means a flag left by an earlier stopped call cannot fail this one. A flag set
    // during the call becomes EModelError even though the library function returned normally.
    tStopped = false;
    tStopMessage.clear();
    call();
    if (tStopped) throw EModelError("The diffuse calculation stopped: " + tStopMessage);
  }
};

// Narrows an extended-precision result to double once, at the end of each computation.
double Ld(long double x) { return static_cast<double>(x); }

// min + i (max - min) / d in extended precision.
double GridValue(double min, double max, long long i, long long d) {
  // Computed in long double and narrowed once. Callers pass d = n - 1 for grids that include max,
  // giving 0, 5, 10 for min 0, max 10 and n 3. They pass d = n for the library's grids, which stop
  // one step short of max.
  return Ld(min + static_cast<long double>(i) * (static_cast<long double>(max) - min) / d);
}

// Turns the library's base-10 logarithm back into an intensity; for example 2.5 gives about 316.2.
double Intensity(double log10Value) {
  return Ld(std::pow(10.0L, static_cast<long double>(log10Value)));
}

// exp(-2.7726 ((x - centre) / a)^2); a width of 0 puts all the weight on the
// grid point `nearest`.
double Gaussian(double x, double centre, double a, bool nearest) {
  // A zero width would divide by zero below, so the whole weight goes to the single grid point
  // chosen as nearest.
  if (a == 0.0) return nearest ? 1.0 : 0.0;
  // 2.7726 is about 4 ln 2, so a is the full width at half maximum: at |x - centre| = a / 2 the
  // value is about 0.5.
  const long double u = (static_cast<long double>(x) - centre) / a;
  return Ld(std::exp(-2.7726L * u * u));
}

// The index of the grid min + i (max - min) / (n - 1) nearest to `centre`.
long long NearestIndex(double min, double max, int n, double centre) {
  // Uses the same n - 1 grid as the Reso X values. Ties keep the lower index, because only a
  // strictly smaller distance replaces best.
  long long best = 0;
  double bestDistance = INFINITY;
  for (long long i = 0; i < n; ++i) {
    const double d = std::fabs(GridValue(min, max, i, n - 1) - centre);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// Stores a copy of s; a false return means the store has no room, and the command ends with
// EModelError.
void StoreOrThrow(spectlist& store, spectre& s) {
  if (!StoreSpectrumCopy(store, s)) throw EModelError("The spectrum store is full.");
}

// A 2-D result: n x n points, X and Y the window's grids, Value = 10^map.
void StoreMap(const std::string& name, const TZelmMap& map, int n, double minX, double maxX,
              double minY, double maxY) {
  // X follows the first map axis and Y the exit axis. Point (i, j) reads map index j * 200 + i,
  // the 200-wide layout of TZelmMap, whatever n is; with n = 3, point (2, 1) reads index 202.
  spectre s;
  s.Name = name;
  s.Allocate(n, n, 1);
  ResetSpectrumPoints(s);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      TSpectrumPoint& pt = s.Points(i, j);
      pt.X = GridValue(minX, maxX, i, n - 1);
      pt.Y = GridValue(minY, maxY, j, n - 1);
      pt.Value = Intensity(map[static_cast<std::size_t>(j) * 200 + i]);
    }
  StoreOrThrow(Spectres2D, s);
}

// X comes from the grid that was sent to the library, so each point keeps the exact incident angle
// it was calculated at.
void StoreList(const std::string& name, const TZelmList& out, const TZelmList& alphaI, int n) {
  spectre s;
  s.Name = name;
  s.Allocate(n, 1, 1);
  ResetSpectrumPoints(s);
  for (int k = 0; k < n; ++k) {
    s.Points(k, 0).X = alphaI[k];
    s.Points(k, 0).Value = Intensity(out[k]);
  }
  StoreOrThrow(Spectres1D, s);
}

void StoreReso2D(const TZelmSheetValues& b, int n) {
  // The resolution peak sits at the middle of each range; ni and nj only matter when the width is
  // zero.
  const double cx = Ld((static_cast<long double>(b.ainminbox) + b.ainmaxbox) / 2);
  const double cy = Ld((static_cast<long double>(b.aoutminbox) + b.aoutmaxbox) / 2);
  const long long ni = NearestIndex(b.ainminbox, b.ainmaxbox, n, cx);
  const long long nj = NearestIndex(b.aoutminbox, b.aoutmaxbox, n, cy);
  spectre s;
  s.Name = "Reso";
  s.Allocate(n, n, 1);
  ResetSpectrumPoints(s);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      TSpectrumPoint& pt = s.Points(i, j);
      pt.X = GridValue(b.ainminbox, b.ainmaxbox, i, n - 1);
      pt.Y = GridValue(b.aoutminbox, b.aoutmaxbox, j, n - 1);
      // A zero width gives a single 1 at the grid point nearest the centre and 0 elsewhere.
      // Otherwise the value is a 2-D Gaussian with the same full width at half maximum, AresoBox,
      // along both axes.
      if (b.AresoBox == 0.0) {
        pt.Value = i == ni && j == nj ? 1.0 : 0.0;
      } else {
        const long double ux = (static_cast<long double>(pt.X) - cx) / b.AresoBox;
        const long double uy = (static_cast<long double>(pt.Y) - cy) / b.AresoBox;
        pt.Value = Ld(std::exp(-2.7726L * ux * ux - 2.7726L * uy * uy));
      }
    }
  StoreOrThrow(Spectres2D, s);
}

// The 1-D counterpart of StoreReso2D along the incident-angle range only, on its n - 1 grid.
void StoreReso1D(const TZelmSheetValues& b, int n) {
  const double c = Ld((static_cast<long double>(b.ainminbox) + b.ainmaxbox) / 2);
  const long long nearest = NearestIndex(b.ainminbox, b.ainmaxbox, n, c);
  spectre s;
  s.Name = "Reso";
  s.Allocate(n, 1, 1);
  ResetSpectrumPoints(s);
  for (int k = 0; k < n; ++k) {
    TSpectrumPoint& pt = s.Points(k, 0);
    pt.X = GridValue(b.ainminbox, b.ainmaxbox, k, n - 1);
    pt.Value = Gaussian(pt.X, c, b.AresoBox, k == nearest);
  }
  StoreOrThrow(Spectres1D, s);
}

// Convolves the named spectrum with "Reso" in the same store, then frees the unconvolved original.
// A slot number of 0 or below from FindSpectrumByName frees nothing.
void ConvolveAndFree(spectlist& store, const std::string& name, bool twoDim) {
  const bool ok =
      twoDim ? ConvolveSpectra2D(store, name, "Reso") : ConvolveSpectra1D(store, name, "Reso");
  if (!ok) throw EModelError("The convolution of " + name + " with Reso failed.");
  const int slot = FindSpectrumByName(store, name);
  if (slot > 0) FreeSpectrumSlot(store, slot);
}

// ---------------------------------------------------------------- finite results

std::string Num(double v) { return numtext::General(v, 4); }

// "table row 3 ("Ni")" of layer g of the model's plain vectors.
std::string RowText(const TMultiLayer& m, std::size_t g) {
  // Falls back to the plain layer number g + 1 when either the row or the description vector is
  // too short for g.
  if (g >= m.GridRow.size() || g >= m.Description.size()) return "layer " + std::to_string(g + 1);
  return "table row " + std::to_string(m.GridRow[g]) + " (\"" + m.Description[g] + "\")";
}

std::string DensityText(const TMultiLayer& m, std::size_t g) {
  // Missing entries show as 0 rather than reading past the vector.
  const auto at = [](const std::vector<double>& v, std::size_t k) {
    return k < v.size() ? v[k] : 0.0;
  };
  return "Density " + Num(at(m.Density, g) * 1e-28) + ", b " + Num(at(m.B, g) * 1e15) + ", bi " +
         Num(at(m.Bi, g) * 1e15);
}

// The layers sent, the substrate (layer 0) last.
std::vector<std::size_t> SentLayers(const TZelmStack& s) {
  // The substrate, index 0, is appended after the partition's layers, so checks and diagnostics
  // visit it last.
  std::vector<std::size_t> layers = s.Layers;
  layers.push_back(0);
  return layers;
}

// Every value the library is sent from a layer must be a number it can hold.
void RequireFiniteZelmLayers(const TMultiLayer& m, const TZelmStack& s) {
  // Stops at the first layer that fails, in sent order. For that layer only the first failing
  // value is named, checked in the order thickness, nuclear density, magnetic density. The
  // substrate's thickness is not sent, so it is not checked.
  for (std::size_t g : SentLayers(s)) {
    const TZelmLayerValues v = ZelmLayerValues(m, g);
    std::string what;
    if (g != 0 && !std::isfinite(v.Thickness)) {
      what = "the thickness " + Num(m.Thickness[g] * 1e9) + " nm is outside the range in Angstrom";
    } else if (!std::isfinite(v.Nb) || !std::isfinite(v.Nbi)) {
      what = "the scattering length density of " + DensityText(m, g) + " is outside the range";
    } else if (!std::isfinite(v.Nmag)) {
      what = "the magnetic scattering length density is outside the range";
    }
    if (!what.empty())
      throw EModelError("A layer value is outside the range of numbers: " + RowText(m, g) + ": " +
                        what + ". Nothing was calculated.");
  }
}

// One point of a result: its angles (mrad) and wavelength (A) as the library
// takes them.
struct TZelmPoint {
  double alphaI = 0, alphaF = 0, lambda = 0;
};

// Why the library's result at `pt` lies outside the range of numbers: the
// roughness factor exp(-sigma^2 q^2 / 2) of an interface whose layer below has
// a large wave vector (the structural term), a layer density whose square the
// terms form, or the roughness itself.
std::string ZelmCauseText(const TZelmControls& c, const TMultiLayer& m, const TZelmStack& s,
                          const TZelmPoint& pt) {
  using LC = std::complex<long double>;
  const long double pi = 3.14159265358979323846264338327950288L;
  // Roughness in Angstrom; r2 = sigma^2 / 2 is the factor of q^2 in the exponent. largest,
  // ln(DBL_MAX) of about 709.8, is the biggest exponent whose exponential still fits in a double.
  const long double sigma = ZelmTimesTen(c.Boxes.Roughness);  // A
  const long double r2 = sigma * sigma / 2;
  const long double largest = std::log(static_cast<long double>(DBL_MAX));
  // A roughness whose square, or r2 squared, cannot be held is named first, before any wave-vector
  // estimate is made.
  if (!(r2 * r2 < LDBL_MAX) || !std::isfinite(static_cast<double>(sigma * sigma))) {
    return "the roughness " + Num(c.Boxes.Roughness) + " nm has a square outside the range";
  }
  // Vacuum wave-vector components normal to the surface; the angles arrive in mrad, hence the
  // division by 1000 before the sine.
  const long double kI = 2 * pi / pt.lambda * std::sin(pt.alphaI / 1000.0L);
  const long double kF = 2 * pi / pt.lambda * std::sin(pt.alphaF / 1000.0L);
  // Only the share of the magnetic density given by sin(phi), with phi the box angle in degrees,
  // enters the splitting M.
  const long double sinPhi = std::sin(ZelmBoxPhi(c.PhiBox) * pi / 180);
  long double best = 0, bestK = 0, thickest = 0;
  std::size_t bestLayer = 0, thickestLayer = 0;
  for (std::size_t g : SentLayers(s)) {
    const TZelmLayerValues v = ZelmLayerValues(m, g);
    // V and W are the real and imaginary potentials from Nb and Nbi, which are read in units of
    // 1e-6 A-2.
    const long double V = 4 * pi * v.Nb * 1e-6L, W = 4 * pi * v.Nbi * 1e-6L;
    const long double M = std::fabs(4 * pi * v.Nmag * 1e-6L * sinPhi);
    // All four spin combinations, +M or -M on each side, are tried, so the largest growth over any
    // channel is found.
    for (int sf = -1; sf <= 1; sf += 2)
      for (int si = -1; si <= 1; si += 2) {
        const LC kf = std::sqrt(LC(kF * kF - V - sf * M, W));
        const LC ki = std::sqrt(LC(kI * kI - V - si * M, W));
        const LC q = -(kf + ki);
        // growth is the real part of -r2 q^2, that is r2 (Im^2 - Re^2). With sigma 10 A, r2 is 50:
        // Re q 4 A-1 with Im q 0 gives -800, a decay, while Im q 4 with Re q 0 gives 800 > 709.8.
        const long double growth = r2 * (q.imag() * q.imag() - q.real() * q.real());
        if (growth > best) {
          best = growth;
          bestK = std::max(std::abs(kf), std::abs(ki));
          bestLayer = g;
        }
        // The growth of the up-going waves through the layer in the depth
        // integrals of the diffuse terms.
        const long double through = -q.imag() * static_cast<long double>(v.Thickness);
        if (through > thickest) {
          thickest = through;
          thickestLayer = g;
        }
      }
  }
  // The roughness-factor cause is named whenever its exponent alone exceeds ln(DBL_MAX), ahead of
  // the density and thickness causes.
  if (best > largest) {
    return "at that point " + RowText(m, bestLayer) + " has the wave vector " +
           Num(static_cast<double>(bestK)) + " A-1 from its " + DensityText(m, bestLayer) +
           ", which with the roughness " + Num(c.Boxes.Roughness) + " nm gives a factor exp(" +
           Num(static_cast<double>(best)) + "), outside the range of numbers";
  }
  for (std::size_t g : SentLayers(s)) {
    const TZelmLayerValues v = ZelmLayerValues(m, g);
    // nb is the modulus of the complex density in A-2. Its square fails as a double above a
    // modulus of about 1.3e154.
    const long double nb = std::abs(LC(v.Nb, v.Nbi)) * 1e-6L, nm = std::fabs(v.Nmag) * 1e-6L;
    if (!std::isfinite(static_cast<double>(nb * nb))) {
      return RowText(m, g) + " has the scattering length density " + Num(static_cast<double>(nb)) +
             " A-2 from its " + DensityText(m, g) + ", whose square is outside the range";
    }
    if (!std::isfinite(static_cast<double>(nm * nm))) {
      return RowText(m, g) + " has the magnetic scattering length density " +
             Num(static_cast<double>(nm)) + " A-2, whose square is outside the range";
    }
  }
  // A thick layer whose waves grow through it in the depth integrals beyond
  // what the amplitudes take back: the terms themselves lie beyond the range.
  if (2 * thickest > largest) {
    // Reached when the square of the growth factor exp(thickest) would overflow a double: thickest
    // 360 gives 720 > 709.8. The thickness is shown in nm from its Angstrom value.
    const TZelmLayerValues v = ZelmLayerValues(m, thickestLayer);
    return "at that point the waves of the diffuse terms grow by exp(" +
           Num(static_cast<double>(thickest)) + ") through " + RowText(m, thickestLayer) + ", " +
           Num(v.Thickness / 10) +
           " nm thick, and the terms lie outside the range of "
           "numbers";
  }
  // No estimate crossed its limit; the message still reports the count and the first point.
  return "the model gives no finite result there, and no layer value can be named as the cause";
}

// The library's results of one command: the base-10 logarithms of each
// output at n points (a list) or n x n points (a map, exit angle slowest).
struct TZelmResults {
  // Each output's name, paired with a pointer to the start of its array; the arrays stay owned by
  // the caller.
  std::vector<std::pair<const char*, const double*>> outputs;
  // map selects the 200-wide n x n layout; tof makes the first axis of that map the wavelength
  // instead of the incident angle.
  bool map = false;
  bool tof = false;
};

// Refuses the results when a value is not finite: one message with the
// count, the first point (the output, its angles) and the cause. Nothing has
// been stored yet.
void RequireFiniteZelmResults(const TZelmResults& r, const TZelmControls& c, const TMultiLayer& m,
                              const TZelmStack& s) {
  const TZelmSheetValues& b = c.Boxes;
  const int n = b.ANrPtsBox;
  const long long total = r.map ? static_cast<long long>(n) * n : n;
  long long refused = 0, first = -1;
  const char* firstOutput = "";
  for (long long k = 0; k < total; ++k) {
    // Map point k runs first-axis fastest: i = k % n and exit j = k / n, stored at j * 200 + i.
    // For n 50 and k 120 this gives i 20, j 2 and index 420.
    const std::size_t at =
        r.map ? static_cast<std::size_t>((k / n) * 200 + k % n) : static_cast<std::size_t>(k);
    // A point counts once even when several outputs fail there; the first failing output in
    // outputs order is the one named.
    for (const auto& [name, values] : r.outputs) {
      if (std::isfinite(values[at])) continue;
      if (refused++ == 0) {
        first = k;
        firstOutput = name;
      }
      break;
    }
  }
  if (refused == 0) return;
  TZelmPoint pt;
  // lambda starts as the box wavelength in Angstrom and is replaced below only for the
  // time-of-flight map.
  pt.lambda = ZelmTimesTen(c.LambdaBox);
  std::string where;
  if (!r.map) {
    // The same grid as the lists sent in RunZelmLibraryCommand: min + k (max - min) / n, from k =
    // 0.
    pt.alphaI = GridValue(b.ainminbox, b.ainmaxbox, first, n);
    pt.alphaF = GridValue(b.aoutminbox, b.aoutmaxbox, first, n);
  } else {
    // The library's grids: min + k (max - min) / n, k = 1..n.
    const long long i = first % n + 1, f = first / n + 1;
    // For n 100 and first 205, i is 6 and f is 3 on the 1-based grids.
    pt.alphaF = GridValue(b.aoutminbox, b.aoutmaxbox, f, n);
    if (r.tof) {
      // In time-of-flight mode the incident angle is held at the range minimum, and the first axis
      // is the wavelength.
      pt.alphaI = b.ainminbox;
      pt.lambda = GridValue(c.lambdaMinBox, c.lambdamaxBox, i, n);
    } else {
      pt.alphaI = GridValue(b.ainminbox, b.ainmaxbox, i, n);
    }
  }
  where = r.tof ? "wavelength " + Num(pt.lambda) + " A, alpha f " + Num(pt.alphaF) + " mrad"
                : "alpha i " + Num(pt.alphaI) + " mrad, alpha f " + Num(pt.alphaF) + " mrad";
  // The cause is worked out only once a failure is known, and only for the first failing point.
  throw EModelError("No finite diffuse intensity at " + std::to_string(refused) + " of " +
                    std::to_string(total) + " points (the first in " + firstOutput + " at " +
                    where + "): " + ZelmCauseText(c, m, s, pt) + ". Nothing was stored.");
}

}  // namespace

IZelmLibrary& ZelmLibrary() {
  // A function-local static, constructed once on first use, so the stop handler is installed once
  // for the whole program.
  static TLinkedZelmLibrary library;
  return library;
}

void PackZelmParameters(const TZelmControls& c, const TMultiLayer& m,
                        const TExperimentalParameters& p, TZelmParameters& out) {
  const TZelmSheetValues& b = c.Boxes;
  // The partition is computed here from the model and parameters; RunZelmLibraryCommand computes
  // it again for its diagnostics.
  const TZelmStack s = ZelmStackPartition(m, p);
  // Every check runs before out is touched, so a refused model leaves out as it was.
  CheckZelmLimits(m, s, b.ANrPtsBox, 2);
  CheckZelmValues(b);
  CheckZelmLayers(m, s);
  if (s.Layers.size() > kZelmMaxLayersSent)
    throw EModelError("The diffuse calculation takes at most " +
                      std::to_string(kZelmMaxLayersSent) + " layers; the model has " +
                      std::to_string(s.Layers.size()) + ".");
  RequireFiniteZelmLayers(m, s);
  // Unused slots stay 0. put writes consecutive indices through at(), which throws
  // std::out_of_range rather than writing past 1000 values.
  out.fill(0.0);
  std::size_t k = 0;
  const auto put = [&](double v) { out.at(k++) = v; };
  // Indices 0 to 4: slits, sample length and the two distances, as given in the boxes.
  for (double v : {b.Slit1box, b.Slit2box, b.SampleLengthBox, b.D1box, b.D2box}) put(v);
  // The library's magnetic terms project the spins on the y component of the
  // polarisation (its second value), as the box hints say: the efficiency
  // goes there, the other components are 0.
  for (double v : {0.0, b.PolarizerEffBox, 0.0, 0.0, b.AnalyzerEffBox, 0.0}) put(v);
  // Index 11 is the wavelength through ZelmTimesTen; indices 12 to 15 are the angle ranges.
  put(ZelmTimesTen(c.LambdaBox));
  for (double v : {b.ainminbox, b.ainmaxbox, b.aoutminbox, b.aoutmaxbox}) put(v);
  // Indices 16 and 17: the point count once for each axis.
  put(b.ANrPtsBox);
  put(b.ANrPtsBox);
  const double phi = ZelmBoxPhi(c.PhiBox);
  std::size_t next = 0;
  // Each call takes the next n entries of s.Layers, so the groups must be packed top, cell, below,
  // in that order. Each layer adds six values: thickness, Nb, Nbi, Nmag, phi and delta_Phi.
  const auto layers = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const TZelmLayerValues v = ZelmLayerValues(m, s.Layers[next++]);
      for (double x : {v.Thickness, v.Nb, v.Nbi, v.Nmag, phi, b.delta_Phi}) put(x);
    }
  };
  // From index 18, the count NTop comes first, then its layers; with NTop 2, the layers fill 19 to
  // 30 and NCell goes to 31.
  put(s.NTop);
  layers(s.NTop);
  put(s.NCell);
  layers(s.NCell);
  // The repeat count of the cell, then the count and the layers below it.
  put(s.NRep);
  put(s.NBelow);
  layers(s.NBelow);
  // The substrate sends no thickness, only five values.
  const TZelmLayerValues sub = ZelmLayerValues(m, 0);
  for (double x : {sub.Nb, sub.Nbi, sub.Nmag, phi, b.delta_Phi}) put(x);
  // The 13 tail values; CalDiffMag, AresoBox and the point count each appear twice.
  for (double x : {b.DomainsSize, b.ReplicationFactorMag, ZelmTimesTen(b.Roughness),
                   ZelmTimesTen(b.LateralCorrelation), b.ReplicationFactor, b.ScalingFactorBox,
                   c.CalDiffMag, c.CalDiffMag, b.CalDiff, b.AresoBox, b.AresoBox,
                   static_cast<double>(b.ANrPtsBox), static_cast<double>(b.ANrPtsBox)})
    put(x);
}

void RunZelmLibraryCommand(TZelmLibraryCommand command, const TZelmControls& c,
                           const TMultiLayer& m, const TExperimentalParameters& p,
                           IZelmLibrary& library,
                           const std::function<void(const std::string&)>& showStatus) {
  const TZelmSheetValues& b = c.Boxes;
  // Parameters and results live on the heap; the thirteen 200 x 200 maps alone take about 4 MB.
  auto params = std::make_unique<TZelmParameters>();
  // Packing throws before any caption is shown, so a refused model never shows "Calculating..".
  PackZelmParameters(c, m, p, *params);
  // The same partition that packing used, kept for naming a cause if the results are not finite.
  const TZelmStack stack = ZelmStackPartition(m, p);
  const int n = b.ANrPtsBox;
  // showStatus may be empty, in which case no caption is shown.
  const auto status = [&](const char* text) {
    if (showStatus) showStatus(text);
  };
  // The library call between the two captions; a call that fails shows
  // "Idle" too before its error goes on.
  const auto call = [&](const auto& run) {
    status("Calculating..");
    try {
      run();
    } catch (...) {
      status("Idle");
      throw;
    }
    status("Idle");
  };

  switch (command) {
    case TZelmLibraryCommand::OneDimUnpolarised:
    case TZelmLibraryCommand::OneDimPolarised: {
      auto ai = std::make_unique<TZelmList>();
      auto af = std::make_unique<TZelmList>();
      ai->fill(0.0);
      af->fill(0.0);
      // The sent grids use divisor n, so they start at the range minimum and stop one step below
      // the maximum: 0 to 8 with n 4 gives 0, 2, 4, 6.
      for (int k = 0; k < n; ++k) {
        (*ai)[k] = GridValue(b.ainminbox, b.ainmaxbox, k, n);
        (*af)[k] = GridValue(b.aoutminbox, b.aoutmaxbox, k, n);
      }
      if (command == TZelmLibraryCommand::OneDimUnpolarised) {
        auto out = std::make_unique<TZelmList>();
        out->fill(0.0);
        call([&] { library.Zelm1dNonPol(*params, n, *ai, *af, *out); });
        // Results are checked before anything is stored, so a refusal leaves the spectrum stores
        // unchanged.
        RequireFiniteZelmResults({{{"OS_rough", out->data()}}}, c, m, stack);
        StoreList("OS_rough", *out, *ai, n);
        // Reso is stored after the result, so the convolution finds both by name in Spectres1D.
        StoreReso1D(b, n);
        ConvolveAndFree(Spectres1D, "OS_rough", false);
      } else {
        auto out = std::make_unique<std::array<TZelmList, 13>>();
        for (auto& o : *out) o.fill(0.0);
        call([&] { library.Zelm1dPol(*params, n, *ai, *af, *out); });
        TZelmResults results;
        for (std::size_t q = 0; q < 13; ++q)
          results.outputs.push_back({kZelmPolarisedNames[q], (*out)[q].data()});
        RequireFiniteZelmResults(results, c, m, stack);
        for (std::size_t q = 0; q < 13; ++q) StoreList(kZelmPolarisedNames[q], (*out)[q], *ai, n);
        StoreReso1D(b, n);
        // All 13 outputs are convolved before any is freed. A failed convolution ends the command
        // with every original still stored.
        for (const char* name : kZelmPolarisedNames) {
          if (!ConvolveSpectra1D(Spectres1D, name, "Reso"))
            throw EModelError(std::string("The convolution of ") + name + " with Reso failed.");
        }
        for (const char* name : kZelmPolarisedNames) {
          const int slot = FindSpectrumByName(Spectres1D, name);
          if (slot > 0) FreeSpectrumSlot(Spectres1D, slot);
        }
      }
      break;
    }
    case TZelmLibraryCommand::TwoDimUnpolarised:
    case TZelmLibraryCommand::TimeOfFlight: {
      auto map = std::make_unique<TZelmMap>();
      map->fill(0.0);
      const bool tof = command == TZelmLibraryCommand::TimeOfFlight;
      call([&] {
        if (tof)
          library.ZelmNonPolTof(*params, c.lambdaMinBox, c.lambdamaxBox, *map);
        else
          library.ZelmNonPol(*params, *map);
      });
      // A time-of-flight map is stored with the wavelength range as X, and gets no Reso and no
      // convolution.
      RequireFiniteZelmResults({{{"OS_rough", map->data()}}, true, tof}, c, m, stack);
      if (tof) {
        StoreMap("OS_rough", *map, n, c.lambdaMinBox, c.lambdamaxBox, b.aoutminbox, b.aoutmaxbox);
      } else {
        StoreMap("OS_rough", *map, n, b.ainminbox, b.ainmaxbox, b.aoutminbox, b.aoutmaxbox);
        StoreReso2D(b, n);
        ConvolveAndFree(Spectres2D, "OS_rough", true);
      }
      break;
    }
    case TZelmLibraryCommand::TwoDimPolarised: {
      auto maps = std::make_unique<std::array<TZelmMap, 13>>();
      for (auto& map : *maps) map.fill(0.0);
      call([&] { library.ZelmPol(*params, *maps); });
      TZelmResults results;
      results.map = true;
      for (std::size_t q = 0; q < 13; ++q)
        results.outputs.push_back({kZelmPolarisedNames[q], (*maps)[q].data()});
      RequireFiniteZelmResults(results, c, m, stack);
      for (std::size_t q = 0; q < 13; ++q)
        StoreMap(kZelmPolarisedNames[q], (*maps)[q], n, b.ainminbox, b.ainmaxbox, b.aoutminbox,
                 b.aoutmaxbox);
      // The polarised maps get a Reso spectrum but are not convolved with it.
      StoreReso2D(b, n);
      break;
    }
  }
}
