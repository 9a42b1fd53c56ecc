/*
 * Implements TSimCalcDisplay by forwarding each plotting call to the TVTGraph1Dform given at
 * construction, with std::string arguments turned into QString on the way. Each method checks
 * form_ for null first, so a display built without a window quietly drops every call.
 */
#include "app/SimCalcDisplay.h"

#include <QString>

#include "app/TVTGraph1Dform.h"

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void TSimCalcDisplay::PlotVectorsUpper(const std::vector<double>& x, const std::vector<double>& y,
                                       int k) {
  if (form_ != nullptr) form_->PlotVectorsUpper(x, y, k);
}

void TSimCalcDisplay::PlotVectorsLower(const std::vector<double>& x, const std::vector<double>& y,
                                       int k) {
  if (form_ != nullptr) form_->PlotVectorsLower(x, y, k);
}

void TSimCalcDisplay::SetLowerGraphTitles(const std::string& title, const std::string& name1,
                                          const std::string& name2, const std::string& name3,
                                          const std::string& name4) {
  // All five titles are converted and passed in the same order they arrive.
  if (form_ != nullptr)
    form_->SetLowerGraphTitles(Q(title), Q(name1), Q(name2), Q(name3), Q(name4));
}

void TSimCalcDisplay::PlotExperimentalData(const TDataReflectivity& curves) {
  if (form_ != nullptr) form_->PlotExperimentalData(curves);
}

void TSimCalcDisplay::PlotDifferenceCurves(const TDataReflectivity& measured,
                                           const TDataReflectivity& calculated,
                                           const std::string& weighting) {
  if (form_ != nullptr) form_->PlotDifferenceCurves(measured, calculated, Q(weighting));
}
