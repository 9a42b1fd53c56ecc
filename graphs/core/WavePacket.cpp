/*
 * Computes neutron wave fields as named maps and cuts in the spectrum store: packets in vacuum,
 * reflection from an interface of a given index, beams of finite width, polarised reflection with
 * spin flip, and reflection over drawn domain patterns. initParameters turns the box values into
 * WavePacketParameters and refuses unusable counts before anything is allocated.
 * GenerateDistributions then gives the weighted angle and wave-number samples that every sum
 * reads. Each map routine allocates its outputs first and fills them column by column through
 * RunMap, VacuumColumns or its own loop, calling the column callback after each column so the
 * caller can stop. Domain routines look up a pattern that DomainWalk stored earlier under a name.
 */
#include "graphs/core/WavePacket.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/NumberText.h"
#include "platform/Random.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumArithmetic.h"

namespace wavepacket {

namespace {

using C = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
// Degrees per radian; Arg and CriticalAngleText multiply radians by it.
constexpr double kDeg = 180.0 / kPi;

// std::nearbyint follows the current rounding mode, which by default sends halves to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4.
long long Round(long double v) { return static_cast<long long>(std::nearbyint(v)); }

// Written as !(step > 0) so that NaN, for which every comparison is false, is refused along with
// zero and negative steps.
void CheckStep(double step, const char* box) {
  if (!(step > 0.0) || !std::isfinite(step))
    throw std::invalid_argument(std::string(box) + ": the step must be a positive number.");
}

// The bound of 1e9 is checked before rounding so the cast to long long cannot overflow. Values in
// (-0.5, 0) round to 0 and pass; for example (10 - 0) / 0.5 = 20 gives 20, to which callers add 1.
long long CheckedCount(long double v, const char* box) {
  if (!std::isfinite(v) || v > 1e9L)
    throw std::invalid_argument(std::string(box) + ": the range gives no usable count.");
  const long long n = Round(v);
  if (n < 0) throw std::invalid_argument(std::string(box) + ": the range gives a negative count.");
  return n;
}

// The most points the maps of one action may hold together: a stated bound,
// lower where the memory this process may take could not hold them with
// their scratch.
long long MostMapPoints() {
  constexpr long long kMaxMapPoints = 1LL << 25;
  // The smaller of 2^25 = 33554432 points and a third of the grid's own maximum.
  return std::min<long long>(kMaxMapPoints, static_cast<long long>(TPointGrid::MaxPoints() / 3));
}

// Refuses `maps` maps of more points than MostMapPoints together, naming the
// boxes, the size and the limit, before anything is allocated. The message
// names the `asked` maps the boxes ask for (of which the store may keep fewer).
void CheckMapPoints(long long nx, long long ny, long long maps, const char* boxes,
                    long long asked) {
  const long long most = MostMapPoints();
  // The product is taken in long double so a huge nx * ny * maps cannot overflow long long; for
  // example 2000 x 2000 x 10 = 4e7 points exceed 33554432 and are refused.
  const long double points = static_cast<long double>(nx) * ny * maps;
  if (points <= most) return;
  std::string size = std::to_string(nx) + " x " + std::to_string(ny) + " points";
  // Only a request for several maps leads the message with their count.
  if (asked > 1) size = std::to_string(asked) + " maps of " + size;
  throw std::invalid_argument(std::string(boxes) + ": " + size + " are more than the limit of " +
                              std::to_string(most) + " points.");
}

// Refuses non-finite values, values below 1 (so 0.6 fails) and values above 1e6, then rounds, so
// 1.4 becomes 1.
long long SampleCount(double v, const char* box) {
  if (!std::isfinite(v) || v < 1 || v > 1e6)
    throw std::invalid_argument(std::string(box) + ": the number of samples must be at least 1.");
  return Round(v);
}

// Each coordinate is computed from its index in long double rather than by adding steps, so no
// rounding error builds up: Xmin 0, Xstep 0.5, i = 4 gives 2.
double X(const WavePacketParameters& p, long long i) {
  return static_cast<double>(p.Xmin + static_cast<long double>(i) * p.Xstep);
}
double Y(const WavePacketParameters& p, long long j) {
  return static_cast<double>(p.Ymin + static_cast<long double>(j) * p.Ystep);
}

// One output map, its points placed on the grid with Value 0.
spectre* NewMap(const WavePacketParameters& p, const std::string& name) {
  // The map is NX by NY; the stored X and Y are divided by ux and uy so they show the box units,
  // while every sum works in the scaled units.
  const int slot =
      AllocateSpectrum(Spectres2D, name, static_cast<int>(p.NX), static_cast<int>(p.NY), 1);
  if (slot < 0) throw std::runtime_error("The spectrum store is full: " + name);
  spectre* s = Spectres2D.Slot(slot);
  for (long long i = 0; i < p.NX; ++i)
    for (long long j = 0; j < p.NY; ++j) {
      TSpectrumPoint& pt = s->Points(static_cast<int>(i), static_cast<int>(j));
      pt.X = X(p, i) / p.ux;
      pt.Y = Y(p, j) / p.uy;
      pt.Value = 0.0;
    }
  return s;
}

// A cut has NC points along y, starting at y = 0 rather than Ymin, spaced by Ystep, with X again
// shown in box units.
spectre* NewCut(const WavePacketParameters& p, const std::string& name) {
  const int slot = AllocateSpectrum(Spectres1D, name, static_cast<int>(p.NC), 1, 1);
  if (slot < 0) throw std::runtime_error("The spectrum store is full: " + name);
  spectre* s = Spectres1D.Slot(slot);
  for (long long i = 0; i < p.NC; ++i) {
    s->Points(static_cast<int>(i), 0).X =
        static_cast<double>(i * static_cast<long double>(p.Ystep)) / p.uy;
    s->Points(static_cast<int>(i), 0).Value = 0.0;
  }
  return s;
}

// The squared modulus |a|^2, not |a|, so the maps show intensity.
double Mod(C a) { return a.real() * a.real() + a.imag() * a.imag(); }
// The phase in degrees, in (-180, 180].
double Arg(C a) { return std::atan2(a.imag(), a.real()) * kDeg; }

// initParameters sets NC to -1 when Yc / Ystep is not finite or too large, and a negative Yc also
// gives a negative count; both are refused here before any cut is allocated.
void CheckCut(const WavePacketParameters& p) {
  if (p.NC < 0)
    throw std::invalid_argument("CutPositionYbox: the cut position gives a negative count.");
}

// The map procedure: column by column, `column` told after each. Large maps
// compute blocks of columns over the threads first (each point depends on its
// own sums only, so the results do not depend on the thread count) and then
// store and report the block's columns in order, so a STOP still leaves every
// later column as allocated.
template <class Amplitude, class Store>
void RunMap(const WavePacketParameters& p, const TColumnCallback& column, Amplitude amplitude,
            Store store, long long costPerPoint) {
  // Work per column counts each point's terms, at least one. For example NY = 200 and 10 terms
  // give 2000.
  const long long perColumn = p.NY * std::max<long long>(costPerPoint, 1);
  const int threads = omp_get_max_threads();
  // A thread team is used only when the whole map exceeds 400000 terms.
  const bool parallel = threads > 1 && p.NX * perColumn > 400000;
  const long long block =
      parallel ? std::max<long long>(2 * threads, 400000 / std::max<long long>(perColumn, 1)) : 1;
  std::vector<C> values;
  for (long long i0 = 0; i0 < p.NX; i0 += block) {
    const long long n = std::min(block, p.NX - i0);
    // The scratch is sized and cleared afresh for every block, the last of which may be shorter.
    values.assign(static_cast<std::size_t>(n * p.NY), C());
#pragma omp parallel for schedule(dynamic) if (parallel && n > 1)
    // The amplitude closure runs on several threads at once, so it may only read shared data; the
    // closures in this file only read p, d and their captured constants.
    for (long long b = 0; b < n; ++b) {
      const double x = X(p, i0 + b);
      for (long long j = 0; j < p.NY; ++j) values[b * p.NY + j] = amplitude(x, Y(p, j), j);
    }
    // Storing and reporting stay on the calling thread and in column order, so the store closure
    // and the callback never run concurrently.
    for (long long b = 0; b < n; ++b) {
      for (long long j = 0; j < p.NY; ++j) store(i0 + b, j, values[b * p.NY + j]);
      // The callback gets the count of finished columns and the total; a true return stops the map
      // at once.
      if (column && column(i0 + b + 1, p.NX)) return;
    }
  }
}

// The vacuum packet with the phase factored per column and per row:
// e^(-i k_j (cos t_i (x - X0) + sin t_i (y - Y0))) = Ex(i, j; x) Ey(i, j; y),
// the phase phi_j folded into the column factors.
class TVacuumSums {
 public:
  // Precomputes, for each row, angle and wave number, the factor e^(-i k_j sin t_i (y - Y0)), laid
  // out as (row * nt + angle) * nk + wave number; the object keeps references to p and d, which
  // must outlive it.
  TVacuumSums(const WavePacketParameters& p, const TDistributions& d) : p_(p), d_(d) {
    nt_ = d.Theta.size();
    nk_ = d.K.size();
    ey_.resize(static_cast<std::size_t>(p.NY) * nt_ * nk_);
    for (long long r = 0; r < p.NY; ++r) {
      const double dy = Y(p, r) - p.Y0;
      for (std::size_t i = 0; i < nt_; ++i)
        for (std::size_t j = 0; j < nk_; ++j) {
          const double a = d.K[j] * d.SinTheta[i] * dy;
          ey_[(r * nt_ + i) * nk_ + j] = C(std::cos(a), -std::sin(a));
        }
    }
  }
  std::size_t Terms() const { return nt_ * nk_; }
  // The column factors at x with the phases phi_j (each wave number's own
  // phase at the time of the map), weights included.
  void Column(double x, const std::vector<double>& phi, std::vector<C>& ex) const {
    // The column factors use the same angle-major, wave-number-minor order as each row of ey_, so
    // At can pair them term by term.
    ex.resize(nt_ * nk_);
    const double dx = x - p_.X0;
    for (std::size_t i = 0; i < nt_; ++i)
      for (std::size_t j = 0; j < nk_; ++j) {
        // Subtracting phi_j inside the negated exponent gives each wave number the factor e^(+i
        // phi_j).
        const double a = d_.K[j] * d_.CosTheta[i] * dx - phi[j];
        ex[i * nk_ + j] = d_.ThetaWeights[i] * d_.KWeights[j] * C(std::cos(a), -std::sin(a));
      }
  }
  // A complex dot product of the column factors with one row's factors, written out in real
  // arithmetic; each product is w_i w_j e^(-i k_j (cos t_i dx + sin t_i dy)) e^(i phi_j).
  C At(const std::vector<C>& ex, long long row) const {
    const C* ey = &ey_[static_cast<std::size_t>(row) * nt_ * nk_];
    double re = 0, im = 0;
    for (std::size_t q = 0; q < nt_ * nk_; ++q) {
      re += ex[q].real() * ey[q].real() - ex[q].imag() * ey[q].imag();
      im += ex[q].real() * ey[q].imag() + ex[q].imag() * ey[q].real();
    }
    return C(re, im);
  }

