// TMultiLayer: the layer stack of one model, read from a layer table and held
// in SI units, with the optical potentials the calculations read, the fit marks
// of every layer parameter and the expanded stack of a repeated block.
//
// Layers are numbered from 0 in the order of the table rows marked "Y": layer 0
// is the substrate, the last layer the medium the beam comes from. Sigma of
// layer j is the roughness of the interface between layer j and the layer
// above it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CellTable;
class TExperimentalParameters;
class TProfiles;

// The per-layer quantities, one element per layer.
struct TLayerVectors {
  static constexpr int kCount = 19;

  std::vector<double> Thickness;            // m
  std::vector<double> Density;              // atoms per m3
  std::vector<double> B;                    // neutron scattering length, m
  std::vector<double> Bi;                   // its imaginary part, m
  std::vector<double> F;                    // x-ray scattering factor, electrons
  std::vector<double> Fi;                   // its imaginary part, electrons
  std::vector<double> Magnetisation;        // mu0 M, T
  std::vector<double> Theta;                // polar angle of the magnetisation from the normal, rad
  std::vector<double> Phi;                  // in-plane azimuth of the magnetisation, rad
  std::vector<double> Sigma;                // roughness of the interface on top of the layer, m
  std::vector<double> Xsi;                  // lateral correlation length, m
  std::vector<double> Hurst;                // the table's "h", as typed
  std::vector<double> TotalInduction;       // T
  std::vector<double> TotalInductionTheta;  // rad
  std::vector<double> TotalInductionPhi;    // rad
  std::vector<double> PotentialRe;          // J
  std::vector<double> PotentialIm;          // J
  std::vector<double> PotentialUp;          // J
  std::vector<double> PotentialDown;        // J

  // The 19 vectors in declared order.
  std::array<std::vector<double>*, kCount> All();
  std::array<const std::vector<double>*, kCount> All() const;
  // Sizes every vector to n, keeping the leading elements.
  void Resize(std::size_t n);
  // Copies every quantity of layer `from` of src into layer `to` of this.
  void CopyLayer(const TLayerVectors& src, std::size_t from, std::size_t to);
};

// Parameter kinds: the first index of FitLock, FitStep and FitLetter.
enum TParameterKind : int {
  kKindThickness = 0,
  kKindDensity = 1,
  kKindB = 2,
  kKindBi = 3,
  kKindF = 4,
  kKindFi = 5,
  kKindM = 6,
  kKindTheta = 7,
  kKindPhi = 8,
  kKindSigma = 9,
  kKindRepetition = 10,  // FitLock only: 0 = in the repeated block, -1 = not
};

class TMultiLayer : public TLayerVectors {
 public:
  static constexpr int kMaxLayers = 1000;  // table rows 1 to 999 can be layers

  TMultiLayer();

  uint32_t LayerCount = 0;
  int32_t FreeParameterCount = 0;
  std::vector<std::string> Description;  // 1000 texts
  // [kind][layer]: 0 free, -1 fixed.
  std::array<std::vector<int32_t>, 11> FitLock;
  // [kind][layer]: step of a free parameter in SI units; 0 when fixed.
  std::array<std::vector<double>, 11> FitStep;
  // [kind][layer]: 'Y', a link letter 'A'..'F', 'L' (local to a data set), or '0'.
  std::array<std::vector<char>, 10> FitLetter;
  bool RepetitionActive = false;
  TLayerVectors Expanded;
  // The layer of this model and the repetition (from 1; 0 outside the
  // repeated block) that each layer of Expanded comes from.
  struct TExpandedSource {
    std::size_t layer = 0;
    long repetition = 0;
  };
  std::vector<TExpandedSource> ExpandedSource;
  std::vector<int32_t> GridRow;        // table row of each layer
  std::vector<uint8_t> ProfileNumber;  // 0 none, 1..3 a profile slot
  bool HasProfiles = false;

  // Copies everything from source (counts, descriptions, marks, all vectors).
  void CopyFrom(const TMultiLayer& source);

  // Reads the layer table (rows 1 to 999, "Y" in column 1 marks a layer) with
  // the particles, polarisation, wavelength, field, fit step, repetition count
  // and depth functions of p; colours the table's rows as it goes. A cell that
  // cannot be read raises ECellConversion, a profile number outside 0..255
  // ERangeError; the model then keeps what it held before the read.
  void ReadFromGrid(CellTable& grid, const TExperimentalParameters& p);

  // Recomputes the potentials of layers 0 to LayerCount - 2 from density,
  // scattering lengths or factors and Magnetisation (in every polarisation
  // mode); the last layer keeps its potentials.
  void UpdatePotentials(const TExperimentalParameters& p);

  // Rebuilds Expanded: the first block of layers marked as repeated is emitted
  // NrOfMultilayers times with the depth functions of p applied; later marked
  // layers are left out. Raises the parser's error for an expression that does
  // not compile and ERangeError beyond 999 expanded layers; Expanded is then
  // unchanged.
  void ExpandRepetitions(const TExperimentalParameters& p);

  // The smoothness penalty of the "smooth" profiles (see TProfiles).
  double CalculateSmoothnessPenalty(const TProfiles& profiles) const;
};

// Gives `value` (SI units) to the parameter `name` ("z", "rho_n", "rho_x", "b",
// "bi", "M", "theta", "phi", "f", "fi", "sigma") of every layer whose fit
// letter for that parameter equals `letter` ('A' to 'F'; other letters do
// nothing), and recomputes the potentials that depend on it.
void PropagateLinkedParameter(TMultiLayer& multilayer, const std::string& letter,
                              const std::string& name, double value);
