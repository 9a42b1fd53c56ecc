// The experiment the fit and stability benchmarks share: unpolarised neutrons
// at 0.5 nm with Gaussian wavelength and angle spreads folded in Qz, and the
// "log" weighting.
#pragma once

#include "model/ExperimentalParameters.h"
#include "platform/CellTable.h"

inline TExperimentalParameters NeutronScanSettings() {
  constexpr double kPi = 3.14159265358979323846;
  TExperimentalParameters p;
  p.AbscissaUnits = "deg";
  p.Polarisation = "non polarised";
  p.Particles = "neutrons";
  p.ConvolutionCalculation = "QzGaussian";
  p.DistributionMode = "gaussian";
  p.CentralLambda = 0.5e-9;
  p.DeltaLambda = 0.025e-9;
  p.DeltaTheta = 0.01 * kPi / 180;
  p.NrLambdaPoints = 11;
  p.NrThetaPoints = 11;
  p.LambdaWidthMultiplier = 2;
  p.ThetaWidthMultiplier = 2;
  p.NrPointsInDQz = 11;
  p.QzWidthMultiplier = 2;
  p.Weighting = "log";
  p.Normalisation = 1;
  const CellTable none(3, 100);
  p.BuildDistributions(none, none);
  return p;
}
