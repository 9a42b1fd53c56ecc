// The polydomain fits: two layer models that reflect side by side without
// interference, weighted by the two fractions, fitted together by crawling.
// FitCrawlingPolydomains adds the two reflectivities of "non polarised" data
// before comparing; FitCrawlingPolydomainsSpinFlip adds the weighted costs of
// the two models for "with spin-flip" data.
#pragma once

#include <vector>

#include "fitting/FitHost.h"
#include "model/DataReflectivity.h"
#include "model/MultiLayer.h"

class TExperimentalParameters;
class TProfiles;

// The state of one running polydomain fit.
struct TPolydomainFit {
  TPolydomainFit(TFitHost& host, TExperimentalParameters& parameters, TMultiLayer& model1,
                 TMultiLayer& model2, const TProfiles& profiles, TDataReflectivity& fitRangeCurves,
                 TDataReflectivity& curves1, TDataReflectivity& curves2)
      : Host(host),
        Parameters(parameters),
        Model1(model1),
        Model2(model2),
        Profiles(profiles),
        FitRangeCurves(fitRangeCurves),
        Curves1(curves1),
        Curves2(curves2) {}

  TFitHost& Host;
  TExperimentalParameters& Parameters;
  TMultiLayer& Model1;
  TMultiLayer& Model2;
  const TProfiles& Profiles;
  TDataReflectivity& FitRangeCurves;
  TDataReflectivity& Curves1;
  TDataReflectivity& Curves2;
  int R = 0;
  int FitOption = 0;
  double f1 = 0.5;
  double f2 = 0.5;
  double BestCost = 0.0;
  std::vector<double> Sum;  // the summed reflectivity of the non-polarised cost

  // t = 1 or 2: recalculates that model (scaled by the normalisation and its
  // fraction); any other t recalculates nothing. Compares the summed R.
  double PolydomainCost(int t);
  // t = 1 recalculates model 1, any other t model 2 (scaled by the
  // normalisation alone); the fraction-weighted costs of the channels of the
  // fit option plus the smoothness penalties of profiled models.
  double PolydomainSpinFlipCost(int t);
  // Calculates model t into its curves scaled by the normalisation and its
  // fraction.
  void CalculateScaled(int t);
};

// The fractions f1 = F1 / (F1 + F2) and f2 = F2 / (F1 + F2). A sum of 0 or a
// fraction that is not a finite number raises EModelError.
void PolydomainFractions(double F1, double F2, double& f1, double& f2);

// Both fits: R the randomness (0 to 99), the settings give the iteration
// count, the fractions and (spin-flip fit) the fit option. Both curves are
// prepared on the fitting-range abscissae before the call. On return both
// models hold the fit's values and the host's two layer tables show them; the
// curves hold the last trial's calculation.
void FitCrawlingPolydomains(TFitHost& host, const TFitSettings& settings, int R,
                            TExperimentalParameters& parameters, TMultiLayer& model1,
                            TMultiLayer& model2, const TProfiles& profiles,
                            TDataReflectivity& fitRangeCurves, TDataReflectivity& curves1,
                            TDataReflectivity& curves2);
void FitCrawlingPolydomainsSpinFlip(TFitHost& host, const TFitSettings& settings, int R,
                                    TExperimentalParameters& parameters, TMultiLayer& model1,
                                    TMultiLayer& model2, const TProfiles& profiles,
                                    TDataReflectivity& fitRangeCurves, TDataReflectivity& curves1,
                                    TDataReflectivity& curves2);

// One pass over every free parameter of one model (t = 1 or 2), each tried
// with probability (100 - R) / 100: both steps are always computed.
void CrawlParameterPolydomains(TPolydomainFit& fit, TMultiLayer& model, int t);
void CrawlParameterPolydomainsSpinFlip(TPolydomainFit& fit, TMultiLayer& model, int t);