 private:
  const WavePacketParameters& p_;
  const TDistributions& d_;
  std::size_t nt_ = 0, nk_ = 0;
  std::vector<C> ey_;
};

// Computes the vacuum map in blocks of columns spread over the threads (each
// point's sum is the same whatever thread computes it), then stores and
// reports the columns of a block in order: the callback still runs after each
// column, and a STOP leaves every later column as allocated.
void VacuumColumns(const WavePacketParameters& p, const TVacuumSums& sums,
                   const std::vector<double>& phi, C factor, spectre* mod, spectre* arg,
                   const TColumnCallback& column) {
  // Terms per column are NY times the angle and wave-number pairs; for example NY = 500 and 100
  // pairs give 50000, so the team starts once NX exceeds 80 and a block is max(2 x threads, 80)
  // columns.
  const long long perColumn = p.NY * static_cast<long long>(sums.Terms());
  const int threads = omp_get_max_threads();
  // A thread team pays only for large maps; the blocks hold a few million
  // terms so that a team is woken seldom.
  const bool parallel = threads > 1 && p.NX * perColumn > 4000000;
  const long long block =
      parallel ? std::max<long long>(2 * threads, 4000000 / std::max<long long>(perColumn, 1)) : 1;
  std::vector<C> values;
  for (long long i0 = 0; i0 < p.NX; i0 += block) {
    const long long n = std::min(block, p.NX - i0);
    values.assign(static_cast<std::size_t>(n * p.NY), C());
#pragma omp parallel if (parallel && n > 1)
    {
      // Each thread keeps its own column scratch inside the parallel region; Column resizes it on
      // first use.
      std::vector<C> ex;
#pragma omp for schedule(dynamic)
      for (long long b = 0; b < n; ++b) {
        sums.Column(X(p, i0 + b), phi, ex);
        // The factor carries a phase common to every term, e^(i phi0) for the T0 map and 1 for the
        // time frames.
        for (long long j = 0; j < p.NY; ++j) values[b * p.NY + j] = factor * sums.At(ex, j);
      }
    }
    for (long long b = 0; b < n; ++b) {
      for (long long j = 0; j < p.NY; ++j) {
        const C a = values[b * p.NY + j];
        TSpectrumPoint& pt = mod->Points(static_cast<int>(i0 + b), static_cast<int>(j));
        pt.Value = Mod(a);
        if (arg != nullptr)
          arg->Points(static_cast<int>(i0 + b), static_cast<int>(j)).Value = Arg(a);
      }
      if (column && column(i0 + b + 1, p.NX)) return;
    }
  }
}

// The vacuum amplitude at one point, summed directly (the cuts).
C VacuumDirect(const WavePacketParameters& p, const TDistributions& d, double x, double y,
               double phi) {
  // The same sum as TVacuumSums gives, computed per point with one phase for all wave numbers; re
  // += w cos and im -= w sin build w e^(-i psi).
  double re = 0, im = 0;
  for (std::size_t i = 0; i < d.Theta.size(); ++i)
    for (std::size_t j = 0; j < d.K.size(); ++j) {
      const double psi = d.K[j] * (d.CosTheta[i] * (x - p.X0) + d.SinTheta[i] * (y - p.Y0)) - phi;
      const double w = d.ThetaWeights[i] * d.KWeights[j];
      re += w * std::cos(psi);
      im -= w * std::sin(psi);
    }
  return C(re, im);
}

double Phi0(const WavePacketParameters& p) {
  // k0 is scaled by 1e9 and T0 by 1e-9 before forming k^2 hbar T0 / m.
  const double k = p.k0 * 1e9;
  return k * k * kHbar * (p.T0 * 1e-9) / kNeutronMass;
}

// One phase per sampled wave number, K_j^2 hbar t / (2 m), so each component advances at its own
// rate.
std::vector<double> WavePhases(const TDistributions& d, double t) {
  std::vector<double> phi(d.K.size());
  for (std::size_t j = 0; j < d.K.size(); ++j)
    phi[j] = d.K[j] * d.K[j] * kHbar * t / kNeutronMass / 2;
  return phi;
}

// Both fields at a point: above for y > 0, below otherwise.
C Field(const WavePacketParameters& p, double phi, double q, double ky, double kx, double x,
        double y) {
  // A point exactly on the interface, y = 0, takes the field below.
  return y > 0 ? FieldAboveInterface(p, phi, q, ky, kx, x, y)
               : FieldBelowInterface(p, phi, q, ky, kx, x, y);
}

C Incident(const WavePacketParameters& p, double kx, double ky, double x, double y) {
  // The incoming plane wave alone, e^(i (kx (x - X0) - ky (y - Y0))), without reflection or time
  // phase.
  const double a = kx * (x - p.X0) - ky * (y - p.Y0);
  return C(std::cos(a), std::sin(a));
}

// The phase map is written only when one was allocated.
void StoreModArg(spectre* mod, spectre* arg, long long i, long long j, C a) {
  mod->Points(static_cast<int>(i), static_cast<int>(j)).Value = Mod(a);
  if (arg != nullptr) arg->Points(static_cast<int>(i), static_cast<int>(j)).Value = Arg(a);
}

}  // namespace

WavePacketParameters initParameters(const TWavePacketBoxes& b, bool needTimes) {
  WavePacketParameters p;
  p.lambda0 = b.lambda0;
  p.dlambda = b.dlambda;
  p.NbPtsLambda = SampleCount(b.NbPtsLambda, "NbPtsLambdaBox");
  p.MultLambda = b.MultLambda;
  // Angles are held in radians from here on.
  p.theta0 = b.Theta0 * kPi / 180;
  p.dtheta = b.dTheta * kPi / 180;
  p.NbPtsTheta = SampleCount(b.NbPtsTheta, "NbPtsThetaBox");
  p.MultTheta = b.MultTheta;
  if (!(b.lambda0 > 0) || !std::isfinite(b.lambda0))
    throw std::invalid_argument("lambda0box: the wavelength must be a positive number.");
  // For example lambda0 = 0.5 and dlambda = 0.01 give k0 = 12.566 and dk = 0.2513.
  p.k0 = 2 * kPi / p.lambda0;
  p.dk = p.k0 * p.dlambda / p.lambda0;
  // UnitX equal to 1 multiplies every x length by 1000; any other value leaves them as given.
  p.ux = b.UnitX == 1 ? 1000 : 1;
  p.uy = b.UnitY == 1 ? 1000 : 1;
  p.Xmin = b.Xmin * p.ux;
  p.Xstep = b.Xstep * p.ux;
  p.Xmax = b.Xmax * p.ux;
  CheckStep(p.Xstep, "XstepBox");
  // A range of 0 to 10 in steps of 0.5 gives 20 + 1 = 21 columns; Xmax lying below Xmin by more
  // than half a step makes the count negative and is refused.
  p.NX = CheckedCount((static_cast<long double>(p.Xmax) - p.Xmin) / p.Xstep, "XmaxBox") + 1;
  p.Ymin = b.Ymin * p.uy;
  p.Ystep = b.Ystep * p.uy;
  p.Ymax = b.Ymax * p.uy;
  CheckStep(p.Ystep, "YstepBox");
  p.NY = CheckedCount((static_cast<long double>(p.Ymax) - p.Ymin) / p.Ystep, "YmaxBox") + 1;
  // One map must fit the point limit before any action allocates.
  CheckMapPoints(p.NX, p.NY, 1, "XstepBox, YstepBox", 1);
  p.Tmin = b.Tmin;
  p.Tstep = b.Tstep;
  p.Tmax = b.Tmax;
  // Timed actions need a usable step and count; the point check covers one map per frame, capped
  // at the store's slot count.
  if (needTimes) {
    CheckStep(p.Tstep, "TstepBox");
    p.NT = CheckedCount((static_cast<long double>(p.Tmax) - p.Tmin) / p.Tstep, "TmaxBox") + 1;
    // One map per frame, as many as the store can take.
    CheckMapPoints(p.NX, p.NY, std::min<long long>(p.NT, spectlist::kSlots), "TstepBox", p.NT);
  } else if (p.Tstep != 0.0 && std::isfinite(p.Tstep)) {
    // Without needTimes the frame count is only derived, 0 when the range gives no finite count
    // below 1e9, and nothing is refused.
    const long double nt = (static_cast<long double>(p.Tmax) - p.Tmin) / p.Tstep;
    p.NT = std::isfinite(nt) && nt < 1e9L ? Round(nt) + 1 : 0;
  }
  p.X0 = b.X0 * p.ux;
  p.Y0 = b.Y0 * p.uy;
  p.T0 = b.T0;
  p.Xc = b.CutX * p.ux;
  p.Yc = b.CutY * p.uy;
  // The cut's point count is Yc / Ystep rounded: Yc 5 and Ystep 0.5 give 10 points at y = 0 to
  // 4.5.
  const long double nc = static_cast<long double>(p.Yc) / p.Ystep;
  p.NC = std::isfinite(nc) && std::fabs(nc) < 1e9L ? Round(nc) : -1;
  // delta is given in units of 1e-6 and deltaM splits it per spin: delta 2 and deltaM 0.5 give n =
  // 0.999998, nUp = 0.9999975 and nDown = 0.9999985.
  p.n = 1 - b.delta * 1e-6;
  p.nUp = 1 - (b.delta + b.deltaM) * 1e-6;
  p.nDown = 1 - (b.delta - b.deltaM) * 1e-6;
  p.gamma = b.Mangle * kPi / 180;
  p.tauNSE = b.tauNSE;
  p.Polar = b.Polar;
  p.Length = b.Length;
  p.SizeD = b.SizeD;
  p.dSizeD = b.dSizeD;
  p.Phi = b.Phi;
  p.dPhi = b.dPhi;
  p.Phase = b.Phase;
  return p;
}

TDistributions GenerateDistributions(const WavePacketParameters& p) {
  TDistributions d;
  const auto samples = [](double centre, double spread, long long count, double mult,
                          std::vector<double>& values, std::vector<double>& weights) {
    // Samples run from -h to h with h = count / 2, so an even count gives one more sample than
    // asked: 4 gives 5.
    const long long h = count / 2;
    const double s = spread / 2;
    // The step spreads mult half-widths over the samples; count 3, spread 0.02 and mult 1 give s =
    // 0.01, step = 1.1774 x 0.01 / 3 = 0.003925, so the samples are centre and centre plus or
    // minus 0.003925.
    const double step = std::sqrt(2 * std::log(2.0)) * mult * s / static_cast<double>(count);
    double sum = 0;
    for (long long i = -h; i <= h; ++i) {
      values.push_back(centre + static_cast<double>(i) * step);
      // A spread of 0: all the weight on the central sample.
      const double w =
          s == 0.0 ? (i == 0 ? 1.0 : 0.0)
                   : std::exp(-(i * step) * (i * step) / (2 * s * s)) / (std::sqrt(2 * kPi) * s);
      weights.push_back(w);
      sum += w;
    }
    // Normalising makes each set of weights sum to 1, so the sums keep the amplitude of a single
    // unit wave.
    for (double& w : weights) w /= sum;
  };
  samples(p.theta0, p.dtheta, p.NbPtsTheta, p.MultTheta, d.Theta, d.ThetaWeights);
  // Cosines and sines are cached once so the inner sums do no trigonometry on the angles.
  for (double t : d.Theta) {
    d.CosTheta.push_back(std::cos(t));
    d.SinTheta.push_back(std::sin(t));
  }
  // Wave numbers are sampled around k0 with spread dk, both derived from the wavelength.
  samples(p.k0, p.dk, p.NbPtsLambda, p.MultLambda, d.K, d.KWeights);
  return d;
}

C FieldAboveInterface(const WavePacketParameters& p, double phi, double q, double ky, double kx,
                      double x, double y) {
  // pi is the incident phase, travelling toward -y, and pr the mirrored reflected phase.
  const double pi = kx * (x - p.X0) - ky * (y - p.Y0) - phi;
  const double pr = kx * (x - p.X0) + ky * (y - p.Y0) - phi;
  // The wave enters the medium: the Fresnel coefficient r = (ky - qy) / (ky + qy) is real; at q =
  // kx, qy = 0 and r = 1.
  if (q >= kx) {
    const double qy = std::sqrt(q * q - kx * kx);
    const double r = (ky - qy) / (ky + qy);
    return C(std::cos(pi) + r * std::cos(pr), std::sin(pi) + r * std::sin(pr));
  }
  // Total reflection: r = (ky - i kappa) / (ky + i kappa), split into rr and ri, has modulus 1 and
  // only shifts the phase.
  const double kappa = std::sqrt(kx * kx - q * q);
  const double E = ky * ky + kappa * kappa;
  const double rr = (ky * ky - kappa * kappa) / E, ri = -2 * ky * kappa / E;
  return C(std::cos(pi) + rr * std::cos(pr) - ri * std::sin(pr),
           std::sin(pi) + rr * std::sin(pr) + ri * std::cos(pr));
}

C FieldBelowInterface(const WavePacketParameters& p, double phi, double q, double ky, double kx,
                      double x, double y) {
  // A propagating transmitted wave with amplitude t = 2 ky / (ky + qy) and perpendicular wave
  // number qy.
  if (q >= kx) {
    const double qy = std::sqrt(q * q - kx * kx);
    const double t = 2 * ky / (ky + qy);
    const double pt = kx * (x - p.X0) - qy * (y - p.Y0) - phi;
    return C(t * std::cos(pt), t * std::sin(pt));
  }
  // An evanescent wave with amplitude 2 ky / (ky + i kappa), written as f e^(i pe) (ky - i kappa),
  // decaying as e^(kappa y) for y below 0.
  const double kappa = std::sqrt(kx * kx - q * q);
  const double f = 2 * ky / (ky * ky + kappa * kappa) * std::exp(kappa * y);
  const double pe = kx * (x - p.X0) - phi;
  return C(f * (ky * std::cos(pe) + kappa * std::sin(pe)),
           f * (ky * std::sin(pe) - kappa * std::cos(pe)));
}

TSpinFlipAmplitudes SpinFlipAmplitudes(double kx, double ky, double qUp, double qDown,
                                       double gamma) {
  TSpinFlipAmplitudes a;
  // The complex square root gives an imaginary perpendicular wave number below the critical angle,
  // so one formula serves both regimes.
  a.kUp = std::sqrt(C(qUp * qUp - kx * kx, 0.0));
  a.kDown = std::sqrt(C(qDown * qDown - kx * kx, 0.0));
  const double c = std::cos(gamma / 2), s = std::sin(gamma / 2);
  const C k(ky, 0.0);
  // Since c^2 + s^2 = 1, D equals (k + kUp)(k + kDown). With gamma = 0, s = 0, so rsf = 0 and ruu,
  // rdd reduce to the plain Fresnel coefficients (k - kUp) / (k + kUp) and (k - kDown) / (k +
  // kDown).
  a.D = c * c * (k + a.kDown) * (k + a.kUp) + s * s * (k + a.kUp) * (k + a.kDown);
  a.ruu = (c * c * (k - a.kUp) * (k + a.kDown) + s * s * (k - a.kDown) * (k + a.kUp)) / a.D;
  a.rdd = (s * s * (k - a.kUp) * (k + a.kDown) + c * c * (k - a.kDown) * (k + a.kUp)) / a.D;
  a.rsf = 2.0 * ky * c * s * (a.kUp - a.kDown) / a.D;
  return a;
}

void PlotInVacuumAtT0(const WavePacketParameters& p, const TDistributions& d,
                      const TColumnCallback& column) {
  spectre* mod = NewMap(p, "Phi_mod");
  spectre* arg = NewMap(p, "Phi_arg");
  // All wave-number phases are zero here; the single phase at T0 comes in as the common factor.
  const TVacuumSums sums(p, d);
  // e^(i phi0): the common phase of every wave at T0.
  VacuumColumns(p, sums, std::vector<double>(d.K.size(), 0.0), std::polar(1.0, Phi0(p)), mod, arg,
                column);
}

void PlotInVacuumVsTime(const WavePacketParameters& p, const TDistributions& d,
                        const TColumnCallback& column,
                        const std::function<void(long long)>& frame) {
  // Refuses a zero, negative or NaN step before any frame is allocated.
  if (!(p.Tstep > 0.0))
    throw std::invalid_argument("TstepBox: the step must be a positive number.");
  // The row factors do not depend on time, so one table serves every frame.
  const TVacuumSums sums(p, d);
  // Frame f (from 1) is at t = Tmin + (f - 1) Tstep and gets its own map "Phi_mod" followed by f,
  // with no phase map; a true from the column callback ends only the current frame's map, and the
  // loop goes on to the next frame.
  for (long long f = 1; f <= p.NT; ++f) {
    if (frame) frame(f);
    const double t = static_cast<double>(p.Tmin + static_cast<long double>(f - 1) * p.Tstep);
    spectre* mod = NewMap(p, "Phi_mod" + std::to_string(f));
    VacuumColumns(p, sums, WavePhases(d, t), C(1.0, 0.0), mod, nullptr, column);
  }
}

void CutInVacuum(const WavePacketParameters& p, const TDistributions& d) {
  CheckCut(p);
  spectre* mod = NewCut(p, "Phi_mod");
  spectre* arg = NewCut(p, "Phi_arg");
  // Every point of the cut uses the one phase phi0, subtracted inside psi.
  const double phi0 = Phi0(p);
  for (long long i = 0; i < p.NC; ++i) {
    const double y = static_cast<double>(i * static_cast<long double>(p.Ystep));
    const C a = VacuumDirect(p, d, p.Xc, y, phi0);
    mod->Points(static_cast<int>(i), 0).Value = Mod(a);
    arg->Points(static_cast<int>(i), 0).Value = Arg(a);
  }
}

void WaveReflection(const WavePacketParameters& p, const TDistributions& d, const std::string& name,
                    double index, const TColumnCallback& column) {
  spectre* mod = NewMap(p, name + "_mod");
  spectre* arg = p.Phase ? NewMap(p, name + "_arg") : nullptr;
  // A single wave number k0 meets the medium's wave number index * k0; only the angles are summed,
  // with no time phase.
  const double q = index * p.k0;
  RunMap(
      p, column,
      [&](double x, double y, long long) {
        C a;
        for (std::size_t i = 0; i < d.Theta.size(); ++i)
          a += d.ThetaWeights[i] * Field(p, 0, q, p.k0 * d.SinTheta[i], p.k0 * d.CosTheta[i], x, y);
        return a;
      },
      [&](long long i, long long j, C a) { StoreModArg(mod, arg, i, j, a); },
      static_cast<long long>(d.Theta.size()));
}

// The same angle sum along the cut at x = Xc, with y from 0 in steps of Ystep.
void WaveReflection1D(const WavePacketParameters& p, const TDistributions& d,
                      const std::string& name, double index) {
  CheckCut(p);
  spectre* mod = NewCut(p, name + "_mod");
  spectre* arg = p.Phase ? NewCut(p, name + "_arg") : nullptr;
  const double q = index * p.k0;
  for (long long n = 0; n < p.NC; ++n) {
    const double y = static_cast<double>(n * static_cast<long double>(p.Ystep));
    C a;
    for (std::size_t i = 0; i < d.Theta.size(); ++i)
      a += d.ThetaWeights[i] * Field(p, 0, q, p.k0 * d.SinTheta[i], p.k0 * d.CosTheta[i], p.Xc, y);
    mod->Points(static_cast<int>(n), 0).Value = Mod(a);
    if (arg != nullptr) arg->Points(static_cast<int>(n), 0).Value = Arg(a);
  }
}

void WavePacketReflection(const WavePacketParameters& p, const TDistributions& d,
                          const std::string& name, double index, double t,
                          const TColumnCallback& column) {
  spectre* mod = NewMap(p, name + "_mod");
  spectre* arg = p.Phase ? NewMap(p, name + "_arg") : nullptr;
  // Each wave number carries its own phase at time t and meets the medium's wave number index *
  // K_j, so the sum spans every angle and wave-number pair.
  const std::vector<double> phi = WavePhases(d, t);
  RunMap(
      p, column,
      [&](double x, double y, long long) {
        C a;
        for (std::size_t i = 0; i < d.Theta.size(); ++i)
          for (std::size_t j = 0; j < d.K.size(); ++j)
            a += d.ThetaWeights[i] * d.KWeights[j] *
                 Field(p, phi[j], index * d.K[j], d.K[j] * d.SinTheta[i], d.K[j] * d.CosTheta[i], x,
                       y);
        return a;
      },
      [&](long long i, long long j, C a) { StoreModArg(mod, arg, i, j, a); },
      static_cast<long long>(d.Theta.size() * d.K.size()));
}

void FiniteSizePlaneWave(const WavePacketParameters& p, const TColumnCallback& column) {
  spectre* mod = NewMap(p, "Phi_mod");
  spectre* arg = NewMap(p, "Phi_arg");
  // A single plane wave at theta0 reflecting off a segment of half-length h.
  const double theta = p.theta0, k0 = p.k0, h = p.Length / 2;
  const double kx = k0 * std::cos(theta), u = -k0 * std::sin(theta), q = p.n * k0;
  const double tanTheta = std::tan(theta);
  RunMap(
      p, column,
      [&](double x, double y, long long) {
        // The reflected wave exists only above the interface, in the band between the lines y = (x
        // - h) tan theta and y = (x + h) tan theta; for theta = 45 degrees and h = 2, the point
        // (0, 1) lies inside since -2 < 1 < 2.
        if (y > 0 && (x - h) * tanTheta < y && y < (x + h) * tanTheta) {
          const double pA = kx * (x - p.X0) + u * (y - p.Y0);
          const double pB = kx * (x - p.X0) - u * (y - p.Y0);
          // u is negative, so |u| stands for the perpendicular wave number in the same Fresnel
          // forms as FieldAboveInterface.
          if (q >= kx) {
            const double qy = std::sqrt(q * q - kx * kx);
            const double r = (std::fabs(u) - qy) / (std::fabs(u) + qy);
            return C(r * std::cos(pB) + std::cos(pA), r * std::sin(pB) + std::sin(pA));
          }
          const double kappa = std::sqrt(kx * kx - q * q);
          const double E = u * u + kappa * kappa;
          const double F = (u * u - kappa * kappa) / E, G = -2 * u * kappa / E;
          return C(F * std::cos(pB) + std::cos(pA) - G * std::sin(pB),
                   F * std::sin(pB) + std::sin(pA) + G * std::cos(pB));
        }
        // Outside that band, and everywhere with y at or below 0, only the incident wave is
        // stored.
        const double ph = k0 * (std::cos(theta) * (x - p.X0) - std::sin(theta) * (y - p.Y0));
        return C(std::cos(ph), std::sin(ph));
      },
      [&](long long i, long long j, C a) { StoreModArg(mod, arg, i, j, a); }, 1);
}

void FiniteSizeTransverse(const WavePacketParameters& p, const TDistributions& d,
                          const TColumnCallback& column) {
  spectre* mod = NewMap(p, "Phi_mod");
  spectre* arg = NewMap(p, "Phi_arg");
  const double k0 = p.k0, q = p.n * k0, h = p.Length / 2;
  RunMap(
      p, column,
      [&](double x, double y, long long) {
        C a;
        for (std::size_t i = 0; i < d.Theta.size(); ++i) {
          const double kx = k0 * d.CosTheta[i], ky = k0 * d.SinTheta[i], t = ky / kx;
          // When q is below kx nothing enters, qy and s are 0, and the transmitted band -(x + h) 0
          // < y < -(x - h) 0 is empty, so only the incident part remains below.
          const bool enters = q >= kx;
          const double qy = enters ? std::sqrt(q * q - kx * kx) : 0.0;
          const double s = enters ? qy / kx : 0.0;
          C c;
          // Above, the band gets incident plus reflected waves, elsewhere the incident wave alone.
          if (y > 0) {
            if ((x - h) * t < y && y < (x + h) * t)
              c = FieldAboveInterface(p, 0, q, ky, kx, x, y);
            else
              c = Incident(p, kx, ky, x, y);
          } else {
            // Below, the transmitted wave fills the band bounded by lines of slope qy / kx through
            // the segment's ends, and the incident wave is added outside its own band's
            // continuation.
            if (-(x + h) * s < y && y < -(x - h) * s) {
              const double tt = 2 * ky / (ky + qy);
              const double pt = kx * (x - p.X0) - qy * (y - p.Y0);
              c += C(tt * std::cos(pt), tt * std::sin(pt));
            }
            if (y < -(x + h) * t || y > -(x - h) * t) c += Incident(p, kx, ky, x, y);
          }
          a += d.ThetaWeights[i] * c;
        }
        return a;
      },
      [&](long long i, long long j, C a) { StoreModArg(mod, arg, i, j, a); },
      static_cast<long long>(d.Theta.size()));
}

void SFReflectivityAnalytic(double delta, double deltaM, double MangleDegrees) {
  // k0 = 2 pi, so theta = asin(qz / (4 pi)) gives ky = k0 sin theta = qz / 2.
  const double k0 = 2 * kPi;
  const double qUp = k0 * (1 - (delta + deltaM) * 1e-6);
  const double qDown = k0 * (1 - (delta - deltaM) * 1e-6);
  const double gamma = MangleDegrees * kPi / 180;
  const double c = std::cos(gamma / 2), s = std::sin(gamma / 2);
  spectre* curves[3];
  const char* names[3] = {"Ruu", "Rdd", "Rsf"};
  // All three curves are allocated before any is filled, so a full store allocates no partial set.
  for (int k = 0; k < 3; ++k) {
    const int slot = AllocateSpectrum(Spectres1D, names[k], 250, 1, 1);
    if (slot < 0) throw std::runtime_error(std::string("The spectrum store is full: ") + names[k]);
    curves[k] = Spectres1D.Slot(slot);
  }
  for (int i = 0; i < 250; ++i) {
    // 250 points with qz from 0.002 to 0.5 in steps of 0.002.
    const double qz = 0.002 * (i + 1);
    const double theta = std::asin(qz / (4 * kPi));
    const double kx = k0 * std::cos(theta), ky = k0 * std::sin(theta);
    const TSpinFlipAmplitudes a = SpinFlipAmplitudes(kx, ky, qUp, qDown, gamma);
    // sf is |rsf| up to sign, so sf^2 equals the spin-flip reflectivity |rsf|^2.
    const double sf = 2 * std::fabs(ky) * c * s * std::abs(a.kUp - a.kDown) / std::abs(a.D);
    const double values[3] = {std::norm(a.ruu), std::norm(a.rdd), sf * sf};
    for (int k = 0; k < 3; ++k) {
      curves[k]->Points(i, 0).X = qz;
      curves[k]->Points(i, 0).Value = values[k];
    }
  }
}

void PolarisedNeutronsWithSF(const WavePacketParameters& p, const TDistributions& d,
                             const std::string& name, const TColumnCallback& column) {
  const double P = p.Polar;
  // Written so that NaN is refused along with values outside [-1, 1].
  if (!(P >= -1.0 && P <= 1.0))
    throw std::invalid_argument("PolarBox: the polarisation must lie between -1 and 1.");
  // The up and down weights: P = 1 gives (1, 0), P = -1 gives (0, 1), otherwise a = (1 + P) / (1 -
  // P) and b = 1, so P = 0.5 gives (3, 1).
  const double a = P == 1.0 ? 1.0 : P == -1.0 ? 0.0 : (1 + P) / (1 - P);
  const double b = P == 1.0 ? 0.0 : 1.0;
  spectre* up = NewMap(p, name + "UP_mod");
  spectre* down = NewMap(p, name + "DO_mod");
  spectre* arg = p.Phase ? NewMap(p, name + "U_arg") : nullptr;
  std::vector<TSpinFlipAmplitudes> amplitudes;
  // The reflection amplitudes depend only on the angle, so they are computed once, not per point.
  for (std::size_t i = 0; i < d.Theta.size(); ++i)
    amplitudes.push_back(SpinFlipAmplitudes(p.k0 * d.CosTheta[i], p.k0 * d.SinTheta[i],
                                            p.nUp * p.k0, p.nDown * p.k0, p.gamma));
  for (long long i = 0; i < p.NX; ++i) {
    const double x = X(p, i);
#pragma omp parallel for schedule(static) if (p.NY * static_cast <long long>(d.Theta.size()) > \
                                              20000)
    // Rows of one column are split over threads only above 20000 terms; each row writes its own
    // points, and the callback runs after the whole column.
    for (long long j = 0; j < p.NY; ++j) {
      const double y = Y(p, j);
      C psiUp, psiDown;
      // Only points above the interface get a field; rows at or below 0 store 0.
      if (y > 0) {
        for (std::size_t s = 0; s < d.Theta.size(); ++s) {
          const double kx = p.k0 * d.CosTheta[s], ky = p.k0 * d.SinTheta[s];
          const TSpinFlipAmplitudes& r = amplitudes[s];
          const C ei = std::polar(1.0, kx * (x - p.X0) - ky * (y - p.Y0));
          const C er = std::polar(1.0, kx * (x - p.X0) + ky * (y - p.Y0));
          // Each spin takes the incident part of its own weight plus reflection into it from both
          // incoming spins, rsf coupling the two.
          psiUp += d.ThetaWeights[s] * (a * ei + (a * r.ruu + b * r.rsf) * er);
          psiDown += d.ThetaWeights[s] * (b * ei + (a * r.rsf + b * r.rdd) * er);
        }
      }
      up->Points(static_cast<int>(i), static_cast<int>(j)).Value = Mod(psiUp);
      down->Points(static_cast<int>(i), static_cast<int>(j)).Value = Mod(psiDown);
      // The phase map holds the up field's phase only.
      if (arg != nullptr) arg->Points(static_cast<int>(i), static_cast<int>(j)).Value = Arg(psiUp);
    }
    if (column && column(i + 1, p.NX)) break;
  }
}

