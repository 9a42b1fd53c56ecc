// TExperimentalParameters: every setting of one reflectivity calculation or
// fit (particles, polarisation mode, wavelength and angle resolution, scan,
// field, repeated multilayer, fit and diffuse settings) with the wavelength and
// angle distributions built from them. Inside the object everything is in SI
// units (m, rad, T); the parameter sheet and the window convert.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CellTable;

// The values of the boxes of the simulation window that travel in the ZELM
// rows of the parameter sheet, in the units the window shows. The window fills
// this from its boxes before writing the sheet and sets its boxes from it after
// reading one.
struct TZelmSheetValues {
  std::string BaseNameBox;
  int NptsBox = 0;
  double Slit1box = 0.0;
  double Slit2box = 0.0;
  double D1box = 0.0;
  double D2box = 0.0;
  double SampleLengthBox = 0.0;
  double ScalingFactorBox = 0.0;
  double CalDiff = 0.0;
  double BackgroundBox = 0.0;
  double PolarizerEffBox = 0.0;
  double AnalyzerEffBox = 0.0;
  double Flipper1EffBox = 0.0;
  double Flipper2EffBox = 0.0;
  double ainminbox = 0.0;
  double ainmaxbox = 0.0;
  double aoutminbox = 0.0;
  double aoutmaxbox = 0.0;
  int ANrPtsBox = 0;
  double AresoBox = 0.0;
  double Roughness = 0.0;
  double LateralCorrelation = 0.0;
  double ReplicationFactor = 0.0;
  double DomainsSize = 0.0;
  double delta_Phi = 0.0;
  double ReplicationFactorMag = 0.0;
};

class TExperimentalParameters {
 public:
  std::string DataComment;
  std::string Comment;
  std::string AbscissaUnits;  // "deg" or "nm-1"
  std::string Polarisation;  // "non polarised", "polarised", "with spin-flip", "with SF high field"
  bool TimeOfFlight = false;
  double CentralLambda = 0.0;    // m
  double DeltaLambda = 0.0;      // m; the Gaussian standard deviation is half of it
  double IncidenceAngle = 0.0;   // rad, fixed angle of time-of-flight data
  double DeltaTheta = 0.0;       // rad; the Gaussian standard deviation is half of it
  std::string DistributionMode;  // "gaussian", "full theta", "full lambda", "full theta & lambda"
  std::string ConvolutionCalculation;  // "full", "QzGaussian" or "QzFast"
  int32_t NrPointsInDQz = 0;
  int32_t NrLambdaPoints = 0;
  int32_t NrThetaPoints = 0;
  double QzWidthMultiplier = 0.0;
  double ThetaWidthMultiplier = 0.0;
  double LambdaWidthMultiplier = 0.0;
  double FwhmFraction = 0.0;
  std::string Particles;  // "neutrons" or "xrays"
  double BeamWidth = 0.0;
  double ScanRangeMin = 0.0;  // abscissa units
  double ScanRangeStep = 0.0;
  double ScanRangeMax = 0.0;
  double FieldMagnitude = 0.0;  // T
  double FieldTheta = 0.0;      // rad, from the surface normal
  double FieldPhi = 0.0;        // rad, in-plane azimuth
  int32_t NrOfMultilayers = 0;
  std::string ThicknessFunction;
  std::string RoughnessFunction;
  std::string MagnetizationFunction;
  std::string PhiFunction;
  bool UseThicknessFunction = false;
  bool UseRoughnessFunction = false;
  bool UseMagnetizationFunction = false;
  bool UsePhiFunction = false;
  double Normalisation = 0.0;
  double NormalisationStep = 0.0;
  bool FitNormalisation = false;
  int32_t NrIterations = 0;
  int32_t Randomness = 0;  // percent
  std::string Weighting;   // "linear", "log" or "log²"
  double FitStep = 0.0;    // percent
  double AbscissaMin = 0.0;
  double AbscissaMax = 0.0;
  std::string DiffuseScanType;
  double ThetaDiffMin = 0.0;
  double ThetaDiffMax = 0.0;
  double ThetaDiffStep = 0.0;
  double TwoThetaDiffMin = 0.0;
  double TwoThetaDiffMax = 0.0;
  double TwoThetaDiffStep = 0.0;
  bool AutoRangeDiff = false;
  std::string AbscissaDiff;
  std::string FormalismDiff;
  std::vector<double> LambdaValues;  // m
  std::vector<double> LambdaWeights;
  std::vector<double> ThetaValues;  // rad, offsets added to each point's angle
  std::vector<double> ThetaWeights;

  // Rebuilds the four distribution vectors by DistributionMode from the
  // Gaussian settings and from the lambda table (nm, weight) and the theta
  // table (degrees, weight): rows 1 to 99 whose column 0 is not 0. A mode word
  // other than the four leaves the vectors unchanged. A Gaussian of an even or
  // non-positive point count raises ERangeError ("Indx > Length-1") and changes
  // nothing; a spread of 0 puts all weight on the centre point.
  void BuildDistributions(const CellTable& lambdaGrid, const CellTable& thetaGrid);

  // The parameter sheet (keyword in column 0, value in column 1, float format
  // of the table): writes the values into the rows whose keyword is known.
  void WriteToSheet(CellTable& sheet, const TZelmSheetValues& zelm) const;
  // Reads the rows back, then rebuilds the distributions. A cell that cannot be
  // read raises the table's ECellConversion; the parameters and the box values
  // then keep what they held before the read.
  void ReadFromSheet(CellTable& sheet, const CellTable& lambdaGrid, const CellTable& thetaGrid,
                     TZelmSheetValues& zelm);
};

// One Gaussian distribution of n points (odd, at least 1) around centre with
// the spread delta (standard deviation delta / 2), spanning plus or minus the
// multiplier times the half width at half maximum; `offset` is added to every
// value but does not enter the weights. Weights normalised to sum 1.
void BuildGaussianDistribution(int n, double delta, double multiplier, double centre, double offset,
                               std::vector<double>& values, std::vector<double>& weights);
