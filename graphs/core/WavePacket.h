// The wave-packet simulator without its window: a neutron wave packet (a
// weighted sum of plane waves over a Gaussian spread of directions and of wave
// numbers) mapped on a grid of the (x, y) plane, in vacuum and at a flat
// interface at y = 0 (plain, magnetic with spin-flip, split into up and down
// domains, of finite length), with cuts and the analytic spin-flip
// reflectivities. Lengths are in nm, wave numbers in 1/nm, angles in rad,
// times in ns; every result is a spectrum of Spectres2D (maps, patterns) or
// Spectres1D (cuts, curves).
#pragma once

#include <complex>
#include <functional>
#include <string>
#include <vector>

namespace wavepacket {

// The boxes of the window as typed (lengths in the units of UnitX/UnitY).
struct TWavePacketBoxes {
  double Theta0 = 1, dTheta = 0.1, NbPtsTheta = 19, MultTheta = 5;       // degrees
  double lambda0 = 1, dlambda = 0.02, NbPtsLambda = 11, MultLambda = 5;  // nm
  double tauNSE = 0, Polar = 1;
  double delta = 155, deltaM = 100, Mangle = 0, Length = 1000;
  double Xmin = -30, Xstep = 0.3, Xmax = 30, X0 = 0;
  double Ymin = -100, Ystep = 2, Ymax = 600, Y0 = 0;
  int UnitX = 1, UnitY = 0;  // 0 "nm", 1 "µm"
  double CutX = 30, CutY = 600;
  double SizeD = 1000, dSizeD = 1, Phi = 0, dPhi = 0;
  double T0 = 0, Tmin = -8e8, Tstep = 4e8, Tmax = 8e8;
  bool Phase = false;
};

// The parameters every action works with, read from the boxes.
struct WavePacketParameters {
  double lambda0 = 0, dlambda = 0;
  long long NbPtsLambda = 0;
  double MultLambda = 0;
  double theta0 = 0, dtheta = 0;
  long long NbPtsTheta = 0;
  double MultTheta = 0;
  double k0 = 0, dk = 0;
  double ux = 1, uy = 1;
  double Xmin = 0, Xstep = 0, Xmax = 0;
  long long NX = 0;
  double Ymin = 0, Ystep = 0, Ymax = 0;
  long long NY = 0;
  double Tmin = 0, Tstep = 0, Tmax = 0;
  long long NT = 0;
  double X0 = 0, Y0 = 0, T0 = 0;
  double Xc = 0, Yc = 0;
  long long NC = 0;
  double n = 1, nUp = 1, nDown = 1, gamma = 0;
  double tauNSE = 0, Polar = 1, Length = 0;
  double SizeD = 0, dSizeD = 0, Phi = 0, dPhi = 0;
  bool Phase = false;
};

// The angle and wave-number samples with their normalised weights.
struct TDistributions {
  std::vector<double> Theta, CosTheta, SinTheta, ThetaWeights;
  std::vector<double> K, KWeights;
};

// Physical constants (SI).
inline constexpr double kHbar = 1.054589e-34;
inline constexpr double kNeutronMass = 1.675e-27;
inline constexpr double kHOverM = 6.62618e-34 / 1.675e-27;

// Reads the boxes. Throws std::invalid_argument naming the box for a step
// that is not a positive finite number or a count below 0 (grid, times, cut)
// or above 99 samples; `needTimes` adds the time series to the checks.
WavePacketParameters initParameters(const TWavePacketBoxes& b, bool needTimes = false);

// 2 trunc(N / 2) + 1 samples of each spread, weights normalised to 1; a spread
// of 0 puts all the weight on the central sample.
TDistributions GenerateDistributions(const WavePacketParameters& p);

// The fields at the interface y = 0 (vacuum above, index q / k below).
std::complex<double> FieldAboveInterface(const WavePacketParameters& p, double phi, double q,
                                         double ky, double kx, double x, double y);
std::complex<double> FieldBelowInterface(const WavePacketParameters& p, double phi, double q,
                                         double ky, double kx, double x, double y);

// Spin-flip reflection amplitudes of a magnetic interface whose magnetisation
// makes the angle gamma with the quantisation axis.
struct TSpinFlipAmplitudes {
  std::complex<double> ruu, rdd, rsf, D;
  std::complex<double> kUp, kDown;
};
TSpinFlipAmplitudes SpinFlipAmplitudes(double kx, double ky, double qUp, double qDown,
                                       double gamma);

// Called after each column (or frame) with the number done and the total;
// returns true when the computation must stop (STOP).
using TColumnCallback = std::function<bool(long long done, long long total)>;

// The maps. Each allocates its outputs (replacing spectra of the same names),
// walks the columns calling `column` after each, and leaves the columns not
// computed at 0.
void PlotInVacuumAtT0(const WavePacketParameters& p, const TDistributions& d,
                      const TColumnCallback& column);  // "Phi_mod", "Phi_arg"
// "Phi_mod1" .. "Phi_modNT"; `frame` is told each frame number before it starts.
void PlotInVacuumVsTime(const WavePacketParameters& p, const TDistributions& d,
                        const TColumnCallback& column, const std::function<void(long long)>& frame);
void CutInVacuum(const WavePacketParameters& p,
                 const TDistributions& d);  // 1-D "Phi_mod", "Phi_arg"
void WaveReflection(const WavePacketParameters& p, const TDistributions& d, const std::string& name,
                    double index, const TColumnCallback& column);
void WaveReflection1D(const WavePacketParameters& p, const TDistributions& d,
                      const std::string& name, double index);
void WavePacketReflection(const WavePacketParameters& p, const TDistributions& d,
                          const std::string& name, double index, double t,
                          const TColumnCallback& column);
void FiniteSizePlaneWave(const WavePacketParameters& p, const TColumnCallback& column);
void FiniteSizeTransverse(const WavePacketParameters& p, const TDistributions& d,
                          const TColumnCallback& column);
// "Ruu", "Rdd", "Rsf": 250 points; the simulator's k0 becomes 2 pi.
void SFReflectivityAnalytic(double delta, double deltaM, double MangleDegrees);
// name + "UP_mod", name + "DO_mod" (and name + "U_arg"); throws
// std::invalid_argument for a polarisation outside -1 .. 1.
void PolarisedNeutronsWithSF(const WavePacketParameters& p, const TDistributions& d,
                             const std::string& name, const TColumnCallback& column);
// Domain patterns: sizes mean SizeD, deviation dSizeD (nm), drawn from the
// program's random generator.
void GenerateUPDOWNpattern(const WavePacketParameters& p, const std::string& patternName);
void GeneraterandomPattern(const WavePacketParameters& p);  // "Domains"
// Throws std::invalid_argument when Xmax <= Xmin.
void OnDomainsUPDOWN(const WavePacketParameters& p, const TDistributions& d,
                     const std::string& patternName, const std::string& name,
                     const TColumnCallback& column);
void CutOnDomainsUpDown1D(const WavePacketParameters& p, const TDistributions& d,
                          const std::string& patternName, const std::string& name);

// "WF vs Time": WavePacketReflection("Phi" + f, n, Tmin + (f - 1) Tstep) for
// f = 1 .. NT; `startFrame` is told each frame before it starts (the window
// clears its STOP request there, so a STOP ends only the frame it falls in).
void ReflectionVsTime(const WavePacketParameters& p, const TDistributions& d,
                      const std::function<void(long long)>& startFrame,
                      const TColumnCallback& column);
// "Cut after reflection on magnetic domains UP-DO": a pattern "DomainsUD" and
// the cut "Phi", then `averages` - 1 more patterns whose cuts "Temp" are added
// to "Phi_mod" (a sum, not a mean).
void CutAfterReflectionOnDomains(const WavePacketParameters& p, const TDistributions& d,
                                 long long averages);

// The maps of an animation of n frames, from Spectres2D: "Phi" f "_mod" for
// f = 1 .. n (the frames of "WF vs Time") when all of them are stored,
// otherwise "Phi_mod" f (the frames of "Plot Vs Time") when all of those are.
// Throws std::runtime_error naming the first missing frame of each series
// when neither is complete.
std::vector<std::string> AnimationFrameNames(long long n);

// The neutron speed (m/s) of a wavelength in nm, 3 significant digits ("396").
std::string NeutronSpeedText(double lambda0);
// The critical angle arccos(1 - delta 1e-6) in degrees, 4 significant digits
// with 6 decimals ("1.009000").
std::string CriticalAngleText(double delta);

// A draw of mean + |deviation| x a standard normal variate of the program's
// random generator.
double GaussianDraw(double mean, double deviation);

}  // namespace wavepacket
