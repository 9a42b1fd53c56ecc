/*
 * Runs the whole console calculation. ReadInput reads and checks mult.ent into a KernelModel and
 * echoes every value to zelm_mult.read, then DEFINITIONS and CAL_RHO prepare the model.
 * SpecularCurve fills refHires and ref.out, and HighResolutionMaps fills hires through DiffuseMap
 * and writes sixteen map files. ResolutionStage folds both with Gaussian resolution kernels on a
 * coarser grid, writes the ref_reso_, diff_reso_ and refdiff_reso_ families and ends with
 * handshake.txt. Each stage needs the arrays of the one before, and any stop or memory failure
 * ends in ZELM_MULT, which writes the message to the echo and to stderr and returns 1.
 */
#include "zelm_FO/ZelmMult.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "diffuse/DiffuseDrivers.h"
#include "diffuse/Kernel.h"
#include "platform/NumberText.h"
#include "platform/ThreadLimit.h"
#include "zelm_FO/MultEntReader.h"

namespace zelm {

namespace {

// Output files are text with CR LF line ends, as the main program writes its own.
constexpr const char* kEol = "\r\n";

class OutFile {
 public:
  // Binary mode keeps the CR LF ends exactly as written, and truncation empties any file of an
  // earlier run as soon as the object is made.
  explicit OutFile(const std::string& name)
      : name_(name), out_(name, std::ios::binary | std::ios::trunc) {
    if (!out_) throw KernelStop("cannot write " + name_ + " in the current folder");
  }
  void Line(const std::string& text) { out_ << text << kEol; }
  // Refuses to write a result that is not finite: the run stops naming this
  // file and the point (its angle texts), instead of ending "finished" with
  // NaN or infinite maps.
  void CheckFinite(double v, const std::string& angles) const {
    if (std::isfinite(v)) return;
    // The angle texts are fixed-width fields with leading blanks; this loop drops leading blanks
    // and collapses each run of blanks to one, so "   12.5   3.0" becomes "12.5 3.0".
    std::string point;
    for (std::size_t i = 0; i < angles.size(); ++i)
      if (angles[i] != ' ' || (!point.empty() && point.back() != ' ')) point += angles[i];
    while (!point.empty() && point.back() == ' ') point.pop_back();
    throw KernelStop("the result is not finite in " + name_ + " at the angles " + point +
                     " mrad: check the input values");
  }
  void Close() {
    out_.close();
    // fail() after close also reports an error from any earlier write, so a failed write stops the
    // run instead of leaving a short file.
    if (out_.fail()) throw KernelStop("cannot write " + name_ + " in the current folder");
  }

 private:
  std::string name_;
  std::ofstream out_;
};

// The echo file "zelm_mult.read": every line the program writes goes there.
class Echo : public DefinitionsEcho {
 public:
  void Open() { out_.open("zelm_mult.read", std::ios::binary | std::ios::trunc); }
  void Line(const std::string& text) {
    // Lines are written only after Open and are flushed one by one, so the echo holds everything
    // written before a stop.
    if (out_.is_open()) out_ << text << kEol << std::flush;
  }
  void Blank() { Line(""); }
  // Free format: a blank, the label, then the value in list-directed form.
  void Text(const std::string& label) { Line(" " + label); }
  void Real(const std::string& label, double v) { Line(" " + label + numtext::FortranListReal(v)); }
  void Int(const std::string& label, long long v) {
    Line(" " + label + numtext::FortranListInt(v));
  }
  // The label right-aligned in 35 characters, then fields of 15 with 5 decimals.
  void Field(const std::string& label, double v) {
    Line(numtext::FortranA(label, 35) + numtext::FortranF(v, 15, 5));
  }
  void Field3(const std::string& label, const Vec3& v) {
    Line(numtext::FortranA(label, 35) + numtext::FortranF(v[1], 15, 5) +
         numtext::FortranF(v[2], 15, 5) + numtext::FortranF(v[3], 15, 5));
  }
  void Close() {
    if (out_.is_open()) out_.close();
  }

  // Header and the indexed Field are the DefinitionsEcho callbacks handed to DEFINITIONS; the
  // second prints a layer index in 3 columns followed by three fields of 15.
  void Header() override {
    Blank();
    Text("magnetic fields in layers for the undisterbed state");
  }
  void Field(int j, double bx, double by, double bz) override {
    Line(numtext::FortranI(j, 3) + numtext::FortranF(bx, 15, 5) + numtext::FortranF(by, 15, 5) +
         numtext::FortranF(bz, 15, 5));
  }

