// The crawling fit: a randomised coordinate search that moves every free layer
// parameter (and the normalisation) one step down or up at a time and keeps a
// move only when it lowers the crawling cost.
#pragma once

#include <string>

#include "fitting/FitHost.h"
#include "model/DataReflectivity.h"
#include "model/MultiLayer.h"

class TExperimentalParameters;
class TProfiles;

// The state of one running crawling fit.
struct TCrawlingFit {
  TCrawlingFit(TFitHost& host, TExperimentalParameters& parameters, TMultiLayer& model,
               const TProfiles& profiles, TDataReflectivity& fitRangeCurves,
               TDataReflectivity& calculatedCurves)
      : Host(host),
        Parameters(parameters),
        Model(model),
        Profiles(profiles),
        FitRangeCurves(fitRangeCurves),
        CalculatedCurves(calculatedCurves) {}

  TFitHost& Host;
  TExperimentalParameters& Parameters;
  TMultiLayer& Model;
  const TProfiles& Profiles;
  TDataReflectivity& FitRangeCurves;
  TDataReflectivity& CalculatedCurves;
  TMultiLayer WorkingModel;
  TDataReflectivity WorkingCurves;
  int FitOption = 0;
  double BestCost = 0.0;

  double Cost();
};

// Runs the crawling fit at randomness R (percent, 0 to 99): settings give the
// iteration count N and the fit option K. Before the call the fitting-range
// curves and the calculated curves are prepared on the same abscissae. On
// return the model holds the best parameters found (the normalisation of the
// parameters too) and the host's first layer table shows them; the calculated
// curves hold the last trial's calculation. A model with nothing to move ends
// at once with a status text.
void FitCrawling(TFitHost& host, const TFitSettings& settings, int R,
                 TExperimentalParameters& parameters, TMultiLayer& model, const TProfiles& profiles,
                 TDataReflectivity& fitRangeCurves, TDataReflectivity& calculatedCurves);

// One trial of one parameter ("norm", "z", "rhoN", "b", "bi", "rhoX", "f",
// "fi", "sigma", "M", "phi", "theta") of layer i: the value minus its step,
// then plus its step, is kept when its cost is strictly lower than the best
// cost; otherwise the old value returns. Other names change nothing.
void CrawlParameter(TCrawlingFit& fit, const std::string& name, int i);

// Re-applies every "cos" profile over the parameter `name` whose first or last
// sublayer is layer i.
void ReapplyProfiles(TMultiLayer& model, const TProfiles& profiles, const std::string& name, int i);

// The total induction of layer i from its magnetisation and the applied field.
void RecomputeTotalInduction(TMultiLayer& model, const TExperimentalParameters& parameters, int i);

// The status text of a fit that has nothing to move.
inline constexpr const char* kNothingToFitText = "Nothing to fit: no free parameter";