double GaussianDraw(double mean, double deviation) {
  IRandomGenerator& g = RandomGenerator();
  // Box-Muller on two uniform draws; 1 - u keeps the logarithm finite.
  const double u1 = 1.0 - g.RandomReal();
  const double u2 = g.RandomReal();
  // Each call takes two uniform draws; a negative deviation acts as its absolute value.
  const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
  return mean + std::fabs(deviation) * z;
}

namespace {

// The walk over the columns of a domain pattern: each domain takes the
// columns whose x lies below its start plus its size.
template <class Value>
void DomainWalk(const WavePacketParameters& p, const std::string& patternName, Value nextValue) {
  // The pattern's value sits on rows with y at or below 0; rows above hold 0.
  spectre* s = NewMap(p, patternName);
  double start = p.Xmin;
  long long i = 0;
  long long emptyInARow = 0;
  while (i < p.NX) {
    // Domain sizes are rounded to whole units of the scaled x.
    const double size = std::nearbyint(GaussianDraw(p.SizeD, p.dSizeD));
    // The next value is drawn even for a domain that covers no column, so alternating patterns
    // still advance.
    const double value = nextValue();
    long long covered = 0;
    // With Xmin 0, Xstep 1 and size 3, columns 0, 1 and 2 take the value and the next domain
    // starts at x = 3.
    while (i < p.NX && X(p, i) < start + size) {
      for (long long j = 0; j < p.NY; ++j)
        s->Points(static_cast<int>(i), static_cast<int>(j)).Value = Y(p, j) > 0 ? 0.0 : value;
      ++i;
      ++covered;
    }
    // The next domain starts at the first uncovered column, not at start + size, so boundaries
    // fall on the grid.
    start = X(p, i);
    emptyInARow = covered == 0 ? emptyInARow + 1 : 0;
    // Sizes that keep drawing at or below the gap to the next column would loop forever; after
    // 100000 empty domains in a row the walk stops with an error.
    if (emptyInARow > 100000)
      throw std::invalid_argument("SizeDbox: the domain sizes drawn cover no column.");
  }
}

// The pattern's value at a reflection point, and whether it has one.
bool PatternValue(const WavePacketParameters& p, const spectre& pattern, double xh, double& v) {
  // Reflection points outside [Xmin, Xmax] have no value; the column index is truncated, and only
  // row 0 of the pattern is read.
  if (!(xh >= p.Xmin && xh <= p.Xmax)) return false;
  const long double c = std::trunc((static_cast<long double>(xh) - p.Xmin) / p.Xstep);
  if (c < 0 || c >= pattern.Points.nx() || pattern.Points.ny() < 1) return false;
  v = pattern.Points(static_cast<int>(c), 0).Value;
  return true;
}

// The reflected field over the pattern at (x, y > 0); `fold` brings the
// reflection point back into the pattern's range.
C DomainField(const WavePacketParameters& p, const TDistributions& d, const spectre& pattern,
              double x, double y, bool fold, double& lastValue) {
  C a;
  const double W = p.Xmax - p.Xmin;
  for (std::size_t i = 0; i < d.Theta.size(); ++i) {
    const double kx = p.k0 * d.CosTheta[i], ky = p.k0 * d.SinTheta[i];
    // Traces the reflected ray from (x, y) back to the interface; ky = 0 makes xh infinite, and
    // the angle then adds the incident wave only.
    double xh = x - y * kx / ky;
    if (fold && std::isfinite(xh)) {
      // With Xmin 0, Xmax 10 and W = 10, xh = -3 folds to 7 and xh = 23 folds to 23 - 20 = 3.
      if (xh < 0) xh += W * std::ceil(-xh / W);
      if (xh > p.Xmax) xh -= W * std::ceil((xh - p.Xmax) / W);
    }
    double v = 0;
    if (!std::isfinite(xh) || !PatternValue(p, pattern, xh, v)) {
      a += d.ThetaWeights[i] * Incident(p, kx, ky, x, y);
      continue;
    }
    // lastValue changes only where a pattern value was found, so it can carry over from earlier
    // points.
    lastValue = v;
    // A value of 1 selects nUp; every other value, including -1, selects nDown.
    const double index = v == 1 ? p.nUp : p.nDown;
    a += d.ThetaWeights[i] * FieldAboveInterface(p, 0, index * p.k0, ky, kx, x, y);
  }
  return a;
}

const spectre& FindPattern(const std::string& name) {
  // The pattern must already exist, typically from GenerateUPDOWNpattern or GeneraterandomPattern
  // under the same name.
  const spectre* s = GetSpectrum(Spectres2D, name);
  if (s == nullptr) throw std::invalid_argument("The domain pattern " + name + " does not exist.");
  return *s;
}

}  // namespace

