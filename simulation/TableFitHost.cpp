/*
 * Turns a fit's progress and results into updates of the window's tables and display, with no
 * window code of its own. Status, iteration text, event pumping and the cost box each go through
 * an optional callback, and any unset callback is skipped. Results are written into one of the two
 * layer tables or the parameters grid, and OnTableChanged then reports which table changed.
 */
#include "simulation/TableFitHost.h"

#include "fitting/FitResultsGrid.h"
#include "simulation/CalculateCommands.h"

TTableFitHost::TTableFitHost(CellTable& multiLayerGrid, CellTable& multiLayerGrid2,
                             CellTable& mdsParamsGrid, ICalcDisplay& display,
                             const TDataReflectivity& measuredCurves,
                             const TDataReflectivity& calculatedCurves2)
    : multiLayerGrid_(multiLayerGrid),
      multiLayerGrid2_(multiLayerGrid2),
      mdsParamsGrid_(mdsParamsGrid),
      display_(display),
      measuredCurves_(measuredCurves),
      calculatedCurves2_(calculatedCurves2) {}

void TTableFitHost::ProcessPendingEvents() {
  if (OnProcessPendingEvents) OnProcessPendingEvents();
}

void TTableFitHost::ShowFittingStatus(const std::string& text) {
  if (OnFittingStatus) OnFittingStatus(text);
}

void TTableFitHost::ShowIteration(const std::string& text) {
  if (OnIteration) OnIteration(text);
}

void TTableFitHost::WriteFitResultsToGrid(TLayerTable table, const TMultiLayer& model,
                                          const TExperimentalParameters& parameters, double cost) {
  if (OnShowCostAndNormalisation) OnShowCostAndNormalisation(cost, parameters.Normalisation);
  // TLayerTable::First selects the first layer table; any other value selects the second.
  CellTable& grid = table == TLayerTable::First ? multiLayerGrid_ : multiLayerGrid2_;
  ::WriteFitResultsToGrid(grid, model, parameters, cost);
  // Runs after the grid is written, so a listener reads the new cells.
  if (OnTableChanged) OnTableChanged(grid);
}

void TTableFitHost::FillMultiFitGrid(const std::vector<TMultiLayer>& models, std::size_t highest,
                                     const TExperimentalParameters& parameters) {
  ::FillMultiFitGrid(mdsParamsGrid_, models, highest, parameters);
  if (OnTableChanged) OnTableChanged(mdsParamsGrid_);
}

void TTableFitHost::ShowCalculatedCurves(const TExperimentalParameters& parameters,
                                         const TDataReflectivity& curves) {
  // An unset PolydomainsTicked counts as unticked, and then no second curves are passed.
  const bool polydomains = PolydomainsTicked && PolydomainsTicked();
  ::ShowCalculatedCurves(display_, parameters, curves, measuredCurves_,
                         polydomains ? &calculatedCurves2_ : nullptr);
}
