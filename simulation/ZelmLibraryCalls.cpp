#include "simulation/ZelmLibraryCalls.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "simulation/ZelmLayerValues.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumArithmetic.h"
#include "zelmlib/zelmlib.h"

const std::array<const char*, 13> kZelmPolarisedNames = {
    "OS_rough",    "OS_magxx_pp", "OS_magxx_mm", "OS_magxx_pm", "OS_magxx_mp",
    "OS_magyy_pp", "OS_magyy_mm", "OS_magyy_pm", "OS_magyy_mp", "OS_pp",
    "OS_mm",       "OS_pm",       "OS_mp"};

namespace {

// The stop of the library call running on this thread, if any. The library
// calls its stop handler on the thread that called it.
thread_local bool tStopped = false;
thread_local std::string tStopMessage;

void RecordStop(const char* message, void*) {
  tStopped = true;
  tStopMessage = message != nullptr ? message : "";
}

// The library the program is linked with. It runs in the program's own
// process, so a stop must end only the calculation: the library reports it
// to RecordStop, and the call throws EModelError with the library's message.
class TLinkedZelmLibrary : public IZelmLibrary {
 public:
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
    tStopped = false;
    tStopMessage.clear();
    call();
    if (tStopped) throw EModelError("The diffuse calculation stopped: " + tStopMessage);
  }
};

double Ld(long double x) { return static_cast<double>(x); }

// min + i (max - min) / d in extended precision.
double GridValue(double min, double max, long long i, long long d) {
  return Ld(min + static_cast<long double>(i) * (static_cast<long double>(max) - min) / d);
}

double Intensity(double log10Value) {
  return Ld(std::pow(10.0L, static_cast<long double>(log10Value)));
}

// exp(-2.7726 ((x - centre) / a)^2); a width of 0 puts all the weight on the
// grid point `nearest`.
double Gaussian(double x, double centre, double a, bool nearest) {
  if (a == 0.0) return nearest ? 1.0 : 0.0;
  const long double u = (static_cast<long double>(x) - centre) / a;
  return Ld(std::exp(-2.7726L * u * u));
}

// The index of the grid min + i (max - min) / (n - 1) nearest to `centre`.
long long NearestIndex(double min, double max, int n, double centre) {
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

void StoreOrThrow(spectlist& store, spectre& s) {
  if (!StoreSpectrumCopy(store, s)) throw EModelError("The spectrum store is full.");
}

// A 2-D result: n x n points, X and Y the window's grids, Value = 10^map.
void StoreMap(const std::string& name, const TZelmMap& map, int n, double minX, double maxX,
              double minY, double maxY) {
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

void ConvolveAndFree(spectlist& store, const std::string& name, bool twoDim) {
  const bool ok =
      twoDim ? ConvolveSpectra2D(store, name, "Reso") : ConvolveSpectra1D(store, name, "Reso");
  if (!ok) throw EModelError("The convolution of " + name + " with Reso failed.");
  const int slot = FindSpectrumByName(store, name);
  if (slot > 0) FreeSpectrumSlot(store, slot);
}

}  // namespace

IZelmLibrary& ZelmLibrary() {
  static TLinkedZelmLibrary library;
  return library;
}

void PackZelmParameters(const TZelmControls& c, const TMultiLayer& m,
                        const TExperimentalParameters& p, TZelmParameters& out) {
  const TZelmSheetValues& b = c.Boxes;
  const TZelmStack s = ZelmStackPartition(m, p);
  CheckZelmLimits(m, s, b.ANrPtsBox, 2);
  CheckZelmValues(b);
  CheckZelmLayers(m, s);
  if (s.Layers.size() > kZelmMaxLayersSent)
    throw EModelError("The diffuse calculation takes at most " +
                      std::to_string(kZelmMaxLayersSent) + " layers; the model has " +
                      std::to_string(s.Layers.size()) + ".");
  out.fill(0.0);
  std::size_t k = 0;
  const auto put = [&](double v) { out.at(k++) = v; };
  for (double v : {b.Slit1box, b.Slit2box, b.SampleLengthBox, b.D1box, b.D2box}) put(v);
  // The library's magnetic terms project the spins on the y component of the
  // polarisation (its second value), as the box hints say: the efficiency
  // goes there, the other components are 0.
  for (double v : {0.0, b.PolarizerEffBox, 0.0, 0.0, b.AnalyzerEffBox, 0.0}) put(v);
  put(ZelmTimesTen(c.LambdaBox));
  for (double v : {b.ainminbox, b.ainmaxbox, b.aoutminbox, b.aoutmaxbox}) put(v);
  put(b.ANrPtsBox);
  put(b.ANrPtsBox);
  const double phi = ZelmBoxPhi(c.PhiBox);
  std::size_t next = 0;
  const auto layers = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const TZelmLayerValues v = ZelmLayerValues(m, s.Layers[next++]);
      for (double x : {v.Thickness, v.Nb, v.Nbi, v.Nmag, phi, b.delta_Phi}) put(x);
    }
  };
  put(s.NTop);
  layers(s.NTop);
  put(s.NCell);
  layers(s.NCell);
  put(s.NRep);
  put(s.NBelow);
  layers(s.NBelow);
  const TZelmLayerValues sub = ZelmLayerValues(m, 0);
  for (double x : {sub.Nb, sub.Nbi, sub.Nmag, phi, b.delta_Phi}) put(x);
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
  auto params = std::make_unique<TZelmParameters>();
  PackZelmParameters(c, m, p, *params);
  const int n = b.ANrPtsBox;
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
      for (int k = 0; k < n; ++k) {
        (*ai)[k] = GridValue(b.ainminbox, b.ainmaxbox, k, n);
        (*af)[k] = GridValue(b.aoutminbox, b.aoutmaxbox, k, n);
      }
      if (command == TZelmLibraryCommand::OneDimUnpolarised) {
        auto out = std::make_unique<TZelmList>();
        out->fill(0.0);
        call([&] { library.Zelm1dNonPol(*params, n, *ai, *af, *out); });
        StoreList("OS_rough", *out, *ai, n);
        StoreReso1D(b, n);
        ConvolveAndFree(Spectres1D, "OS_rough", false);
      } else {
        auto out = std::make_unique<std::array<TZelmList, 13>>();
        for (auto& o : *out) o.fill(0.0);
        call([&] { library.Zelm1dPol(*params, n, *ai, *af, *out); });
        for (std::size_t q = 0; q < 13; ++q) StoreList(kZelmPolarisedNames[q], (*out)[q], *ai, n);
        StoreReso1D(b, n);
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
      for (std::size_t q = 0; q < 13; ++q)
        StoreMap(kZelmPolarisedNames[q], (*maps)[q], n, b.ainminbox, b.ainmaxbox, b.aoutminbox,
                 b.aoutmaxbox);
      StoreReso2D(b, n);
      break;
    }
  }
}