void GenerateUPDOWNpattern(const WavePacketParameters& p, const std::string& patternName) {
  double value = -1;
  DomainWalk(p, patternName, [&] {
    // Values alternate 1, -1, 1 and so on, starting with 1.
    value = value == -1 ? 1 : -1;
    return value;
  });
}

void GeneraterandomPattern(const WavePacketParameters& p) {
  DomainWalk(p, "Domains", [&] {
    // Draws are rounded and shifted by 36000 before the modulo, so -30 becomes 35970 % 360 = 330.
    return static_cast<double>((std::llround(std::nearbyint(GaussianDraw(p.Phi, p.dPhi))) + 36000) %
                               360);
  });
}

void OnDomainsUPDOWN(const WavePacketParameters& p, const TDistributions& d,
                     const std::string& patternName, const std::string& name,
                     const TColumnCallback& column) {
  // A positive width W is needed to fold reflection points.
  if (!(p.Xmax > p.Xmin)) throw std::invalid_argument("XmaxBox: the domains need Xmax above Xmin.");
  // The pattern is found before any map is allocated, so a missing name leaves the store as it
  // was.
  const spectre& pattern = FindPattern(patternName);
  spectre* mod = NewMap(p, name + "_mod");
  spectre* arg = p.Phase ? NewMap(p, name + "_arg") : nullptr;
  spectre* ctrl = p.Phase ? NewMap(p, "Ctrl") : nullptr;
  // "Ctrl" shows the pattern value read last, so the rows run in order here.
  double last = 0;
  for (long long i = 0; i < p.NX; ++i) {
    const double x = X(p, i);
    for (long long j = 0; j < p.NY; ++j) {
      const double y = Y(p, j);
      C a;
      // Points at or below the interface store 0, while Ctrl there repeats the value read last.
      if (y > 0) a = DomainField(p, d, pattern, x, y, true, last);
      StoreModArg(mod, arg, i, j, a);
      if (ctrl != nullptr) ctrl->Points(static_cast<int>(i), static_cast<int>(j)).Value = last;
    }
    if (column && column(i + 1, p.NX)) break;
  }
}

