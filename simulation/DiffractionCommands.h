// The commands of the simulation window's tab "Surface diffraction" without
// the window: the four spin-channel maps of grazing-incidence diffraction over
// incident and exit angle ("CalcGID"), their recombination with the magnetic
// scattering of the diffracting layer (run again by a key in the boxes "Angle
// (B,Q)", "Form factor" and "Polarisation"), the curves over exit angle at one
// incident angle ("Calcul", "CalcGIDPol") and the critical angles of the
// layers ("Thetac").
//
// Angles are typed in degrees and used in radians; the lattice parameter is
// typed in nm. The maps and the recombined maps go to Spectres2D, the curves
// to Spectres1D; every command that stores something ends with the redraw of
// every graph window.
//
// Bad input is refused before any spectrum changes, with an EModelError whose
// text the window shows: "Layer does not exist!" for a layer index that names
// no layer of the stack (or a stack of fewer than two layers); a message
// naming the group of boxes for a step of 0, a count below 1 or not finite, or
// more than 1001 angles on an axis.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/MultiLayer.h"
#include "reflectivity/GIDSums.h"

class TCalculationHost;
class TExperimentalParameters;
class ISimulationWindow;
struct TSimulationObjects;

namespace simcmd {

// The text of a layer index that names no layer.
inline constexpr const char* kNoSuchLayerText = "Layer does not exist!";
// The most angles on one axis of the diffraction commands.
inline constexpr int kMaxGIDAngles = 1001;
// The magnetic scattering-length constant of the recombination (m per unit of
// potential over density).
inline constexpr double kGIDMagneticConstant = 4.171909380261102e-41;

// The controls of the tab, read when a command starts.
struct TGIDControls {
  double ThetainGIDmin = 0.01, thetaInGIDStep = 0.01, ThetaInGIDMax = 0.5;  // degrees
  double ThetafMin = 0.01, ThetafStep = 0.01, ThetafMax = 0.5;              // degrees
  double LatticeParameterBox = 0.578;                                       // nm
  int LayerIdxBox = 2;           // diffracting layer + 1 (1 = the substrate)
  bool ResolutionGID = true;     // "Resolution convolution"
  int GIDTermsGroup = 2;         // "TxT", "TxT+TxR", "All"
  double angleBQ = 0.0;          // degrees
  double FormFactorBox = 1.0;    // magnetic form factor
  double polarisationBox = 0.0;  // beam polarisation P
  double exceptlayers = 0.0;     // n_x, lattice planes
  int ThetaC_LayerIndex = 1;     // layer + 1 whose critical angle the box shows
};

// The controls of the tab that the commands write.
class IDiffractionTab {
 public:
  virtual ~IDiffractionTab() = default;
  // ProgressGID: its position and maximum (a maximum below 0 keeps it).
  virtual void SetProgress(int position, int maximum) = 0;
  // ThetacGIDbox shows a value (degrees) in its own format, or a text.
  virtual void SetThetacValue(double degrees) = 0;
  virtual void SetThetacText(const std::string& text) = 0;
  // GIDthetaCbox: its lines replaced.
  virtual void SetCriticalAngleLines(const std::vector<std::string>& lines) = 0;
};

// A tab without a display, for tests: records what it was shown.
class TRecordingDiffractionTab : public IDiffractionTab {
 public:
  std::vector<int> Positions;
  int Maximum = 0;
  std::vector<double> ThetacValues;
  std::string ThetacText;
  std::vector<std::string> Lines;
  bool LinesSet = false;
  void SetProgress(int position, int maximum) override {
    Positions.push_back(position);
    if (maximum >= 0) Maximum = maximum;
  }
  void SetThetacValue(double degrees) override { ThetacValues.push_back(degrees); }
  void SetThetacText(const std::string& text) override { ThetacText = text; }
  void SetCriticalAngleLines(const std::vector<std::string>& lines) override {
    Lines = lines;
    LinesSet = true;
  }
};

// ---------------------------------------------------------------- the maps

// One axis of angles: n = Round((max - min) / step) + 1 (halves to even) from
// the three boxes in degrees, angle k = min + k step in radians.
struct TGIDAxis {
  double Min = 0.0, Step = 0.0;  // rad
  int Count = 0;
  double Angle(int k) const { return Min + k * Step; }
};
// Refuses a step of 0, a count below 1 or not finite, and more than
// kMaxGIDAngles angles, naming `group` ("Theta in", "Theta out").
TGIDAxis MakeGIDAxis(double minDeg, double stepDeg, double maxDeg, const std::string& group);

// Everything the maps are computed from: the waves of both spin states at
// every angle (LayerAmplitudes at +Qz), the diffracting layer, the terms, the
// lattice parameter and the resolution settings.
struct TGIDMapInput {
  TMultiLayer Model;  // LayerCount and Thickness are read
  int L = 0;
  int Terms = 2;
  double a = 0.0;  // m
  TGIDAxis In, Out;
  std::vector<TLayerWaves> InUp, InDown, OutUp, OutDown;  // one per angle
  bool Resolution = false;
  double Lambda = 0.0, DeltaTheta = 0.0, DeltaLambda = 0.0, QzWidthMultiplier = 0.0;
};

// Checks the layer index and the axes, then computes the waves of every
// angle. `c` gives the boxes; lambda, the spreads and the multiplier come from
// `p`.
TGIDMapInput PrepareGIDMaps(const TGIDControls& c, const TMultiLayer& model,
                            const TExperimentalParameters& p);

// The four maps, nIn x nOut each, point (i, f) at i * nOut + f: I++ ("StUPUP"),
// I-- ("StDODO"), I+- (incident up, exit down: "StDOUP") and I-+ ("StUPDO").
// RowsDone counts the incident angles computed before a STOP.
struct TGIDMaps {
  int nIn = 0, nOut = 0, RowsDone = 0;
  std::vector<double> UpUp, DownDown, UpDown, DownUp;
};

// The maps. Each pair of angles' intensities is computed once (the exit
// angles spread over the cores) and reused by every resolution window that
// holds it; the results are those of GIDMapsTranscription bit for bit,
// whatever the number of threads. Before each incident angle `row` (when set)
// is told its index; after it, the host's events are pumped (when a host is
// given) and a STOP request ends the maps there, the later rows staying 0.
//
// The resolution average at (i, f) weighs the pair sums of a window of
// +-Round(s / d x QzWidthMultiplier) angles on each axis by Gaussians in
// g = 2 Re k of the ambient up wave, with s the spread of Qz / 2 and d the g
// step at the angle. An axis with one angle, a g step of 0 or a spread of 0
// (or not a number) averages nothing: its window holds the angle alone with
// weight 1. A window of one point on both axes gives the pair sums of the
// point itself.
TGIDMaps ComputeGIDMaps(const TGIDMapInput& in, TCalculationHost* host,
                        const std::function<void(int)>& row = {});
// The same maps computed point by point with GIDLayerPairSums for every point
// of every window, on one thread, without events: the reference the fast maps
// are checked against.
TGIDMaps GIDMapsTranscription(const TGIDMapInput& in);

// GenerateGIDSpectres: the settings and the model read from the window, the
// four maps computed (events pumped and ProgressGID stepped once per incident
// angle; the host's FitStopRequested cleared first) and stored in Spectres2D,
// nIn x nOut x 1, TypeX and TypeY "deg", X and Y the angles in degrees. After
// a STOP the later rows keep the X, Y and value 0 of new points. Before that
// the model must give what "Calculate Reflectivity" gives without a refusal
// (RequireCalculableModel, in the polarised mode), and every value of the maps
// must be finite: otherwise an EModelError "No finite diffraction intensity
// at n of m points of "StUPUP" (the first at Theta in .., Theta out ..):
// <cause>. Nothing was stored." names the first point and its cause (the
// lattice sum of two films with equal wave vectors and different thicknesses,
// whose value is infinite; the term of a pair of films beyond the range of
// numbers), and nothing is stored.
void GenerateGIDSpectres(ISimulationWindow& w, TSimulationObjects& o, const TGIDControls& c,
                         IDiffractionTab& tab);

// The recombination of the four maps with the magnetic scattering length p of
// the diffracting layer, its b, the angle (B,Q), the form factor F and the
// polarisation P, into "SUPUP", "SUPDO", "SUP", "SDODO", "SDOUP", "SDO",
// "SqUP", "SqDO", "Sq" of Spectres2D. A missing source makes its step do
// nothing. No redraw. The maps are recombined aside: a value that is not
// finite is refused as GenerateGIDSpectres refuses one (naming the source map
// or the boxes as its cause) and the stored maps stay as they were.
void RecombineGIDMaps(const TGIDControls& c, const TMultiLayer& model);

// "CalcGID": GenerateGIDSpectres, the recombination, ProgressGID at 0, redraw.
// The thirteen maps are checked before any of them is stored. A table
// without layers gives "The layer model holds no layer."
void CalculTresselButtonClick(ISimulationWindow& w, TSimulationObjects& o, const TGIDControls& c,
                              IDiffractionTab& tab);

// The key handlers of "Angle (B,Q)", "Form factor" and "Polarisation": the
// settings read when maps exist, the model read, the recombination, a redraw.
// A layer index that names no layer only redraws.
void UpdateGIDSetup(ISimulationWindow& w, TSimulationObjects& o, const TGIDControls& c);

// "Stop CalcGID": the STOP request, ProgressGID at 0.
void StopGIDCalcClick(TCalculationHost& host, IDiffractionTab& tab);

// ---------------------------------------------------------------- the curves

// "Calcul": "ScattDepth" (nm), "SpQ", "lSB" (nm), "SqBis" and "Qr" (nm-1) over
// X = theta_f / theta_c of the top film, at the incident angle ThetainGIDmin.
void CalculGIDClick(ISimulationWindow& w, TSimulationObjects& o, const TGIDControls& c,
                    IDiffractionTab& tab);
// "CalcGIDPol": the rod intensities "SqNP", "SqUP", "SqDO" of the three
// channels over the same X.
void CalcGIDPolClick(ISimulationWindow& w, TSimulationObjects& o, const TGIDControls& c,
                     IDiffractionTab& tab);

// "Thetac": the critical angle of layer ThetaC_LayerIndex - 1 and its
// magnetic difference into ThetacGIDbox ("0.21 (0.013)"; index 0 leaves the
// box), and one line per layer from the substrate to the top film ("1. 0.21
// (0.00)"). An index above the stack still rebuilds the list, then is refused.
void ThetaCLabelClick(ISimulationWindow& w, TSimulationObjects& o, const TGIDControls& c,
                      IDiffractionTab& tab);

}  // namespace simcmd