 private:
  std::ofstream out_;
};

[[noreturn]] void Stop(const std::string& message) { throw KernelStop(message); }

// The 2.35 of the resolution widths is a single-precision constant.
const double kResoFwhm = static_cast<double>(2.35f);

// What a polarisation's length may exceed 1 by through the rounding of its
// components (the simulation window's check allows the same).
constexpr double kPolarisationRounding = 1e-9;

const char* const kLayerLabels[6] = {"thickness (in A) =",
                                     "real(Nb)  (in A**-2) *1e6 =",
                                     "im(Nb) (in A**-2) *1e6 =",
                                     "Np (in A**-2) *1e6 =",
                                     "delta_phi=",
                                     "width of the fluctuations (FWHM) ="};
const char* const kLayerFields[6] = {"thickness", "nb_re",     "nb_im",
                                     "np_mag",    "delta_phi", "sigma_phi"};

// Stores value k (0..5) of layer i in the record's units.
void StoreLayerValue(KernelModel& km, int i, int k, double v) {
  // The file gives scattering densities in units of 1e-6 per Å² and angles in degrees. sigma_phi
  // turns a FWHM in degrees into a Gaussian width in radians, so 2.35 degrees gives pi/180; this
  // uses the double 2.35, not kResoFwhm.
  switch (k) {
    case 0:
      km.thickness[i] = v;
      break;
    case 1:
      km.nb_re[i] = v * 1e-6;
      break;
    case 2:
      km.nb_im[i] = v * 1e-6;
      break;
    case 3:
      km.np_mag[i] = v * 1e-6;
      break;
    case 4:
      km.delta_phi[i] = km.pi * v / 180;
      break;
    default:
      km.sigma_phi[i] = km.pi * v / 180 / 2.35;
      break;
  }
}

// Value k of layer i back in the file's units.
double FileLayerValue(const KernelModel& km, int i, int k) {
  // Inverse of StoreLayerValue up to rounding, used to echo the copied layers in the file's units.
  switch (k) {
    case 0:
      return km.thickness[i];
    case 1:
      return km.nb_re[i] * 1e6;
    case 2:
      return km.nb_im[i] * 1e6;
    case 3:
      return km.np_mag[i] * 1e6;
    case 4:
      return km.delta_phi[i] * 180 / km.pi;
    default:
      return km.sigma_phi[i] * 2.35 * 180 / km.pi;
  }
}

void ReadLayers(KernelModel& km, MultEntReader& rd, Echo& echo, int from, int to) {
  // With from > to (a count of 0) no lines are read at all, not even a separator. Otherwise each
  // layer takes a separator line and six value lines in the order of kLayerFields.
  for (int i = from; i <= to; ++i) {
    const std::string name = "layer " + std::to_string(i);
    rd.Skip("separator before " + name);
    echo.Blank();
    echo.Int("layer", i);
    for (int k = 0; k < 6; ++k) {
      const double v = rd.Real(name + " " + kLayerFields[k]);
      echo.Field(kLayerLabels[k], v);
      StoreLayerValue(km, i, k, v);
    }
    // The check follows the echo, so the echo file shows the refused value before the stop.
    if (km.thickness[i] < 0)
      Stop("thickness < 0 in layer " + std::to_string(i) +
           ": the thickness of a layer must not be negative");
  }
}

// A polarisation is a vector of length 1 at most; a length that exceeds 1 by
// no more than the rounding of its components (0.6, 0.8, 0 or 1/sqrt(2) twice)
// is 1.
bool LongerThanOne(const Vec3& pol) {
  const double length = std::sqrt(pol[1] * pol[1] + pol[2] * pol[2] + pol[3] * pol[3]);
  return length > 1.0 + kPolarisationRounding;
}

// Half-width of the resolution kernel in grid points, truncated toward zero.
// The kernel runs over 2 nd + 1 points around a grid index, which must stay
// within an int.
int KernelHalfWidth(int nn, double sigma, double min, double max, const char* name,
                    const char* angle) {
  // Example: nn = 100 and sigma = 0.001 rad over a range of 0.01 rad give x = 40, so nd = 40 and
  // the kernel has 81 points. The bound 2^30 keeps 2 nd + 1 inside an int, and the negated test
  // also stops on NaN.
  const double x = nn * 4 * sigma / (max - min);
  if (!(std::fabs(x) < 1073741824.0))
    Stop(std::string("resolution in ") + angle + " too large for the angle range (" + name +
         " out of range)");
  return static_cast<int>(x);
}

void CheckResolution(const KernelModel& km) {
  const struct {
    int nn;
    double sigma, min, max;
    const char *name, *angle;
  } axes[2] = {{km.nn_i, km.reso_sigma_i, km.alphai_min, km.alphai_max, "nd_ii", "alphai"},
               {km.nn_f, km.reso_sigma_f, km.alphaf_min, km.alphaf_max, "nd_if", "alphaf"}};
  for (const auto& a : axes) {
    const int nd = KernelHalfWidth(a.nn, a.sigma, a.min, a.max, a.name, a.angle);
    // A negative half-width (a negative FWHM or a range whose minimum lies above
    // its maximum) leaves the kernel without a single point.
    if (nd < 0)
      Stop(std::string("resolution in ") + a.angle + " gives a kernel without points (" + a.name +
           " = " + std::to_string(nd) + "): the FWHM must be positive and " + a.angle +
           "_min below " + a.angle + "_max");
    if (nd == 0) {
      // nd = 0 below a FWHM of 2.35 x (grid step) / 4.
      const double minimum = kResoFwhm * std::fabs(a.max - a.min) / (4.0 * a.nn) * 1000;
      Stop(std::string("resolution in ") + a.angle + " too small for the grid (" + a.name +
           " = 0): use a FWHM of at least " + numtext::General(minimum, 6) + " mrad");
    }
  }
}

void ReadInput(KernelModel& km, MultEntReader& rd, Echo& echo) {
  km.slit1 = rd.Real("slit1");
  km.slit2 = rd.Real("slit2");
  km.sample_length = rd.Real("sample_length");
  km.dist_slit1 = rd.Real("dist_slit1");
  km.dist_slit2 = rd.Real("dist_slit2");
  rd.Skip("separator after the slits");
  echo.Real("first slit opening (mm)", km.slit1);
  echo.Real("second slit opening (mm)", km.slit2);
  echo.Real("sample length (mm)", km.sample_length);
  echo.Real("distance from first slit to sample", km.dist_slit1);
  echo.Real("distance from second slit to sample", km.dist_slit2);
  echo.Blank();
  // Checks come after the echo, so zelm_mult.read shows the refused values. ILLU divides by
  // dist_slit1 - dist_slit2, which is why equal distances are refused.
  if (km.sample_length < 0) Stop("sample_length < 0: the sample length must not be negative");
  if (km.dist_slit1 == km.dist_slit2)
    Stop("dist_slit1 = dist_slit2: the two slits must be at different distances from the sample");

  // Components use indices 1 to 3 throughout this file.
  for (int k = 1; k <= 3; ++k) km.pol_in[k] = rd.Real("pol_in(" + std::to_string(k) + ")");
  echo.Field3("incident polarization : ", km.pol_in);
  rd.Skip("separator after pol_in");
  echo.Blank();
  if (LongerThanOne(km.pol_in))
    Stop("|pol_in| > 1: the incident polarisation vector must not be longer than 1");
  for (int k = 1; k <= 3; ++k) km.pol_out[k] = rd.Real("pol_out(" + std::to_string(k) + ")");
  echo.Field3("outgoing polarization : ", km.pol_out);
  rd.Skip("separator after pol_out");
  echo.Blank();
  if (LongerThanOne(km.pol_out))
    Stop("|pol_out| > 1: the outgoing polarisation vector must not be longer than 1");

  km.lambda = rd.Real("lambda");
  echo.Field("wavelength=", km.lambda);
  if (!(km.lambda > 0.0)) Stop("lambda <= 0: the wavelength must be positive");
  const struct {
    double* target;
    const char *field, *label;
  } limits[4] = {{&km.alphai_min, "alphai_min", "min. angle of incidence (in mrad)="},
                 {&km.alphai_max, "alphai_max", "max. angle of incidence (in mrad)="},
                 {&km.alphaf_min, "alphaf_min", "min. angle of exit (in mrad)="},
                 {&km.alphaf_max, "alphaf_max", "max. angle of exit (in mrad)="}};
  // The file gives the angle limits in mrad; the model keeps them in radians.
  for (const auto& l : limits) {
    const double v = rd.Real(l.field);
    echo.Field(l.label, v);
    *l.target = v / 1000;
  }
  km.nn_i = rd.Int("nn_i");
  echo.Int("number of points in alphai =", km.nn_i);
  km.nn_f = rd.Int("nn_f");
  echo.Int("number of points in alphaf =", km.nn_f);
  // The upper limit also bounds refHires, which ZELM_MULT sizes max_alpha + 1 and indexes 1..nn_i.
  if (km.nn_i > max_alpha || km.nn_f > max_alpha) Stop("nn_i or nn_f > max_alpha");
  if (km.nn_i < 1 || km.nn_f < 1)
    Stop("nn_i or nn_f < 1: the number of points in alphai and alphaf must be at least 1");
  // KernelHalfWidth divides by max - min, so an empty range must stop here.
  if (km.alphai_min == km.alphai_max)
    Stop("alphai_min = alphai_max: the range of incidence angles must not be empty");
  if (km.alphaf_min == km.alphaf_max)
    Stop("alphaf_min = alphaf_max: the range of exit angles must not be empty");

  rd.Skip("separator before n_top");
  echo.Blank();
  // Index 0 is never read from the file; only its two nb values are set.
  km.nb_re[0] = 0.0;
  km.nb_im[0] = 0.0;
  km.n_top = rd.Int("n_top");
  echo.Int("number of layers on top of the multilayer =", km.n_top);
  if (km.n_top > maxlay) Stop("nlay > maxlay");
  if (km.n_top < 0) Stop("n_top < 0: the number of layers on top must not be negative");
  ReadLayers(km, rd, echo, 1, km.n_top);

  rd.Skip("separator before n_cell");
  echo.Blank();
  km.n_cell = rd.Int("n_cell");
  echo.Int("number of layers in the (magnetic) unit cell of the multilayer =", km.n_cell);
  // The sums are formed in long long so that large counts fail the maxlay test rather than
  // overflowing int.
  if (static_cast<long long>(km.n_top) + km.n_cell > maxlay) Stop("nlay > maxlay");
  if (km.n_cell < 0) Stop("n_cell < 0: the number of layers in the unit cell must not be negative");
  ReadLayers(km, rd, echo, km.n_top + 1, km.n_top + km.n_cell);

  rd.Skip("separator before n_rep");
  echo.Blank();
  km.n_rep = rd.Int("n_rep");
  echo.Int("number of such cells =", km.n_rep);
  if (km.n_top + static_cast<long long>(km.n_rep) * km.n_cell > maxlay) Stop("nlay > maxlay");
  if (km.n_rep < 0) Stop("n_rep < 0: the number of cells must not be negative");
  // Copies the cell read once into cells 2 to n_rep and echoes each copy. With n_top = 2 and
  // n_cell = 3, cell 2 (k = 1) takes layers 6 to 8 from layers 3 to 5. An n_rep of 0 or 1 copies
  // nothing.
  for (int k = 1; km.n_cell > 0 && k <= km.n_rep - 1; ++k) {
    for (int j = 1; j <= km.n_cell; ++j) {
      const int src = km.n_top + j;
      const int dst = km.n_top + k * km.n_cell + j;
      echo.Blank();
      echo.Int("layer", dst);
      km.thickness[dst] = km.thickness[src];
      km.nb_re[dst] = km.nb_re[src];
      km.nb_im[dst] = km.nb_im[src];
      km.np_mag[dst] = km.np_mag[src];
      km.delta_phi[dst] = km.delta_phi[src];
      km.sigma_phi[dst] = km.sigma_phi[src];
      for (int v = 0; v < 6; ++v) echo.Field(kLayerLabels[v], FileLayerValue(km, dst, v));
    }
  }

  rd.Skip("separator before n_below");
  echo.Blank();
  km.n_below = rd.Int("n_below");
  echo.Int("number of layers below the multilayer =", km.n_below);
  const long long total =
      km.n_top + static_cast<long long>(km.n_rep) * km.n_cell + static_cast<long long>(km.n_below);
  if (total > maxlay) Stop("nlay > maxlay");
  if (km.n_below < 0) Stop("n_below < 0: the number of layers below must not be negative");
  // With n_rep = 0 this is n_top + 1, so the layers below are read into the same indices the cell
  // was read into.
  const int firstBelow = km.n_top + km.n_rep * km.n_cell + 1;
  km.nlay = static_cast<int>(total);
  ReadLayers(km, rd, echo, firstBelow, km.nlay);
  echo.Blank();
  echo.Int("total number of layers =", km.nlay);

  rd.Skip("separator before the substrate");
  echo.Blank();
  echo.Text("substrate");
  // The substrate sits just after the last layer; its thickness is not in the file and is set to
  // zero after the other five values are read.
  const int sub = km.nlay + 1;
  for (int k = 1; k < 6; ++k) {
    const double v = rd.Real(std::string("substrate ") + kLayerFields[k]);
    echo.Field(k == 5 ? "width of the fluctuations (FWHM)=" : kLayerLabels[k], v);
    StoreLayerValue(km, sub, k, v);
  }
  km.thickness[sub] = 0.0;

  rd.Skip("separator before domain_size");
  echo.Blank();
  const double domain = rd.Real("domain_size");
  echo.Real("average size of domains [micron] =", domain);
  if (domain < 0)
    Stop(
        "domain_size < 0: the average size of the domains (their correlation length) must not "
        "be negative");
  // 1 micron is 1e4 Å, the unit of the other lengths.
  km.domain_size = domain * 1e4;
  km.mag_replication = rd.Int("mag_replication");
  echo.Int("replication factor =", km.mag_replication);

  rd.Skip("separator before rms_roughness");
  echo.Blank();
  km.rms_roughness = rd.Real("rms_roughness");
  echo.Real("rms roughness [in A] =", km.rms_roughness);
  km.corr_length = rd.Real("corr_length");
  echo.Real("lateral roughness correlation length [in A] =", km.corr_length);
  if (km.corr_length < 0)
    Stop("corr_length < 0: the lateral roughness correlation length must not be negative");
  km.rough_replication = rd.Int("rough_replication");
  echo.Int("roughness replication factor =", km.rough_replication);

  rd.Skip("separator before cal_ref");
  echo.Blank();
  km.cal_ref = rd.Real("cal_ref");
  echo.Real("calibration factor for the reflectivity=", km.cal_ref);
  km.cal_xx = rd.Real("cal_xx");
  echo.Real("calibration factor for the diffuse scattering xx=", km.cal_xx);
  km.cal_yy = rd.Real("cal_yy");
  echo.Real("calibration factor for the diffuse scattering yy=", km.cal_yy);
  km.cal_rough = rd.Real("cal_rough");
  echo.Real("calibration factor for the diffuse scattering rough=", km.cal_rough);

  rd.Skip("separator before the resolution");
  echo.Blank();
  const double resoI = rd.Real("resolution in alphai");
  echo.Real("resolution in alphai (FWHM, in mrad) =", resoI);
  // A FWHM in mrad becomes a Gaussian sigma in radians: 0.5 mrad gives 0.5e-3 / 2.35 ≈ 2.13e-4.
  km.reso_sigma_i = resoI / 1000 / kResoFwhm;
  const double resoF = rd.Real("resolution in alphaf");
  echo.Real("resolution in alphaf (FWHM, in mrad) =", resoF);
  km.reso_sigma_f = resoF / 1000 / kResoFwhm;
  km.nrc_i = rd.Int("nrc_i");
  echo.Int("number of points in alphai for the resolution-convoluted map =", km.nrc_i);
  km.nrc_f = rd.Int("nrc_f");
  echo.Int("number of points in alphaf for the resolution-convoluted map =", km.nrc_f);
  if (km.nrc_i > max_alpha_reso || km.nrc_f > max_alpha_reso)
    Stop("nrc_i or nrc_f > max_alpha_reso");
  if (km.nrc_i < 1 || km.nrc_f < 1)
    Stop("nrc_i or nrc_f < 1: the resolution-convoluted map needs at least 1 point");
  // This keeps nd_i = nn_i / nrc_i and nd_f at least 1 in ResolutionStage, where they are
  // divisors.
  if (km.nrc_i > km.nn_i || km.nrc_f > km.nn_f)
    Stop(
        "nrc_i > nn_i or nrc_f > nn_f: the resolution-convoluted map cannot have more points "
        "than the map");
  // Runs last because it needs the point counts, the ranges and both sigmas read above.
  CheckResolution(km);
}

// Fraction of the beam shaped by the two slits that falls on the sample.
double ILLU(const KernelModel& km, double alpha) {
  // Divides by d12, which ReadInput keeps nonzero. The result is f / (a + b) while the footprint f
  // is at most 2a, a quadratic blend while f is at most 2b, and 1 beyond that.
  const double d12 = km.dist_slit1 - km.dist_slit2;
  const double a = std::fabs(km.slit2 / 2 + km.dist_slit2 * (km.slit2 - km.slit1) / (2 * d12));
  const double b = ((km.slit1 + km.slit2) * km.dist_slit2 / d12 + km.slit2) / 2;
  const double f = km.sample_length * std::sin(alpha);
  if (2 * a >= f) return f / (a + b);
  if (2 * b >= f)
    return 2 * (a + (f * f - 4 * b * f - 4 * a * a + 8 * a * b) / (8 * (a - b))) / (a + b);
  return 1.0;
}

using ChannelRow = std::array<double, 4>;

// Converts radians to mrad in 15 columns with 10 decimals; a map line joins an incidence text and
// an exit text.
std::string AngleText(double alpha) { return numtext::FortranF(alpha * 1000, 15, 10); }
std::string MapLine(const std::string& angles, double intensity) {
  return angles + numtext::FortranF(MapValue(intensity), 20, 15);
}

// Specular curve in the four channels; refHires[i][c] for i = 1..nn_i.
void SpecularCurve(KernelModel& km, std::vector<ChannelRow>& refHires, Echo& echo) {
  OutFile out("ref.out");
  for (int i = 1; i <= km.nn_i; ++i) {
    const double alpha = GridAngle(km.alphai_min, km.alphai_max, km.nn_i, i);
    const double footprint = ILLU(km, alpha);
    // Both signs of the incident and outgoing polarisation are run. Each component becomes its
    // absolute value times the sign, so the signs in the file are not kept, and pol_in and pol_out
    // end with all components non-negative.
    for (int sIn = -1; sIn <= 1; sIn += 2) {
      for (int k = 1; k <= 3; ++k) km.pol_in[k] = sIn * std::fabs(km.pol_in[k]);
      const double p = std::sqrt(km.pol_in[1] * km.pol_in[1] + km.pol_in[2] * km.pol_in[2] +
                                 km.pol_in[3] * km.pol_in[3]);
      // Runs to nlay + 1 to include the substrate. spin_axis is the unit incident polarisation
      // times the sign of pol_proj.
      for (int j = 1; j <= km.nlay + 1; ++j) {
        const Vec3& m = km.mag_dir[j];
        // A zero polarisation vector projects on nothing and has no spin axis.
        km.pol_proj[j] =
            p != 0.0 ? (km.pol_in[2] * m[2] + km.pol_in[1] * m[1] + km.pol_in[3] * m[3]) / p : 0.0;
        for (int k = 1; k <= 3; ++k)
          km.spin_axis[j][k] = km.pol_proj[j] != 0.0
                                   ? (km.pol_in[k] / p) * km.pol_proj[j] / std::fabs(km.pol_proj[j])
                                   : 0.0;
      }
      for (int sOut = -1; sOut <= 1; sOut += 2) {
        for (int k = 1; k <= 3; ++k) km.pol_out[k] = sOut * std::fabs(km.pol_out[k]);
        double r = 0.0;
        if (alpha != 0.0) POL_REF(km, alpha, r);  // angle 0: nothing is reflected
        // kChannelIn and kChannelOut give each channel's sign pair, so only channels with this
        // pair take the value in row i.
        for (int c = 0; c < 4; ++c)
          if (kChannelIn[c] == sIn && kChannelOut[c] == sOut)
            refHires[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] =
                km.cal_ref * footprint * r;
      }
    }
    std::string line = AngleText(alpha);
    for (int c = 0; c < 4; ++c) {
      const double r = refHires[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)];
      // Each value is checked before the line is written, so ref.out ends with the last point
      // whose values were all finite.
      out.CheckFinite(r, AngleText(alpha));
      line += numtext::FortranF(r, 25, 20);
    }
    out.Line(line);
  }
  out.Close();
  echo.Text("high resolution ref calculated");
}

// File names of the four maps of a family in channel order.
std::array<std::string, 4> Family(const std::string& prefix) {
  std::array<std::string, 4> names;
  for (int c = 0; c < 4; ++c)
    names[static_cast<std::size_t>(c)] = prefix + kChannelName[c] + ".out";
  return names;
}

// The 16 map values of one point in file order: total, magxx, magyy, rough.
std::array<double, 16> FileOrder(const DiffusePoint& p) {
  // Value 4·t + c is term t (total, magxx, magyy, rough) of channel c, the same order as the files
  // from OpenFamilies.
  std::array<double, 16> v{};
  for (int c = 0; c < 4; ++c) {
    v[static_cast<std::size_t>(c)] = p.total[c];
    v[static_cast<std::size_t>(4 + c)] = p.magxx[c];
    v[static_cast<std::size_t>(8 + c)] = p.magyy[c];
    v[static_cast<std::size_t>(12 + c)] = p.rough[c];
  }
  return v;
}

// Value m of FileOrder without building the array.
inline double FileValue(const DiffusePoint& p, std::size_t m) {
  // Example: m = 9 gives magyy of channel 1, the same as FileOrder(p)[9].
  const std::size_t c = m % 4;
  switch (m / 4) {
    case 0:
      return p.total[c];
    case 1:
      return p.magxx[c];
    case 2:
      return p.magyy[c];
    default:
      return p.rough[c];
  }
}

std::vector<std::unique_ptr<OutFile>> OpenFamilies(const std::vector<std::string>& prefixes) {
  std::vector<std::unique_ptr<OutFile>> files;
  // Makes four files per prefix in channel order, so file k takes value k of FileOrder. All files
  // are created, and emptied, before any computing, and one that cannot be opened stops the run.
  for (const std::string& prefix : prefixes)
    for (const std::string& name : Family(prefix)) files.push_back(std::make_unique<OutFile>(name));
  return files;
}

std::vector<std::string> AngleTexts(double min, double max, int n, int step) {
  std::vector<std::string> texts;
  for (int k = 1; k <= n; k += step) texts.push_back(AngleText(GridAngle(min, max, n, k)));
  return texts;
}

void HighResolutionMaps(const KernelModel& km, std::vector<DiffusePoint>& hires, Echo& echo) {
  auto files = OpenFamilies({"diff_", "diff_magxx_", "diff_magyy_", "diff_rough_"});
  const auto anglesI = AngleTexts(km.alphai_min, km.alphai_max, km.nn_i, 1);
  const auto anglesF = AngleTexts(km.alphaf_min, km.alphaf_max, km.nn_f, 1);
  // done counts the points to write; after a stop it becomes the point count the stop carries, and
  // it is never negative.
  long done = static_cast<long>(km.nn_i) * km.nn_f;
  std::string stopMessage;
  try {
    DiffuseMap(km, DiffuseTerms::All, hires);
  } catch (const KernelStop& e) {
    // The files keep the lines of the points before the one that stopped.
    done = e.point() < 0 ? 0 : e.point();
    stopMessage = e.what();
  }
  // Points run with the incidence index fastest: point p is incidence p % nn_i and exit p / nn_i,
  // the layout ResolutionStage reads from hires.
  for (long p = 0; p < done; ++p) {
    const std::size_t f = static_cast<std::size_t>(p / km.nn_i);
    const std::size_t i = static_cast<std::size_t>(p % km.nn_i);
    const std::string angles = anglesI[i] + anglesF[f];
    const auto values = FileOrder(hires[static_cast<std::size_t>(p)]);
    for (std::size_t k = 0; k < 16; ++k) {
      files[k]->CheckFinite(values[k], angles);
      files[k]->Line(MapLine(angles, values[k]));
    }
  }
  // The stop is raised again only after the completed lines are written; the files are then left
  // to close through their destructors.
  if (!stopMessage.empty()) Stop(stopMessage);
  for (auto& file : files) file->Close();
  echo.Text("high resolution diff calculated");
}

// Holds indices at the grid edges, so a kernel reaching past the map repeats the edge value:
// Clamp(0, 100) = 1 and Clamp(105, 100) = 100.
inline int Clamp(int k, int n) { return k < 1 ? 1 : (k > n ? n : k); }

void ResolutionStage(const KernelModel& km, const std::vector<ChannelRow>& refHires,
                     const std::vector<DiffusePoint>& hires, Echo& echo) {
  const int nnI = km.nn_i, nnF = km.nn_f;
  const double sigI = km.reso_sigma_i, sigF = km.reso_sigma_f;
  // These are the same half-widths CheckResolution has already forced to at least 1, so the steps
  // below never divide by zero.
  const int ndIf = KernelHalfWidth(nnF, sigF, km.alphaf_min, km.alphaf_max, "nd_if", "alphaf");
  const int ndIi = KernelHalfWidth(nnI, sigI, km.alphai_min, km.alphai_max, "nd_ii", "alphai");
  echo.Int("nd_if=", ndIf);
  echo.Int("nd_ii=", ndIi);
  const int ndI = nnI / km.nrc_i;
  echo.Int("nn_i=", nnI);
  echo.Int("nrc_i=", km.nrc_i);
  echo.Int("nd_i=", ndI);
  const int ndF = nnF / km.nrc_f;
  echo.Int("nd_f=", ndF);
  // Angle width per kernel point: the 4 sigma half-width spread over its nd points.
  const double stepF = 4 * sigF / ndIf;
  const double stepI = 4 * sigI / ndIi;
  // Example: nn_i = 100 and nrc_i = 30 give nd_i = 3 and nii = (100 + 2) / 3 = 34 coarse points at
  // 1, 4, ..., 100. nii can exceed nrc_i, which is why it is checked again against max_alpha_reso.
  const int nii = (nnI + ndI - 1) / ndI;
  const int nff = (nnF + ndF - 1) / ndF;
  if (nii > max_alpha_reso || nff > max_alpha_reso) Stop("nii or nff > max_alpha_reso");

  // The Gaussians are unnormalised; the 1/(sqrt(2 pi) sigma) factors are applied after each sum.
  const auto gI = [&](double x) { return std::exp(-(x * x) / (2 * (sigI * sigI))); };
  const auto gF = [&](double x) { return std::exp(-(x * x) / (2 * (sigF * sigF))); };
  const auto angleI = [&](int k) { return GridAngle(km.alphai_min, km.alphai_max, nnI, k); };
  const auto angleF = [&](int j) { return GridAngle(km.alphaf_min, km.alphaf_max, nnF, j); };
  const auto coarseI = AngleTexts(km.alphai_min, km.alphai_max, nnI, ndI);
  const auto coarseF = AngleTexts(km.alphaf_min, km.alphaf_max, nnF, ndF);
  // Flat 0-based index of a coarse point, with incidence fastest.
  const auto index = [&](int cf, int ci) {
    return static_cast<std::size_t>((cf - 1) * nii + ci - 1);
  };

  // Specular term, integrated along the line of equal angles.
  std::vector<ChannelRow> refReso(static_cast<std::size_t>(nii) * nff);
  {
    auto files = OpenFamilies({"ref_reso_"});
    for (int cf = 1; cf <= nff; ++cf) {
      const int f = 1 + (cf - 1) * ndF;
      const double af = angleF(f);
      for (int ci = 1; ci <= nii; ++ci) {
        const int i = 1 + (ci - 1) * ndI;
        const double ai = angleI(i);
        ChannelRow& row = refReso[index(cf, ci)];
        for (int c = 0; c < 4; ++c) {
          double sum = 0.0;
          // Each term takes both Gaussians at the same angle a; dividing by 2 pi sigI sigF below
          // normalises the pair.
          for (int j = f - ndIf; j <= f + ndIf; ++j) {
            const double a = angleF(j);
            const double r =
                refHires[static_cast<std::size_t>(Clamp(j, nnF))][static_cast<std::size_t>(c)];
            sum = sum + gI(a - ai) * gF(a - af) * r * stepF;
          }
          // At incidence angle 0 there is no reflected intensity.
          row[static_cast<std::size_t>(c)] = ai != 0.0 ? sum / 2 / km.pi / sigI / sigF / ai : 0.0;
        }
        const std::string angles =
            coarseI[static_cast<std::size_t>(ci - 1)] + coarseF[static_cast<std::size_t>(cf - 1)];
        for (std::size_t c = 0; c < 4; ++c) {
          files[c]->CheckFinite(row[c], angles);
          files[c]->Line(MapLine(angles, row[c]));
        }
      }
    }
    for (auto& file : files) file->Close();
  }
  echo.Int("nff=", nff);
  echo.Int("nii=", nii);
  echo.Text("resolution-convoluted reflectivity map calculated");

  // Diffuse terms, folded with both Gaussians; one coarse exit row per task.
  std::vector<std::array<double, 16>> diffReso(static_cast<std::size_t>(nii) * nff);
  const double sqrt2pi = std::sqrt(2 * km.pi);
  // Memory that runs short for a row's weights stops the run after the loop
  // (an exception must not leave an OpenMP loop).
  std::atomic<bool> outOfMemory{false};
#pragma omp parallel for schedule(dynamic, 1) num_threads(KernelThreads())
  for (int cf = 1; cf <= nff; ++cf) {
    const int f = 1 + (cf - 1) * ndF;
    const double af = angleF(f);
    // The weights are held per row so that each thread has its own; wF depends only on the exit
    // row, and wI is refilled for each incidence point.
    std::vector<double> wF, wI;
    try {
      wF.resize(static_cast<std::size_t>(2 * ndIf + 1));
      wI.resize(static_cast<std::size_t>(2 * ndIi + 1));
    } catch (const std::bad_alloc&) {
      outOfMemory.store(true);
      // The row stays at the zeros the vector was made with, and the flag stops the run after the
      // loop.
      continue;
    }
    for (int j = f - ndIf; j <= f + ndIf; ++j)
      wF[static_cast<std::size_t>(j - f + ndIf)] = gF(angleF(j) - af);
    for (int ci = 1; ci <= nii; ++ci) {
      const int i = 1 + (ci - 1) * ndI;
      const double ai = angleI(i);
      for (int k = i - ndIi; k <= i + ndIi; ++k)
        wI[static_cast<std::size_t>(k - i + ndIi)] = gI(angleI(k) - ai);
      std::array<double, 16>& out = diffReso[index(cf, ci)];
      for (std::size_t m = 0; m < 16; ++m) {
        double s = 0.0;
        for (int j = f - ndIf; j <= f + ndIf; ++j) {
          // hires is laid out exit-major with the incidence index fastest, as HighResolutionMaps
          // filled it.
          const std::size_t row = static_cast<std::size_t>(Clamp(j, nnF) - 1) * nnI;
          double p = 0.0;
          for (int k = i - ndIi; k <= i + ndIi; ++k) {
            const DiffusePoint& h = hires[row + static_cast<std::size_t>(Clamp(k, nnI) - 1)];
            p = p + wI[static_cast<std::size_t>(k - i + ndIi)] * FileValue(h, m) * stepI;
          }
          // The inner incidence sum is normalised before it enters the outer exit sum, so each
          // fold is a unit-area Gaussian average.
          p = p / sqrt2pi / sigI;
          s = s + wF[static_cast<std::size_t>(j - f + ndIf)] * p * stepF;
        }
        out[m] = s / sqrt2pi / sigF;
      }
    }
  }
  if (outOfMemory.load()) Stop(kOutOfMemoryText);
  {
    auto files =
        OpenFamilies({"diff_reso_", "diff_reso_magxx_", "diff_reso_magyy_", "diff_reso_rough_"});
    for (int cf = 1; cf <= nff; ++cf)
      for (int ci = 1; ci <= nii; ++ci) {
        const std::string angles =
            coarseI[static_cast<std::size_t>(ci - 1)] + coarseF[static_cast<std::size_t>(cf - 1)];
        const auto& values = diffReso[index(cf, ci)];
        for (std::size_t m = 0; m < 16; ++m) {
          files[m]->CheckFinite(values[m], angles);
          files[m]->Line(MapLine(angles, values[m]));
        }
      }
    for (auto& file : files) file->Close();
  }
  echo.Text("resolution-convoluted diffuse maps calculated");

  // Sums, then the completion flag once they are complete.
  {
    auto files = OpenFamilies({"refdiff_reso_"});
    for (int cf = 1; cf <= nff; ++cf)
      for (int ci = 1; ci <= nii; ++ci) {
        const std::string angles =
            coarseI[static_cast<std::size_t>(ci - 1)] + coarseF[static_cast<std::size_t>(cf - 1)];
        const std::size_t p = index(cf, ci);
        for (std::size_t c = 0; c < 4; ++c) {
          // Values 0..3 of a folded point are the total diffuse term, so each line is specular
          // plus total diffuse for one channel.
          const double sum = refReso[p][c] + diffReso[p][c];
          files[c]->CheckFinite(sum, angles);
          files[c]->Line(MapLine(angles, sum));
        }
      }
    for (auto& file : files) file->Close();
  }
  // Written only after every map file has closed without error, so its presence marks a complete
  // run.
  OutFile handshake("handshake.txt");
  handshake.Line(" finished");
  handshake.Close();
}

}  // namespace