void CutOnDomainsUpDown1D(const WavePacketParameters& p, const TDistributions& d,
                          const std::string& patternName, const std::string& name) {
  CheckCut(p);
  const spectre& pattern = FindPattern(patternName);
  spectre* mod = NewCut(p, name + "_mod");
  spectre* arg = p.Phase ? NewCut(p, name + "_arg") : nullptr;
  spectre* ctrl = p.Phase ? NewCut(p, "Ctrl") : nullptr;
  double last = 0;
  for (long long n = 0; n < p.NC; ++n) {
    const double y = static_cast<double>(n * static_cast<long double>(p.Ystep));
    C a;
    // Along the cut no folding is done: reflection points outside the pattern's range give the
    // incident wave alone.
    if (y > 0) a = DomainField(p, d, pattern, p.Xc, y, false, last);
    mod->Points(static_cast<int>(n), 0).Value = Mod(a);
    if (arg != nullptr) arg->Points(static_cast<int>(n), 0).Value = Arg(a);
    if (ctrl != nullptr) ctrl->Points(static_cast<int>(n), 0).Value = last;
  }
}

void ReflectionVsTime(const WavePacketParameters& p, const TDistributions& d,
                      const std::function<void(long long)>& startFrame,
                      const TColumnCallback& column) {
  if (!(p.Tstep > 0.0))
    throw std::invalid_argument("TstepBox: the step must be a positive number.");
  // Each frame writes "Phi" followed by f with suffix "_mod" at t = Tmin + (f - 1) Tstep; a true
  // from the callback ends only that frame's map.
  for (long long f = 1; f <= p.NT; ++f) {
    if (startFrame) startFrame(f);
    const double t = static_cast<double>(p.Tmin + static_cast<long double>(f - 1) * p.Tstep);
    WavePacketReflection(p, d, "Phi" + std::to_string(f), p.n, t, column);
  }
}

