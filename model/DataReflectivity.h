// TDataReflectivity: one set of reflectivity curves on one abscissa, measured
// or calculated: the abscissa, the angle and Qz of every point, the Qz
// resolution of every point, the grids of the two fast resolution modes, and
// per polarisation channel the reflectivity, transmission and error vectors.
// Also the readers and writers of the curve files and of the clipboard text.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class TExperimentalParameters;

class TDataReflectivity {
 public:
  static constexpr int kMaxQzGrids = 99;
  static constexpr int kMaxFastPoints = 5000;
  static constexpr int kMaxFastBins = 50000;
  static constexpr int kMaxFilePoints = 5000;
  static constexpr int kMaxClipboardRows = 5000;
  static constexpr int kMaxHalduLines = 1000;

  std::string Comment;
  // The name of the file the curves were loaded from as a data set of the
  // multiple-data-set fit, for its messages; "" otherwise.
  std::string FileName;
  std::string Particles;
  bool TimeOfFlight = false;
  std::string Polarisation;
  bool HasErrorBars = false;
  std::string DistributionMode;
  std::string ConvolutionCalculation;  // "full", "QzGaussian", otherwise "QzFast"
  std::string AbscissaUnits;           // "deg" or "nm-1"
  std::vector<double> Theta;           // rad
  std::vector<double> Qz;              // m-1
  std::vector<double> DQz;             // m-1, standard deviation of the Qz resolution
  int32_t NrPointsInDQz = 0;
  double QzWidthMultiplier = 0.0;
  std::vector<double> Abscissa;  // abscissa units
  std::vector<double> LambdaValues, LambdaWeights, ThetaValues, ThetaWeights;
  // The shifted Qz grids of the "QzGaussian" folding (the first
  // QzWeights.size() are in use), each as long as Qz, and their weights.
  std::array<std::vector<double>, kMaxQzGrids> QzGrids;
  std::vector<double> QzWeights;
  // The coarse grid of the "QzFast" folding and, per bin of 0.001 nm-1 from
  // its smallest value, the grid points at or below and above the bin. Empty
  // when there is no fast grid: then the folding is another one (the
  // preparations build the grid only for "QzFast"), or both resolution
  // spreads are 0 (perfect resolution, each point is computed at its own Qz),
  // or the grid could not be built, and FastGridProblem says why.
  std::vector<double> FastQz;
  std::vector<int32_t> FastIndex;
  std::vector<int32_t> FastIndex2;
  std::string FastGridProblem;
  // The settings a fast grid is built from besides the points and their
  // resolution widths.
  struct TFastGridSettings {
    double CentralLambda = 0.0, DeltaLambda = 0.0, DeltaTheta = 0.0, IncidenceAngle = 0.0;
    int32_t NrPointsInDQz = 0, NrLambdaPoints = 0, NrThetaPoints = 0;
    double QzWidthMultiplier = 0.0, ThetaWidthMultiplier = 0.0, LambdaWidthMultiplier = 0.0;
  };
  // Set while the grid is missing because the last preparation skipped it
  // (a folding other than "QzFast"): the settings of that preparation.
  std::optional<TFastGridSettings> SkippedFastGrid;
  // Channels.
  std::vector<double> R, Rup, Rdo, T, Tup, Tdo, DR, DRup, DRdo, Ruu, Rdd, Rdu, Rud, Tuu, Tdd, Tdu,
      Tud, DRuu, DRdd, DRud, DRdu;
  // Complex reflection and transmission amplitudes (the phase calculation).
  std::vector<std::complex<double>> AmplitudeR, AmplitudeT;

  // The reflectivity channels as flags of HeldChannels.
  enum TChannelFlag : uint32_t {
    kChannelR = 1,
    kChannelRup = 2,
    kChannelRdo = 4,
    kChannelRuu = 8,
    kChannelRdd = 16,
    kChannelRud = 32,
    kChannelRdu = 64,
  };
  static constexpr uint32_t kEveryChannel = 127;
  // The reflectivity channels whose values belong to these curves: those the
  // file, ".00" file or paste that filled them holds, or those the last
  // calculation made. The readers size every channel to the point count (the
  // channels of other modes hold zeros) and a calculation leaves the channels
  // of other modes as an earlier one left them, so a channel's length does not
  // say whether it holds values. Curves that no reader or calculation filled
  // (built value by value) hold every channel of the length of their abscissa.
  uint32_t HeldChannels = kEveryChannel;
  // The flag of a channel name ("R", "Rup", "Rdo", "Ruu", "Rdd", "Rud",
  // "Rdu"); 0 for another name.
  static uint32_t ChannelFlag(const std::string& name);
  // The channels a file or a calculation of the mode fills ("with spin-flip"
  // fills Rud and Rdu alike); 0 for another word.
  static uint32_t ModeChannels(const std::string& mode);
  // The values the channel `name` holds for these curves: its length when the
  // channel is held, 0 when it is not (or the name is none).
  std::size_t HeldValues(const std::string& name) const;

