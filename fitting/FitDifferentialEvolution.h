// The differential-evolution fit: a population of 3 NF models (NF the free
// parameter count) searched with the best member as base, the weight 0.7, a
// crossover probability of one half with one forced parameter, a box of one
// step around the starting model, and replacement of a member only by a trial
// that beats the generation's best cost. The best cost of every generation is
// kept in the one-dimensional spectrum "EF".
#pragma once

#include "fitting/FitHost.h"
#include "model/DataReflectivity.h"
#include "model/MultiLayer.h"

class TExperimentalParameters;

// The cost of one model: calculated into `calculated`, scaled by the
// normalisation and compared with the fitting-range curves over every channel
// of their polarisation mode.
double DifferentialEvolutionCost(const TExperimentalParameters& parameters, TMultiLayer& member,
                                 const TDataReflectivity& fitRangeCurves,
                                 TDataReflectivity& calculated);

// Runs settings.SpinEditNbrIter generations. On return the model holds the
// best member found with its potentials recomputed, and the host's first layer
// table shows it; a STOP during the first generation's evaluation leaves the
// starting model as it was. A model without free parameters ends at once with
// a status text.
void DifferentialEvolutionFit(TFitHost& host, const TFitSettings& settings,
                              const TExperimentalParameters& parameters, TMultiLayer& model,
                              const TDataReflectivity& fitRangeCurves,
                              TDataReflectivity& calculatedCurves);