void CutAfterReflectionOnDomains(const WavePacketParameters& p, const TDistributions& d,
                                 long long averages) {
  CheckCut(p);
  GenerateUPDOWNpattern(p, "DomainsUD");
  CutOnDomainsUpDown1D(p, d, "DomainsUD", "Phi");
  // Each further round draws a fresh pattern and adds its modulus cut into Phi_mod, so the result
  // is a sum over the rounds, not a mean, and averages of 1 or less give one cut; the phase cut
  // comes from the first round only.
  for (long long k = 1; k < averages; ++k) {
    GenerateUPDOWNpattern(p, "DomainsUD");
    CutOnDomainsUpDown1D(p, d, "DomainsUD", "Temp");
    if (!AddSpectra(Spectres1D, "Phi_mod", "Temp_mod", "Phi_mod"))
      throw std::runtime_error("The cuts could not be added.");
  }
}

std::vector<std::string> AnimationFrameNames(long long n) {
  // Returns every frame name of one series, or an empty list and the first missing name.
  const auto series = [n](const auto& nameOf, std::string& missing) {
    std::vector<std::string> names;
    for (long long f = 1; f <= n; ++f) {
      names.push_back(nameOf(std::to_string(f)));
      if (GetSpectrum(Spectres2D, names.back()) == nullptr) {
        missing = names.back();
        return std::vector<std::string>();
      }
    }
    return names;
  };
  std::string missingReflected, missingVacuum;
  std::vector<std::string> names =
      series([](const std::string& f) { return "Phi" + f + "_mod"; }, missingReflected);
  // The reflected series wins when all its frames exist; with n = 0 both series are empty and
  // nothing is missing, so an empty list returns.
  if (missingReflected.empty()) return names;
  names = series([](const std::string& f) { return "Phi_mod" + f; }, missingVacuum);
  if (missingVacuum.empty()) return names;
  throw std::runtime_error("The frame " + missingReflected + " (or " + missingVacuum +
                           ") does not exist: run \"WF vs Time\" (or \"Plot Vs Time\") first.");
}

std::string NeutronSpeedText(double lambda0) {
  // Wavelength is scaled by 1e-9 before dividing h / m by it.
  return numtext::General(kHOverM / (lambda0 * 1e-9), 3);
}

std::string CriticalAngleText(double delta) {
  // acos(1 - delta x 1e-6) in degrees: delta 1 gives about 0.0810.
  return numtext::Fixed(std::acos(1 - delta * 1e-6) * kDeg, 4, 6);
}

}  // namespace wavepacket
