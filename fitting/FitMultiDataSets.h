// The multiple-data-set fits: several measured data sets of one sample, each
// with its own copy of the layer model, fitted together. A free parameter
// whose fit letter is 'L' is local to its data set; every other free parameter
// is shared and written into every data set's model at once. The cost is the
// sum over the data sets.
#pragma once

#include <string>
#include <vector>

#include "fitting/FitHost.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/MultiLayer.h"

class TProfiles;

// One element per data set (index 0 to n): the data sets as loaded, the
// window's settings when each was loaded, each set's model, each set cut to
// the fitting range and each set's calculated curves on those abscissae.
extern std::vector<TDataReflectivity> MDSDataSets;
extern std::vector<TExperimentalParameters> MDSParameters;
extern std::vector<TMultiLayer> MDSMultiLayers;
extern std::vector<TDataReflectivity> MDSFitRangeCurves;
extern std::vector<TDataReflectivity> MDSCalculatedCurves;

// The total cost of the current models, unscaled: WeightedCurveCost of R
// ("non polarised") or of Rup plus Rdo (the polarised cost) of every data set,
// plus the smoothness penalty of every profiled model.
double MDSCost(const TExperimentalParameters& parameters, std::vector<TMultiLayer>& models,
               const TProfiles& profiles, const std::vector<TDataReflectivity>& fitRangeCurves,
               std::vector<TDataReflectivity>& calculatedCurves);
double MDSPolarisedCost(const TExperimentalParameters& parameters, std::vector<TMultiLayer>& models,
                        const TProfiles& profiles,
                        const std::vector<TDataReflectivity>& fitRangeCurves,
                        std::vector<TDataReflectivity>& calculatedCurves);

// Writes one shared parameter ("z", "rho", "b", "bi", "f", "fi", "sigma"; the
// polarised form also "M") of layer i into every model and recomputes its
// potentials. Other names change nothing.
void SetMDSParameter(std::vector<TMultiLayer>& models, const TExperimentalParameters& parameters,
                     const std::string& name, int i, double value);
void SetMDSParameterPolarised(std::vector<TMultiLayer>& models,
                              const TExperimentalParameters& parameters, const std::string& name,
                              int i, double value);

// The two fits, at randomness R (the command passes 0). The three lists must
// have one element per data set (at least one) and settings.MDSIndexBox must
// name one of them (1 to the number of data sets); otherwise ERangeError is
// raised before anything changes. Once per iteration the selected data set's
// model goes into the first layer table and all models into the free-parameter
// table.
void FitCrawlingMDS(TFitHost& host, const TFitSettings& settings, int R,
                    const TExperimentalParameters& parameters, std::vector<TMultiLayer>& models,
                    const TProfiles& profiles, std::vector<TDataReflectivity>& fitRangeCurves,
                    std::vector<TDataReflectivity>& calculatedCurves);
void FitCrawlingMDSPolarised(TFitHost& host, const TFitSettings& settings, int R,
                             const TExperimentalParameters& parameters,
                             std::vector<TMultiLayer>& models, const TProfiles& profiles,
                             std::vector<TDataReflectivity>& fitRangeCurves,
                             std::vector<TDataReflectivity>& calculatedCurves);