void ReadMultEnt(std::istream& in, KernelModel& km) {
  Echo echo;  // never opened: the echo goes nowhere
  MultEntReader reader(in);
  // Only parses and checks the input into km; no file is written.
  ReadInput(km, reader, echo);
}

int ZELM_MULT() {
  const auto start = std::chrono::steady_clock::now();
  Echo echo;
  try {
    auto km = std::make_unique<KernelModel>();
    SetKernelConstants(*km);
    std::ifstream in("mult.ent", std::ios::binary);
    // The echo opens before any check, so every stop below still reaches zelm_mult.read.
    echo.Open();
    // A stack size for OpenMP's threads that the run cannot use stops it
    // before any work, naming the setting and the size needed.
    if (const std::string problem = threadlimit::StackSettingProblem(); !problem.empty())
      Stop(problem);
    if (!in) Stop("cannot open mult.ent in the current folder");
    MultEntReader reader(in);
    ReadInput(*km, reader, echo);
    in.close();
    DEFINITIONS(*km, &echo);
    CAL_RHO(*km);

    // Index 0 is unused: rows run 1..nn_i, with nn_i <= max_alpha checked in ReadInput.
    std::vector<ChannelRow> refHires(static_cast<std::size_t>(max_alpha) + 1, ChannelRow{});
    SpecularCurve(*km, refHires, echo);
    std::vector<DiffusePoint> hires;
    HighResolutionMaps(*km, hires, echo);
    ResolutionStage(*km, refHires, hires, echo);

    echo.Text("resolution-convoluted reflectivity+diffuse map calculated");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    echo.Real("total running time [s]=", elapsed.count());
    echo.Close();
    return 0;
  } catch (const std::bad_alloc&) {
    echo.Line(kOutOfMemoryText);
    echo.Close();
    std::cerr << kOutOfMemoryText << std::endl;
    return 1;
  } catch (const std::exception& e) {
    echo.Line(e.what());
    echo.Close();
    std::cerr << e.what() << std::endl;
    return 1;
  }
}

}  // namespace zelm
