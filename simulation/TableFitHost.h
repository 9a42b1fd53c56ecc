// TTableFitHost: the fit host of the simulation window over its tables. The
// fits write their models and multiple-data-set values through the table
// writers of fitting/FitResultsGrid.h and show their Replot curves through
// ShowCalculatedCurves.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "fitting/FitHost.h"

class CellTable;
class ICalcDisplay;
class TDataReflectivity;
class TExperimentalParameters;
class TMultiLayer;

// The fit host of the simulation window over its tables: the fitted model goes
// into MultiLayerGrid or MultiLayerGrid2, the multiple-data-set values into
// MDSParamsGrid, the Replot curves through ShowCalculatedCurves. The window
// sets the hooks for what only it can do.
class TTableFitHost : public TFitHost {
 public:
  TTableFitHost(CellTable& multiLayerGrid, CellTable& multiLayerGrid2, CellTable& mdsParamsGrid,
                ICalcDisplay& display, const TDataReflectivity& measuredCurves,
                const TDataReflectivity& calculatedCurves2);

  // Handles pending window events (QCoreApplication::processEvents).
  std::function<void()> OnProcessPendingEvents;
  // The FittingStatus and IterCrt labels, repainted at once.
  std::function<void(const std::string&)> OnFittingStatus;
  std::function<void(const std::string&)> OnIteration;
  // EcartBox := cost and NormBox := normalisation, repainted at once; runs
  // before the table is written.
  std::function<void(double cost, double normalisation)> OnShowCostAndNormalisation;
  // A table was written (the window refreshes its view).
  std::function<void(const CellTable&)> OnTableChanged;
  // Whether Calculation > "Polydomains" is ticked now (read at every replot).
  std::function<bool()> PolydomainsTicked;

  void ProcessPendingEvents() override;
  void ShowFittingStatus(const std::string& text) override;
  void ShowIteration(const std::string& text) override;
  void WriteFitResultsToGrid(TLayerTable table, const TMultiLayer& model,
                             const TExperimentalParameters& parameters, double cost) override;
  void FillMultiFitGrid(const std::vector<TMultiLayer>& models, std::size_t highest,
                        const TExperimentalParameters& parameters) override;
  void ShowCalculatedCurves(const TExperimentalParameters& parameters,
                            const TDataReflectivity& curves) override;

 private:
  CellTable& multiLayerGrid_;
  CellTable& multiLayerGrid2_;
  CellTable& mdsParamsGrid_;
  ICalcDisplay& display_;
  const TDataReflectivity& measuredCurves_;
  const TDataReflectivity& calculatedCurves2_;
};