  // Copies the settings of p, builds the scan grid, the resolution grids and
  // the fast grid. An invalid resolution setting raises ERangeError and leaves
  // the curves as they were.
  void PrepareOnScanRange(const TExperimentalParameters& p);
  // The same on the abscissae already held.
  void PrepareOnDataAbscissae(const TExperimentalParameters& p);

  // Floor((max - min) / step) + 1 points (quotient in extended precision), the
  // abscissa a running sum from min. A step of 0 or a count below 1 gives no
  // points.
  void BuildScanGrid(const TExperimentalParameters& p);
  // Theta and Qz from Abscissa by the abscissa unit.
  void ConvertAbscissae(const TExperimentalParameters& p);
  void BuildResolutionGrids(const TExperimentalParameters& p);
  void BuildQzGaussianGrids(const TExperimentalParameters& p);
  void BuildQzGaussianGridsToF(const TExperimentalParameters& p);
  // Builds the fast grid for p whatever the folding.
  void PrepareQzFastGrid(const TExperimentalParameters& p);
  // Builds the fast grid the last preparation skipped, from that
  // preparation's settings: the grid the curves would have had in "QzFast".
  // Nothing when it was not skipped.
  void BuildSkippedFastGrid();
  void BuildQzFastGrid(const TExperimentalParameters& p);
  void BuildQzFastGridToF(const TExperimentalParameters& p);

  // Multiplies every reflectivity and transmission vector (not the errors).
  void ScaleCurves(double factor);
  // Keeps every point whose abscissa lies in [min, max], whatever the order of
  // the abscissae, in the order held; with none within, the nearest point
  // above min. A minimum beyond the largest abscissa raises ERangeError
  // ("Indx > Length-1") and changes nothing.
  void RestrictToRange(double min, double max);
  // Copies everything, the resolution grids included.
  void CopyFrom(const TDataReflectivity& source);

  // Curve files: "#" header lines (Comment, Particles, Polarisation,
  // Abscisses, TimeOfFlight), then one point per line, fields separated by
  // tabs or commas (a line with neither: by runs of blanks). Header values
  // outside their lists show a message and are ignored. Without a mode or unit
  // in the header the curves take those of p (the window's), or keep theirs
  // when p holds none. Errors
  // (missing or gzip file, no point, a line with fewer columns than the mode
  // needs, a header-less column count that fits two modes, too many numbers
  // or points) raise EModelError / ERangeError naming the file and line and
  // leave the curves and p as they were.
  void LoadDataFile(TExperimentalParameters& p, const std::filesystem::path& file);
  void SaveDataFile(const std::filesystem::path& file) const;
  // A ".00" file of the HALDU reflectometer: a first line that is ignored, then
  // lines of x, R, dR, stored last line first, abscissa 20 x in nm-1. The
  // curves have error bars.
  void LoadHalduFile(const TExperimentalParameters& p, const std::filesystem::path& file);
  // Stores the non-polarised curve as the 1D spectrum "Rexp".
  void StoreMeasuredAsSpectrum() const;
  // Reads tab-separated rows (CR LF or LF) of the clipboard text: the abscissa
  // and the channels of the curves' polarisation mode, with or without error
  // columns. The curves have error bars when the last row has error columns;
  // otherwise every error is 0 and the fit's weighting becomes "linear".
  void PasteFromClipboard(TExperimentalParameters& p, const std::string& text);
  // The text the copy command puts on the clipboard: per point the abscissa and
  // the reflectivity channels of the mode, "%11.9f"-style fields separated by
  // tabs, rows ending in CR LF.
  std::string CopyCurvesToClipboard() const;
};
