// TSimCalcDisplay: the reflectivity display as the calculate commands and the
// fits' Replot see it. It forwards each plotting operation to the display
// window; without a display (a simulation window on its own) it plots
// nothing.
#pragma once

#include <string>
#include <vector>

#include "simulation/CalculateCommands.h"

class TVTGraph1Dform;

class TSimCalcDisplay : public ICalcDisplay {
 public:
  explicit TSimCalcDisplay(TVTGraph1Dform* form) : form_(form) {}

  void PlotVectorsUpper(const std::vector<double>& x, const std::vector<double>& y, int k) override;
  void PlotVectorsLower(const std::vector<double>& x, const std::vector<double>& y, int k) override;
  void SetLowerGraphTitles(const std::string& title, const std::string& name1,
                           const std::string& name2, const std::string& name3,
                           const std::string& name4) override;
  void PlotExperimentalData(const TDataReflectivity& curves) override;
  void PlotDifferenceCurves(const TDataReflectivity& measured, const TDataReflectivity& calculated,
                            const std::string& weighting) override;

 private:
  TVTGraph1Dform* form_;
};
