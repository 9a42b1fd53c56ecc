#include "app/TVTGraph1Dform.h"

#include "model/DataReflectivity.h"

TVTGraph1Dform* VTGraph1Dform = nullptr;

TVTGraph1Dform::TVTGraph1Dform(QWidget* owner) : QWidget(owner) {
  setObjectName("VTGraph1Dform");
  setWindowTitle("Reflectivities");
}

TVTGraph1Dform::~TVTGraph1Dform() = default;

void TVTGraph1Dform::FormCreate() {
  setWindowState(Qt::WindowMinimized);
  move(0, 0);
  resize(700, 420);
}

void TVTGraph1Dform::PlotVectorsUpper(const std::vector<double>&, const std::vector<double>&, int) {
}
void TVTGraph1Dform::PlotVectorsLower(const std::vector<double>&, const std::vector<double>&, int) {
}
void TVTGraph1Dform::PlotVectorsWithErrorBars(const std::vector<double>&,
                                              const std::vector<double>&, int,
                                              const std::vector<double>&) {}
void TVTGraph1Dform::PlotSpectrumInSeries(const std::string&, int) {}
void TVTGraph1Dform::CopyVectorsToSpectrum(const std::vector<double>&, const std::vector<double>&,
                                           const std::string&) {}
void TVTGraph1Dform::SetLowerGraphTitles(const QString&, const QString&, const QString&,
                                         const QString&, const QString&) {}
void TVTGraph1Dform::ResetPhaseSeries(int) {}
void TVTGraph1Dform::ClearCalc() {}
void TVTGraph1Dform::StoreCurves() {}
void TVTGraph1Dform::PlotExperimentalData(const TDataReflectivity&) {}
void TVTGraph1Dform::PlotMultiDataSet(const TDataReflectivity&, int) {}
void TVTGraph1Dform::PlotDifferenceCurves(const TDataReflectivity&, const TDataReflectivity&) {}
void TVTGraph1Dform::PlotDifferenceCurves(const TDataReflectivity&, const TDataReflectivity&,
                                          const QString&) {}
void TVTGraph1Dform::SetUpperXAxisTitle(const QString&) {}
void TVTGraph1Dform::LinLogClick() {}
void TVTGraph1Dform::LinLogPhiClick() {}
void TVTGraph1Dform::YAutoClick() {}
void TVTGraph1Dform::XAutoClick() {}
void TVTGraph1Dform::YPhiAutoClick() {}
void TVTGraph1Dform::XPhiAutoClick() {}
void TVTGraph1Dform::StoreCurvesButtonClick() {}
void TVTGraph1Dform::StoreCurvesPhiClick() {}
void TVTGraph1Dform::UpdatePhiClick() {}
void TVTGraph1Dform::ClearPhiClick() {}
void TVTGraph1Dform::PrintPhiClick() {}
void TVTGraph1Dform::RedessinerPhiClick() {}
void TVTGraph1Dform::EditGraphClick() {}
void TVTGraph1Dform::EditGraphPhiClick() {}
void TVTGraph1Dform::DataClick() {}
void TVTGraph1Dform::DataPhiClick() {}
void TVTGraph1Dform::MDSplotIdxChange(int) {}
void TVTGraph1Dform::OpenDataFileClick() {}
void TVTGraph1Dform::CopyToClipboardClick() {}
void TVTGraph1Dform::CopyBottomGraphClick() {}
void TVTGraph1Dform::ClearAllCurvesClick() {}
void TVTGraph1Dform::ClearCalculatedCurvesClick() {}
void TVTGraph1Dform::DisplayErrorBarsClick() {}
void TVTGraph1Dform::PrintClick() {}
void TVTGraph1Dform::BoundBoxExit(TEditReal*) {}
bool TVTGraph1Dform::eventFilter(QObject* watched, QEvent* event) {
  return QWidget::eventFilter(watched, event);
}
