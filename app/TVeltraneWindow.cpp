/*
 * Builds the simulation's settings window (a menu bar, a tab widget of settings pages and a second
 * tab widget of cell tables) and moves values between its controls, the shared model objects and
 * the fit workbook. UpdateVarExperimentalParameters copies every control into a
 * TExperimentalParameters, turning nm, degrees and mT into the units stored there, and
 * UpdateControlsFromParameters copies them back. ReadModelFromTables chains the tables, the
 * controls and the model objects in that order. FormCreate has to run first: it sets
 * StartupFolder, on which SettingsFile and the sound notices build, and then reads the settings
 * file, a workbook and the last data file. Pages leave and rejoin the tab bar through
 * settingsPages_, and each use here of the reflectivity display VTGraph1Dform checks it for null
 * first.
 */
#include "app/TVeltraneWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QString>
#include <QTabWidget>
#include <QVBoxLayout>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/ModelObjects.h"
#include "app/SimLayerTable.h"
#include "app/SimRadioGroup.h"
#include "app/SimZelmPage.h"
#include "app/TVTGraph1Dform.h"
#include "model/DataReflectivity.h"
#include "model/FitWorkbook.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "parser/ui/NumberBoxRoom.h"
#include "parser/ui/TEditReal.h"
#include "platform/CellTable.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Settings.h"
#include "platform/qt/CellGridView.h"
#include "platform/qt/ChildWindowSize.h"
#include "platform/qt/Shortcuts.h"
#include "platform/qt/SoundPlayer.h"
#include "platform/qt/TxyGraph.h"
#include "platform/qt/WaitCursor.h"
#include "simulation/DataSetCommands.h"
#include "simulation/FitCommands.h"
#include "spectra/StoredSpectra.h"

// Program-wide pointer through which other code reaches this window; it starts null.
TVeltraneWindow* VeltraneWindow = nullptr;
// Empty until FormCreate sets it to the program folder with a trailing "/". SettingsFile and
// SoundNoticeFile build their paths on it, so before FormCreate those paths come out relative.
std::string StartupFolder;

namespace {

// Pi in long double, so that the degree and radian conversions round to double only once, at the
// end.
constexpr long double kPiL = 3.141592653589793238462643383279502884L;

// Degrees (the boxes) to radians (the fields) and back, in extended precision.
double DegToRad(double v) {
  // Example: 90 degrees becomes 90 × pi / 180 = pi / 2 ≈ 1.5708 rad. The product and the quotient
  // are formed in long double and only the result is narrowed.
  return static_cast<double>(static_cast<long double>(v) * kPiL / 180.0L);
}
double RadToDeg(double v) {
  // The inverse of DegToRad, for example pi / 2 rad → 90 degrees, again in long double until the
  // final cast.
  return static_cast<double>(static_cast<long double>(v) * 180.0L / kPiL);
}

// Shorthands for converting between std::string and QString; Qt reads and writes the std::string
// as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The captions of PageControl's settings pages in the order BuildTabs creates them. BuildTabs
// indexes this list from 0 to 16, so its order has to match the pages built there, and ShowTab
// finds pages by these exact texts.
const QStringList kTabs = {"Input/Output", "Exp. param.",  "Resolution",   "Fitting",
                           "Stability",    "MultiLayers",  "Field",        "Diffuse",
                           "Profiles",     "Correlations", "Gratings",     "Surface diffraction",
                           "MultiFits",    "WaveFunction", "Combined X-N", "ZELM",
                           "Zeeman"};

// The items of the polarisation box. ClearSeriesOfFormerMode turns these texts into one to four
// channels, and UpdateControlsFromParameters selects them by text.
const QStringList kPolarisations = {"non polarised", "polarised", "with spin-flip",
                                    "with SF high field"};

// The tabs the "My interest" entries switch (all but "Resolution" and
// "Zeeman").
const QStringList kInterestTabs = {
    "Input/Output", "Exp. param.",  "Fitting",      "Stability", "MultiLayers",         "Field",
    "Diffuse",      "Profiles",     "Correlations", "Gratings",  "Surface diffraction", "MultiFits",
    "WaveFunction", "Combined X-N", "ZELM"};

// Keeps the entries of `all` that are not in `shown`, in their order. Example: all = {A, B, C},
// shown = {B} gives {A, C}. The "My interest" handlers hide what this returns.
QStringList Without(const QStringList& all, const QStringList& shown) {
  QStringList rest;
  for (const QString& t : all)
    if (!shown.contains(t)) rest << t;
  return rest;
}

// A real-value box holding `value`, at least 60 pixels wide, owned by `parent` until a layout
// reparents it.
TEditReal* Real(double value, QWidget* parent) {
  auto* box = new TEditReal(parent);
  box->SetValue(value);
  box->setMinimumWidth(60);
  return box;
}

// A row of a form: its caption, the box of a real value and its value.
struct RealRow {
  // Caption of the row in the form.
  const char* caption;
  // Address of the window's member pointer, which AddRealRows fills with the new box.
  TEditReal** box;
  // Starting value of the box.
  double value;
};

// Makes the rows' boxes in their order, then adds the rows to the form.
void AddRealRows(QFormLayout* form, QWidget* parent, std::initializer_list<RealRow> rows) {
  // Every box is created before any row is added, so every member pointer in the list is set
  // before the form holds any of them. The rows appear in the list's order.
  for (const RealRow& r : rows) *r.box = Real(r.value, parent);
  for (const RealRow& r : rows) form->addRow(r.caption, *r.box);
}

// A spin box limited to [min, max]. Qt clamps the starting value into that range; Count(1, 1, 1)
// makes a box that can only hold 1.
QSpinBox* Count(int min, int max, int value, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  box->setRange(min, max);
  box->setValue(value);
  return box;
}

// A scrollable tab page with a form layout.
QFormLayout* FormPage(QTabWidget* tabs, const QString& caption) {
  // The tab's widget is the scroll area, not the form page. The constructor's loop relies on this:
  // it fits only those tabs that are QScrollAreas with a widget.
  auto* scroll = new QScrollArea(tabs);
  // A resizable widget lets the page follow the area's size. FitScrollAreaToContents later limits
  // the scrolling.
  scroll->setWidgetResizable(true);
  auto* page = new QWidget(scroll);
  auto* form = new QFormLayout(page);
  form->setContentsMargins(4, 4, 4, 4);
  form->setVerticalSpacing(2);
  scroll->setWidget(page);
  tabs->addTab(scroll, caption);
  return form;
}

// Lays the widgets out side by side with no margins. Adding them to the layout makes the row their
// parent.
QWidget* Row(QWidget* parent, std::initializer_list<QWidget*> widgets) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : widgets) layout->addWidget(w);
  return row;
}

// A menu entry of the window that calls `handler` when chosen.
QAction* Entry(TVeltraneWindow* window, QMenu* menu, const QString& caption,
               void (TVeltraneWindow::*handler)(), const QKeySequence& key = QKeySequence()) {
  QAction* entry = AddWindowAction(window, menu, caption, key);
  QObject::connect(entry, &QAction::triggered, window, [window, handler] {
    // The report object is built before the handler runs and destroyed when the handler returns or
    // throws, so its lifetime spans exactly one command.
    TStoredSpectraReport report;
    (window->*handler)();
  });
  return entry;
}

// A table view with one fixed column and one fixed row for the headers. `format` is the printf
// pattern for real cells: "%.2f" shows 1.2 as "1.20".
CellGridView* MakeGrid(QWidget* parent, const char* name, int cols, int rows, const char* format) {
  auto* grid = new CellGridView(parent);
  grid->setObjectName(name);
  CellTable& t = grid->Table();
  t.SetColCount(cols);
  t.SetRowCount(rows);
  t.SetFixedCols(1);
  t.SetFixedRows(1);
  t.SetFloatFormat(format);
  grid->SetWidthsForDesignFont(true);
  grid->Refresh();
  return grid;
}

}  // namespace

// The build order matters. Menus come first, then the two tab widgets that BuildTables and
// BuildTabs use as parents, then the tables, which BuildTabs places into its pages, and then the
// ZELM page helper, once every control it is given exists.
TVeltraneWindow::TVeltraneWindow(QWidget* owner) : QWidget(owner) {
  setObjectName("VeltraneWindow");
  setWindowTitle("VeltraneForm");
  MediaPlayer = new SoundPlayer(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  // Menus come before the tabs, so the menu bar sits above the splitter in the vertical layout.
  BuildMenus();
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  PageControl = new QTabWidget(splitter);
  PageControl->setObjectName("PageControl");
  PageControl->setUsesScrollButtons(true);
  PageControl1 = new QTabWidget(splitter);
  PageControl1->setObjectName("PageControl1");
  // BuildTables has to come before BuildTabs, because BuildTabs puts ProfilesGrid and
  // MDSParamsGrid into its "Profiles" and "MultiFits" pages.
  BuildTables();
  BuildTabs();
  splitter->addWidget(PageControl);
  splitter->addWidget(PageControl1);
  // Initial split between the settings pages (left) and the tables (right), in pixels.
  splitter->setSizes({430, 570});
  layout->addWidget(splitter);
  ZelmPage = new TSimZelmPage(*this);
  // The pages of the settings hold their number boxes' widest numbers side by
  // side and scroll only up and down.
  GiveNumberBoxesTheirRoom(this);
  // Runs over both tab widgets. qobject_cast returns null for pages that are not scroll areas, so
  // only pages made by FormPage are fitted.
  for (QTabWidget* pages : {PageControl, PageControl1})
    for (int k = 0; k < pages->count(); ++k)
      if (auto* area = qobject_cast<QScrollArea*>(pages->widget(k)); area && area->widget())
        FitScrollAreaToContents(area);
}

// Adds the menus in the order File, Calculation, Fit, Model, My interest, Plot. The profile
// entries and the inner menus are added after these.
void TVeltraneWindow::BuildMenus() {
  using W = TVeltraneWindow;
  MainMenu = EmbedMenuBar(this);
  QMenu* file = MainMenu->addMenu("File");
  // Each entry is kept in a member so other code can enable, tick or relabel it.
  OpenDataFile1 = Entry(this, file, "Open Data File", &W::OpenDataFile1Click);
  SaveReflectivityCurve1 =
      Entry(this, file, "Save Reflectivity Curve", &W::SaveReflectivityCurve1Click);
  file->addSeparator();
  OpenFitFile1 = Entry(this, file, "Open Fit File", &W::OpenFitFile1Click, QKeySequence("Ctrl+O"));
  SaveFitFile1 = Entry(this, file, "Save Fit File", &W::SaveFitFile1Click, QKeySequence("Ctrl+S"));
  SaveMLasHTML1 = Entry(this, file, "Save ML as HTML", &W::SaveMLasHTML1Click);
  SaveParametersasHTML1 =
      Entry(this, file, "Save Parameters as HTML", &W::SaveParametersasHTML1Click);
  file->addSeparator();
  Exit1 = Entry(this, file, "Exit", &W::Exit1Click);
  QMenu* calculation = MainMenu->addMenu("Calculation");
  CalculateReflectivity1 =
      Entry(this, calculation, "Calculate Reflectivity", &W::CalculateReflectivity1Click);
  CalculateReflectivityPhase2 = Entry(this, calculation, "Calculate Reflectivity + Phase",
                                      &W::CalculateReflectivityPhase2Click);
  CalculateDifference2 =
      Entry(this, calculation, "Calculate Difference", &W::CalculateDifference2Click);
  // Ctrl+R and Ctrl+D are the frame's program-wide keys; the entries only
  // show them.
  ShowShortcutText(CalculateReflectivity1, QKeySequence(Qt::CTRL | Qt::Key_R));
  ShowShortcutText(CalculateDifference2, QKeySequence(Qt::CTRL | Qt::Key_D));
  calculation->addSeparator();
  PolydomainsMenu = Entry(this, calculation, "Polydomains", &W::PolydomainsMenuClick);
  // A checkable entry carries a tick state, shown next to its caption.
  PolydomainsMenu->setCheckable(true);
  calculation->addSeparator();
  ExperientalSpinAsymmetry1 =
      Entry(this, calculation, "Experimental Spin Asymmetry", &W::ExperientalSpinAsymmetry1Click);
  SpinAsymmDifferenceSA1 =
      Entry(this, calculation, "Spin Asymm. Difference", &W::SpinAsymmDifferenceSA1Click);
  CosPHI1 = Entry(this, calculation, "Cos PHI and  Sin² PHI", &W::CosPHI1Click);
  PlotExperimentalCosPHIandSinPhi1 = Entry(this, calculation, "Experimental Cos PHI and Sin² Phi",
                                           &W::PlotExperimentalCosPHIandSinPhi1Click);
  CosPHIdifference1 = Entry(this, calculation, "Cos PHI difference", &W::CosPHIdifference1Click);
  SinPHIDifference1 = Entry(this, calculation, "Sin² PHI Difference", &W::SinPHIDifference1Click);
  // Unlike File or Model, the Fit and Plot menus are kept as members.
  Fit1 = MainMenu->addMenu("Fit");
  FitCrawlingMenu = Entry(this, Fit1, "Fit Crawling", &W::FitCrawlingMenuClick,
                          QKeySequence(Qt::CTRL | Qt::Key_F));
  Differentialevolution1 =
      Entry(this, Fit1, "Differential evolution", &W::Differentialevolution1Click,
            QKeySequence(Qt::CTRL | Qt::Key_E));
  FitCrawlingMDSmenu =
      Entry(this, Fit1, "Fit Crawling Multi Data Sets", &W::FitCrawlingMDSmenuClick);
  FitCrawlingPolydomaines1 =
      Entry(this, Fit1, "Fit Crawling Polydomaines", &W::FitCrawlingPolydomaines1Click);
  QMenu* model = MainMenu->addMenu("Model");
  CopyML1intoML21 = Entry(this, model, "Copy ML1 into ML2", &W::CopyML1intoML21Click);
  QMenu* interest = MainMenu->addMenu("My interest");
  NonPolarisedSpecularReflectivity1 = Entry(this, interest, "Non polarised specular reflectivity",
                                            &W::NonPolarisedSpecularReflectivity1Click);
  PolarisedSpecularReflectivity1 = Entry(this, interest, "Polarised specular reflectivity",
                                         &W::PolarisedSpecularReflectivity1Click);
  OffSpecularScattering1 =
      Entry(this, interest, "Off-specular scattering", &W::OffSpecularScattering1Click);
  Everything1 = Entry(this, interest, "Everything", &W::Everything1Click);
  Plotte1 = MainMenu->addMenu("Plot");
  RxQ41 = Entry(this, Plotte1, "R x Q4", &W::RxQ41Click);
  // The profile entries are appended to the existing File and Model menus, so they come after
  // those menus' own entries.
  BuildProfileMenus(file, model);
  BuildInsideMenus();
}

void TVeltraneWindow::BuildTables() {
  // The two layer tables share the column count of the layer table and start with 20 rows, with
  // two decimals.
  MultiLayerGrid = MakeGrid(PageControl1, "MultiLayerGrid", kLayerTableColumns, 20, "%.2f");
  MultiLayerGrid2 = MakeGrid(PageControl1, "MultiLayerGrid2", kLayerTableColumns, 20, "%.2f");
  // Three columns and 90 rows; the widths 200, 120 and 200 are set per column after creation.
  ParametersGrid = MakeGrid(PageControl1, "ParametersGrid", 3, 90, "%.3f");
  ParametersGrid->SetColWidth(0, 200);
  ParametersGrid->SetColWidth(1, 120);
  ParametersGrid->SetColWidth(2, 200);
  // The spectrum tables show six decimals (lambda) and four (theta), 100 rows each.
  LambdaSpectrumGrid = MakeGrid(PageControl1, "LambdaSpectrumGrid", 3, 100, "%.6f");
  ThetaSpectrumGrid = MakeGrid(PageControl1, "ThetaSpectrumGrid", 3, 100, "%.4f");
  // Parented to PageControl because BuildTabs places them in its "Profiles" and "MultiFits" pages.
  ProfilesGrid = MakeGrid(PageControl, "ProfilesGrid", 10, 5, "%.3f");
  MDSParamsGrid = MakeGrid(PageControl, "MDSParamsGrid", 10, 20, "%.2f");

  // The layer table with the label shown over it while a workbook is saved.
  auto* mlPage = new QWidget(PageControl1);
  // The grid and the label share cell (0, 0), so the label is drawn centred over the layer table.
  // It stays hidden until SaveFitFile1Click shows it during an export.
  auto* mlLayout = new QGridLayout(mlPage);
  mlLayout->setContentsMargins(0, 0, 0, 0);
  mlLayout->addWidget(MultiLayerGrid, 0, 0);
  SavingLabel = new QLabel("Saving in progress...", mlPage);
  SavingLabel->setAlignment(Qt::AlignCenter);
  SavingLabel->setStyleSheet("QLabel { color: red; font-weight: bold; background: white; }");
  SavingLabel->setAutoFillBackground(true);
  SavingLabel->hide();
  mlLayout->addWidget(SavingLabel, 0, 0, Qt::AlignCenter);
  // The tab order here is MultiLayer (0), MultiLayer 2 (1), Parameters (2), Lambda spectrum (3),
  // Theta spectrum (4). setTabVisible(1, …) relies on it.
  PageControl1->addTab(mlPage, "MultiLayer");
  PageControl1->addTab(MultiLayerGrid2, "MultiLayer 2");
  PageControl1->addTab(ParametersGrid, "Parameters");
  PageControl1->addTab(LambdaSpectrumGrid, "Lambda spectrum");
  PageControl1->addTab(ThetaSpectrumGrid, "Theta spectrum");
  // The second layer table appears when polydomains are switched on.
  PageControl1->setTabVisible(1, false);
}

// Builds the 17 settings pages in the order of kTabs, each appended to PageControl, so page i
// carries kTabs[i]. It then records them all in settingsPages_ and connects the handlers.
void TVeltraneWindow::BuildTabs() {
  // PageControl is the first parent of the controls. Adding them to a page's form layout reparents
  // them to that page.
  QWidget* w = PageControl;
  // "Input/Output"
  QFormLayout* io = FormPage(PageControl, kTabs[0]);
  calculatedDataComment = new QLineEdit(w);
  DataFileComment = new QLineEdit(w);
  DataFileName = new QLineEdit(w);
  FitFIleName = new QLineEdit(w);
  CheckBoxSound = new QCheckBox("voice messages ", w);
  io->addRow("Calculated data comment", calculatedDataComment);
  io->addRow("Data file comment", DataFileComment);
  io->addRow("Data file", DataFileName);
  io->addRow("Fit file", FitFIleName);
  io->addRow(CheckBoxSound);

  // "Exp. param."
  QFormLayout* exp = FormPage(PageControl, kTabs[1]);
  // Item 0 stands for theta in degrees and item 1 for qz. The parameter code maps 0 to "deg" and
  // anything else to "nm-1".
  RadioGroupAbscisseType = new TSimRadioGroup("Abscissa", {"theta (degrees)", "qz (nm-1)"}, 2, w);
  RadioGroupAbscisseType->SetItemIndex(0);
  // Editable with NoInsert: text typed into the box is not added to the item list, but each change
  // of the text still emits currentTextChanged.
  TypePolarisation = new QComboBox(w);
  TypePolarisation->setEditable(true);
  TypePolarisation->addItems(kPolarisations);
  TypePolarisation->setCurrentText("non polarised");
  TypePolarisation->setInsertPolicy(QComboBox::NoInsert);
  particlesChoice = new TSimRadioGroup("Particles", {"neutrons", "x-rays"}, 2, w);
  particlesChoice->SetItemIndex(0);
  // Beam width, then the scan range as minimum, step and maximum in one row.
  VertSizeBox = Real(1, w);
  ScanRangeMin = Real(0.05, w);
  ScanRangeStep = Real(0.005, w);
  ScanRangeMax = Real(2, w);
  exp->addRow(RadioGroupAbscisseType);
  exp->addRow("Polarisation", TypePolarisation);
  exp->addRow(particlesChoice);
  exp->addRow("Beam width (mm)", VertSizeBox);
  exp->addRow("Scan range", Row(w, {ScanRangeMin, ScanRangeStep, ScanRangeMax}));
  TestButton = new QPushButton("Test", w);
  exp->addRow(TestButton);

  // "Resolution"
  QFormLayout* res = FormPage(PageControl, kTabs[2]);
  ToFCheckBox = new QCheckBox("ToF", w);
  LambdaBox = Real(0.43, w);
  dlambdaBox = Real(0.02, w);
  ThetaBox = Real(1, w);
  // Disabled at the start; ToFCheckBoxClick enables it only while ToF is ticked.
  ThetaBox->setEnabled(false);
  dThetaBox = Real(0.01, w);
  dlNbrBox = Count(1, 99, 5, w);
  dTnbrBox = Count(1, 99, 5, w);
  LambdaMultiplier = Real(2, w);
  ThetaMultiplier = Real(2, w);
  QzMultiplier = Real(2, w);
  dQzNbrBox = Count(1, 99, 11, w);
  // Both radio groups share these items. UpdateVarExperimentalParameters combines their two
  // indexes into one DistributionMode word.
  const QStringList dist = {"use calculated distribution", "use real distribution"};
  LambdaDistChoice = new TSimRadioGroup("Lambda", dist, 1, w);
  LambdaDistChoice->SetItemIndex(0);
  ThetaDistChoice = new TSimRadioGroup("Theta", dist, 1, w);
  ThetaDistChoice->SetItemIndex(0);
  // Items 0, 1 and 2 map to "full", "QzGaussian" and "QzFast"; item 1 is the default.
  ConvolutionCalculationBox =
      new TSimRadioGroup("Convolution", {"full", "in Qz", "in Qz fast"}, 3, w);
  ConvolutionCalculationBox->SetItemIndex(1);
  res->addRow(ToFCheckBox);
  res->addRow("Lambda (nm)", Row(w, {LambdaBox, new QLabel("dLambda (nm)", w), dlambdaBox}));
  res->addRow("ToF angle (°)", Row(w, {ThetaBox, new QLabel("dTheta (°)", w), dThetaBox}));
  res->addRow("Nbr. lambda points", Row(w, {dlNbrBox, new QLabel("x", w), LambdaMultiplier}));
  res->addRow("Nbr. theta points", Row(w, {dTnbrBox, new QLabel("x", w), ThetaMultiplier}));
  res->addRow("Nbr. points in dQz", Row(w, {dQzNbrBox, new QLabel("x", w), QzMultiplier}));
  res->addRow(Row(w, {LambdaDistChoice, ThetaDistChoice}));
  res->addRow(ConvolutionCalculationBox);
  // The table editing controls are placed on the "Resolution" page, under its own rows.
  BuildTableEditingControls(res);

  // "Fitting"
  QFormLayout* fit = FormPage(PageControl, kTabs[3]);
  NormBox = Real(1, w);
  NormFactorStepBox = Real(0.01, w);
  CheckBoxFitNorm = new QCheckBox("FitNorm", w);
  // Number of fit iterations, from 1 to 99999, default 1000.
  SpinEditNbrIter = Count(1, 99999, 1000, w);
  randomnessBox = Count(0, 99, 50, w);
  PonderationTypeBox = new QComboBox(w);
  PonderationTypeBox->setEditable(true);
  // The text of this box is copied as is into the parameters' Weighting, so a typed entry is
  // carried too.
  PonderationTypeBox->addItems({"linear", "log", "log²"});
  PonderationTypeBox->setCurrentText("log");
  StepBox = Real(1, w);
  FitAbsMin = Real(0, w);
  FitAbsMax = Real(10, w);
  StopFittingButton = new QPushButton("STOP", w);
  ReplotButton = new QPushButton("Replot", w);
  // Seven choices in two columns, selected by index.
  DataFittingOptionsBox =
      new TSimRadioGroup("Data fitting options",
                         {"all data curves", "non spin-flip only", "spin-flip only",
                          "(up + do) only", "spin asymmetry", "cos PHI only", "sin² PHI only"},
                         2, w);
  DataFittingOptionsBox->SetItemIndex(0);
  DataFittingOptionsBox->setToolTip("this panel only applies for neutron data with spin-flip");
  // Read-only: the code writes the elapsed time and the user cannot edit it.
  ElapsedTimeBox = Real(0, w);
  ElapsedTimeBox->setReadOnly(true);
  FittingStatus = new QLabel("Idle", w);
  FittingStatus->setStyleSheet("QLabel { color: red; font-weight: bold; }");
  IterCrt = new QLabel("...", w);
  EcartBox = Real(0, w);
  EcartBoxSmooth = Real(0, w);
  Fraction1Box = Real(1, w);
  Fraction2box = Real(1, w);
  auto* domains = new QGroupBox("Polydomains", w);
  auto* domainsLayout = new QFormLayout(domains);
  PolyDomainsEnabledCheckBox = new QCheckBox("Enabled", domains);
  domainsLayout->addRow(PolyDomainsEnabledCheckBox);
  domainsLayout->addRow("Fraction of #1", Fraction1Box);
  domainsLayout->addRow("Fraction of #2", Fraction2box);
  fit->addRow("Normalisation", Row(w, {NormBox, new QLabel("step", w), NormFactorStepBox}));
  fit->addRow(CheckBoxFitNorm);
  fit->addRow("Nbr iter.", SpinEditNbrIter);
  fit->addRow("Randomness", randomnessBox);
  fit->addRow("Weighting", PonderationTypeBox);
  fit->addRow("Step (%)", StepBox);
  fit->addRow("Fitting range", Row(w, {FitAbsMin, FitAbsMax}));
  fit->addRow(DataFittingOptionsBox);
  fit->addRow(Row(w, {StopFittingButton, ReplotButton, FittingStatus, IterCrt}));
  fit->addRow("Cost", Row(w, {EcartBox, new QLabel("smoothness", w), EcartBoxSmooth}));
  fit->addRow("Elapsed time (s)", ElapsedTimeBox);
  fit->addRow(domains);
  // The group box gets this window as event filter, so eventFilter turns a mouse release on it
  // into GroupBox28Click.
  GroupBox28 = new QGroupBox("Multi data sets", w);
  auto* mdsLayout = new QFormLayout(GroupBox28);
  // The range starts at 1 to 1, so the box holds only data set 1 as built here.
  MDSIndexBox = Count(1, 1, 1, GroupBox28);
  mdsLayout->addRow("Data set", MDSIndexBox);
  GroupBox28->installEventFilter(this);
  fit->addRow(GroupBox28);

  // "Stability"
  BuildStabilityTab(FormPage(PageControl, kTabs[4]));

  // "MultiLayers"
  QFormLayout* ml = FormPage(PageControl, kTabs[5]);
  // Number of multilayers, from 0 to 999, default 1.
  NbrMLbox = Count(0, 999, 1, w);
  ThicknessFunction = new QLineEdit(w);
  RoughnessFunction = new QLineEdit(w);
  MagnetizationFunction = new QLineEdit(w);
  PhiFunction = new QLineEdit(w);
  UseThicknessFunction = new QCheckBox("Use", w);
  UseRoughnessFunction = new QCheckBox("Use", w);
  UseMagnetizationFunction = new QCheckBox("Use", w);
  UsePhiFunction = new QCheckBox("Use", w);
  ml->addRow("Nb. of ML", NbrMLbox);
  ml->addRow("Thickness f(z)", Row(w, {ThicknessFunction, UseThicknessFunction}));
  ml->addRow("Roughness f(z)", Row(w, {RoughnessFunction, UseRoughnessFunction}));
  ml->addRow("Magnetization f(z)", Row(w, {MagnetizationFunction, UseMagnetizationFunction}));
  ml->addRow("Phi f(z)", Row(w, {PhiFunction, UsePhiFunction}));

  // "Field"
  QFormLayout* field = FormPage(PageControl, kTabs[6]);
  // The field is entered in mT and degrees; UpdateVarExperimentalParameters scales mT by 0.001 and
  // turns the angles into radians.
  AddRealRows(field, w,
              {{"Field (mT)", &AppliedFieldMag, 10},
               {"Theta (°)", &AppliedFieldTheta, 90},
               {"Phi (°)", &AppliedFieldPhi, 0}});

  // "Diffuse"
  QFormLayout* diff = FormPage(PageControl, kTabs[7]);
  // Four items in one row. The parameter code maps them to words by index.
  ScanType = new TSimRadioGroup("Scan type", {"fixed 2T", "fixed T", "longit.", "2D"}, 4, w);
  ScanType->SetItemIndex(0);
  ThetadiffMin = Real(0, w);
  thetadiffmax = Real(2, w);
  thetadiffstep = Real(0.01, w);
  DeuxthetadiffMin = Real(0, w);
  DeuxThetaDiffMax = Real(4, w);
  DeuxThetaDiffStep = Real(0.01, w);
  RangeDiff = new QCheckBox("AutoRange", w);
  diff->addRow(ScanType);
  diff->addRow("Theta", Row(w, {ThetadiffMin, thetadiffmax, thetadiffstep}));
  diff->addRow("2Theta", Row(w, {DeuxthetadiffMin, DeuxThetaDiffMax, DeuxThetaDiffStep}));
  diff->addRow(RangeDiff);
  BuildIntermediateRTGroup(diff);

  // "Profiles"
  auto* profiles = new QWidget(PageControl);
  auto* profilesLayout = new QVBoxLayout(profiles);
  profilesLayout->setContentsMargins(0, 0, 0, 0);
  profilesLayout->addWidget(ProfilesGrid);
  BuildProfileButtons(profilesLayout, io);
  PageControl->addTab(profiles, kTabs[8]);

  // "Correlations"
  QFormLayout* corr = FormPage(PageControl, kTabs[9]);
  RadioGroupCorr =
      new TSimRadioGroup("In-plane correlations", {"uncorrelated", "correlated"}, 2, w);
  RadioGroupCorr->SetItemIndex(0);
  CheckBoxSmallAngles = new QCheckBox("small qz.sigma", w);
  corr->addRow(RadioGroupCorr);
  corr->addRow(CheckBoxSmallAngles);

  // "Gratings", "Surface diffraction"
  FormPage(PageControl, kTabs[10]);
  BuildDiffractionTab(FormPage(PageControl, kTabs[11]));

  // "MultiFits"
  auto* multi = new QWidget(PageControl);
  auto* multiLayout = new QVBoxLayout(multi);
  multiLayout->setContentsMargins(0, 0, 0, 0);
  GetDataButton = new QPushButton("Get Data Set", multi);
  MDSSetBox = Count(1, 9, 1, multi);
  MDSpathBox = new QLineEdit(multi);
  MDSListBox = new QListWidget(multi);
  // The list starts with the first line the data-set commands expect, and is limited to 110 pixels
  // in height.
  MDSListBox->addItem(simcmd::kDataSetListFirstLine);
  MDSListBox->setMaximumHeight(110);
  multiLayout->addWidget(Row(multi, {GetDataButton, new QLabel("Set", multi), MDSSetBox}));
  multiLayout->addWidget(MDSpathBox);
  multiLayout->addWidget(MDSListBox);
  multiLayout->addWidget(MDSParamsGrid);
  PageControl->addTab(multi, kTabs[12]);

  // "WaveFunction"
  QFormLayout* wf = FormPage(PageControl, kTabs[13]);
  // The status label is red and bold, like the other status labels of the window.
  WFcalcStatus = new QLabel("Calculation Status", w);
  WFcalcStatus->setStyleSheet("QLabel { color: red; font-weight: bold; }");
  WFdimension = new TSimRadioGroup("Dimension", {"1D", "2D"}, 2, w);
  WFdimension->SetItemIndex(0);
  WFthetaMin = Real(0.1, w);
  WFthetaStep = Real(0.002, w);
  WFthetaMax = Real(0.4, w);
  WFlambdaMin = Real(0.1, w);
  WFlambdaStep = Real(0.1, w);
  WFlambdaMax = Real(10, w);
  // The lambda boxes start disabled and the theta boxes enabled; ToFCheckBoxClick swaps them with
  // the ToF state.
  WFlambdaMin->setEnabled(false);
  WFlambdaStep->setEnabled(false);
  WFlambdaMax->setEnabled(false);
  auto* thetaGroup = new QGroupBox("Theta In (deg)", w);
  auto* thetaLayout = new QHBoxLayout(thetaGroup);
  thetaLayout->addWidget(WFthetaMin);
  thetaLayout->addWidget(WFthetaStep);
  thetaLayout->addWidget(WFthetaMax);
  WFthetaGroup = thetaGroup;
  auto* lambdaGroup = new QGroupBox("Lambda (nm)", w);
  auto* lambdaLayout = new QHBoxLayout(lambdaGroup);
  lambdaLayout->addWidget(WFlambdaMin);
  lambdaLayout->addWidget(WFlambdaStep);
  lambdaLayout->addWidget(WFlambdaMax);
  WFlambdaGroup = lambdaGroup;
  WFlambdaGroup->setToolTip("Wavelengths of the maps in time of flight (nm)");
  DepthStep = Real(0.2, w);
  // Interface index from 0 to 19, default 2.
  InterfaceIdxBox = Count(0, 19, 2, w);
  InterfaceIdxBox->setToolTip("Only odd values are allowed");
  CalculateWaveFunctionButton = new QPushButton("Calculate WF", w);
  CalculateWaveFunctionButton->setToolTip("Calculates the wavefunction inside the system");
  STOPWaveFunctionButton = new QPushButton("STOP", w);
  wf->addRow(WFcalcStatus);
  wf->addRow(WFdimension);
  wf->addRow(WFthetaGroup);
  wf->addRow(WFlambdaGroup);
  wf->addRow("zStep (nm)", DepthStep);
  wf->addRow("interface Nr", InterfaceIdxBox);
  wf->addRow(Row(w, {CalculateWaveFunctionButton, STOPWaveFunctionButton}));
  BuildWaveFunctionExtras(wf);

  // "Combined X-N"
  FormPage(PageControl, kTabs[14]);

  // "ZELM" with its inner pages.
  auto* zelm = new QWidget(PageControl);
  auto* zelmLayout = new QVBoxLayout(zelm);
  zelmLayout->setContentsMargins(2, 2, 2, 2);
  TOF_ZELM_CheckBox = new QCheckBox("ToF", zelm);
  ZELMstatus = new QLabel("Status", zelm);
  ZELMstatus->setStyleSheet("QLabel { color: red; font-weight: bold; }");
  zelmLayout->addWidget(Row(zelm, {TOF_ZELM_CheckBox, ZELMstatus}));
  // The ZELM page holds its own tab widget. FormPage works on it as on PageControl, so each inner
  // page is also a scroll area.
  auto* inner = new QTabWidget(zelm);
  zelmLayout->addWidget(inner);
  PageControl->addTab(zelm, kTabs[15]);
  QWidget* z = inner;
  QFormLayout* scaling = FormPage(inner, "Scaling");
  // The real boxes of the inner pages are the ones ZelmValues and SetZelmValues carry through
  // kZelmRealBoxes, when listed there.
  AddRealRows(scaling, z,
              {{"Scaling factor specular", &ScalingFactorBox, 1},
               {"Scaling factor diffuse", &CalDiff, 15},
               {"Scaling factor magnetic", &CalDiffMag, 15},
               {"Background", &BackgroundBox, 0}});
  QFormLayout* pol = FormPage(inner, "Polarisation");
  PolarizerEffBox = Real(1, z);
  PolarizerEffBox->setToolTip("polarization along Oy");
  AnalyzerEffBox = Real(1, z);
  AnalyzerEffBox->setToolTip("polarisation along Oy");
  Flipper1EffBox = Real(1, z);
  Flipper2EffBox = Real(1, z);
  pol->addRow(new QLabel("The quantification field is fixed along (Ox)", z));
  pol->addRow("Polarizer efficiency", PolarizerEffBox);
  pol->addRow("Analyzer efficiency", AnalyzerEffBox);
  pol->addRow("Flipper 1 efficiency", Flipper1EffBox);
  pol->addRow("Flipper 2 efficiency", Flipper2EffBox);
  QFormLayout* reso = FormPage(inner, "Resolution");
  AddRealRows(reso, z,
              {{"Slit 1 (mm)", &Slit1box, 1},
               {"Slit 2 (mm)", &Slit2box, 0.6},
               {"Sample length (mm)", &SampleLengthBox, 10},
               {"D1 (mm)", &D1box, 1450},
               {"D2 (mm)", &D2box, 470},
               {"Alpha out resolution (mrad)", &AresoBox, 1}});
  QFormLayout* rough = FormPage(inner, "Roughn");
  AddRealRows(rough, z,
              {{"Roughness (nm)", &Roughness, 4},
               {"Lateral correlation (nm)", &LateralCorrelation, 100},
               {"Replication factor", &ReplicationFactor, 1000},
               {"Magnetic replication factor", &ReplicationFactorMag, 0},
               {"Magnetic domains size (µm)", &DomainsSize, 0.1},
               {"Phi (°)", &PhiBox, 90},
               {"Delta Phi (°)", &delta_Phi, 30}});
  QFormLayout* range = FormPage(inner, "Range");
  ainminbox = Real(0, z);
  ainmaxbox = Real(40, z);
  aoutminbox = Real(0, z);
  aoutmaxbox = Real(40, z);
  ANrPtsBox = Count(0, 200, 100, z);
  lambdaMinBox = Real(0, z);
  lambdamaxBox = Real(40, z);
  range->addRow("Alpha in (mrad)", Row(z, {ainminbox, ainmaxbox}));
  range->addRow("Alpha out (mrad)", Row(z, {aoutminbox, aoutmaxbox}));
  range->addRow("Nr. points", ANrPtsBox);
  range->addRow("Lambda (Å)", Row(z, {lambdaMinBox, lambdamaxBox}));
  QFormLayout* data = FormPage(inner, "Data");
  // The base name box starts with this text.
  BaseNameBox = new QLineEdit("Nr16_Py20Ti70Py50_4", z);
  BaseNameBox->setToolTip("Press ENTER to get the number of points");
  NptsBox = Count(0, 5000, 0, z);
  data->addRow("Base name", BaseNameBox);
  data->addRow("Nr. points", NptsBox);
  QFormLayout* old = FormPage(inner, "Old");
  SimulFitRadio = new TSimRadioGroup("", {"simul", "fit"}, 2, z);
  SimulFitRadio->SetItemIndex(0);
  old->addRow(SimulFitRadio);

  // "Zeeman"
  FormPage(PageControl, kTabs[16]);
  // Recorded after all 17 pages exist and before any is hidden, so entry i is kTabs[i] with its
  // page. ShowTab uses this order to put a page back at its place.
  for (int i = 0; i < PageControl->count(); ++i)
    settingsPages_.push_back({PageControl->tabText(i), PageControl->widget(i)});

  // Handlers.
  connect(TypePolarisation, &QComboBox::currentTextChanged, this, [this] {
    if (!settingPolarisation_) TypePolarisationChange();
  });
  // Filters on both the combo box and its line edit, because FocusOut can arrive on either;
  // eventFilter runs TypePolarisationExit from there.
  TypePolarisation->installEventFilter(this);
  if (TypePolarisation->lineEdit() != nullptr)
    TypePolarisation->lineEdit()->installEventFilter(this);
  connect(particlesChoice, &TSimRadioGroup::Click, this, [this] { particlesChoiceClick(); });
  connect(RadioGroupAbscisseType, &TSimRadioGroup::Click, this,
          [this] { RadioGroupAbscisseTypeClick(); });
  connect(ToFCheckBox, &QCheckBox::toggled, this, [this] { ToFCheckBoxClick(); });
  // Both ToF boxes run the same handler. It reads only ToFCheckBox, so toggling the ZELM box
  // re-applies the state of the main ToF box.
  connect(TOF_ZELM_CheckBox, &QCheckBox::toggled, this, [this] { ToFCheckBoxClick(); });
  connect(RadioGroupCorr, &TSimRadioGroup::Click, this, [this] { RadioGroupCorrClick(); });
  connect(StopFittingButton, &QPushButton::clicked, this, [this] { StopFittingButtonClick(); });
  connect(ReplotButton, &QPushButton::clicked, this, [this] { ReplotButtonClick(); });
  connect(TestButton, &QPushButton::clicked, this, [this] {
    // The report object lives for the whole Test command, as it does for the menu entries.
    TStoredSpectraReport report;
    TestButtonClick();
  });
  connect(PolyDomainsEnabledCheckBox, &QCheckBox::toggled, this,
          [this] { PolyDomainsEnabledCheckBoxClick(); });
  connect(GetDataButton, &QPushButton::clicked, this, [this] { GetDataButtonClick(); });
  // Every change of the data-set index runs MDSIndexBoxChange, also a change made by code.
  connect(MDSIndexBox, &QSpinBox::valueChanged, this, [this] { MDSIndexBoxChange(); });
  ConnectInsideCommands();
}

// --- Creation and closing ---

void TVeltraneWindow::FormCreate() {
  setWindowState(Qt::WindowMinimized);
  move(0, 420);
  resize(1160, 340);
  setWindowState(Qt::WindowMinimized);

  // At the start only "Exp. param.", "Resolution" and "Fitting" stay in the bar. "Resolution" is
  // absent from both lists and keeps its page. The hidden pages remain in settingsPages_ for
  // ShowTab.
  ShowTab("Input/Output", false);
  ShowTab("Exp. param.", true);
  ShowTab("Fitting", true);
  for (const char* t :
       {"Stability", "MultiLayers", "Field", "Diffuse", "Profiles", "Correlations", "Gratings",
        "Surface diffraction", "MultiFits", "WaveFunction", "Combined X-N", "ZELM", "Zeeman"})
    ShowTab(t, false);

  // Numbers are written with "." whatever the locale; the check stays as a
  // guard against a float format that would not.
  MultiLayerGrid->Table().SetFloat(3, 1, 1.2);
  MultiLayerGrid->Refresh();
  if (MultiLayerGrid->Cell(3, 1) == "1,20") {
    Messages().Show(
        MsgKind::Information,
        "For a proper operation of the program, you MUST set the windows decimal symbol "
        "as dot \".\" and not comma \",\" ");
  }

  // StartupFolder is set before SettingsFile is first used just below, because SettingsFile builds
  // on it.
  StartupFolder = paths::ProgramFolder().string() + "/";
  // Dialogs without a remembered folder start in the user's documents, not
  // beside the program and its default workbook.
  ReadSimSettingsFile(SettingsFile(), UserDocumentsFolder(), Dialogs);

  // The model objects are created only once; a second call finds CurrentParameters already set.
  if (CurrentParameters == nullptr) CreateModelObjects();
  std::error_code ec;
  // The error_code overloads do not throw: a path that cannot be checked counts as no regular file
  // and leads to the default workbook.
  const std::filesystem::path saved = std::filesystem::path(Dialogs.FitFileSave.FileName);
  if (std::filesystem::is_regular_file(saved, ec)) {
    ImportFitWorkbook(saved);
    FitFIleName->setText(Q(Dialogs.FitFileSave.FileName));
  } else {
    // A missing or unreadable default workbook throws an error naming the
    // file; it leaves this handler, so the remaining creation steps are
    // skipped, and the creation guard shows it in the standard error box.
    // The tables keep their design contents and the controls their defaults.
    ImportFitWorkbook(paths::ProgramFolder() / "DefaultFitFile.xls");
  }

  // Runs after the import, so the model, the controls and the layer table reflect the workbook
  // just read.
  ReadModelFromTables();
  SetupMultiLayerGridHeaders(*CurrentParameters, MultiLayerGrid);
  SetupMultiLayerGridHeaders(*CurrentParameters, MultiLayerGrid2);

  // The data file is reloaded only when the remembered name is a regular file; otherwise nothing
  // is shown and nothing is said.
  const std::filesystem::path data = std::filesystem::path(Dialogs.DataFileOpen.FileName);
  if (std::filesystem::is_regular_file(data, ec)) {
    // A file the settings of this start refuse (a header-less file read in
    // another polarisation mode than the one it was opened in, a file changed
    // since) is no error of the start: it is named once on the status line,
    // the data stay empty, and the file stays the remembered one.
    // It is read by the reader that opened it.
    DataFileReader = ReadDataFileReader(AppSettings(), Dialogs.DataFileOpen.FileName);
    bool loaded = false;
    try {
      // The Haldu reader goes through the ZELM page; every other reader loads into MeasuredCurves
      // with the current parameters.
      if (DataFileReader == TDataFileReader::Haldu) {
        ZelmPage->ReadHalduDataFile(data);
      } else {
        MeasuredCurves->LoadDataFile(*CurrentParameters, data);
      }
      loaded = true;
    } catch (const std::exception& e) {
      // Avoids naming the file twice. If what() already contains the path, for example "cannot
      // open /d/a.dat" for /d/a.dat, only "The last data file was not reloaded. " is put in front;
      // otherwise the quoted path is added.
      const std::string why = e.what();
      ShowOnStatusLine(why.find(data.string()) != std::string::npos
                           ? "The last data file was not reloaded. " + why
                           : "The last data file \"" + data.string() + "\" was not reloaded. " +
                                 why);
    }
    // Plotting, updating the controls and showing the file name happen only after a load that did
    // not throw.
    if (loaded) {
      if (VTGraph1Dform != nullptr) VTGraph1Dform->PlotExperimentalData(*MeasuredCurves);
      UpdateControlsFromParameters(*CurrentParameters);
      DataFileName->setText(Q(Dialogs.DataFileOpen.FileName));
    }
  }
  // Columns are sized to the profile table's contents as read from the workbook.
  ProfilesGrid->resizeColumnsToContents();
}

std::filesystem::path TVeltraneWindow::SettingsFile() {
  // With StartupFolder still empty this is a path relative to the current folder.
  return std::filesystem::path(StartupFolder) / kSimSettingsFileName;
}

void TVeltraneWindow::FormClose() {
  // On failure the exception leaves before WriteDataFileReader, so the reader kind is then not
  // remembered either.
  if (!WriteSimSettingsFile(SettingsFile(), Dialogs))
    throw std::runtime_error("The settings file " + SettingsFile().string() +
                             " cannot be written.");
  // Remembers which reader opened the current data file, so that FormCreate can reopen it with the
  // same one.
  WriteDataFileReader(AppSettings(), Dialogs.DataFileOpen.FileName, DataFileReader);
}

void TVeltraneWindow::closeEvent(QCloseEvent* event) {
  // The window stays; closing it only writes the settings file (the frame
  // then minimises it).
  try {
    FormClose();
  } catch (const std::exception& e) {
    // A failure is reported in a message box and the close still goes ahead.
    Messages().Show(MsgKind::Error, e.what());
  }
  event->accept();
}

// The close goes to the enclosing subwindow when there is one, so closeEvent still runs and the
// settings are written.
void TVeltraneWindow::Exit1Click() {
  // Inside the frame the child window is closed, which the frame turns into
  // minimising it after this window has seen the close.
  if (auto* child = qobject_cast<QMdiSubWindow*>(parentWidget()))
    child->close();
  else
    close();
}

// --- Services ---

void TVeltraneWindow::WaitSeconds(int n) {
  // Seconds in a day, used to carry the clock past midnight.
  constexpr double kSecondsPerDay = 86400.0;
  const double start = SecondsOfDay(Now());
  double now = start;
  // The do-while handles events at least once, even for n ≤ 0.
  do {
    now = SecondsOfDay(Now());
    // Example: start 86399, clock now 1 → now becomes 86401, so 2 seconds have passed.
    if (now < start) now += kSecondsPerDay;  // midnight has passed
    QCoreApplication::processEvents();
    // A short sleep so the wait does not keep a core busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (!(now - start > n));
}

std::string TVeltraneWindow::SoundNoticeFile(const std::string& name) {
  // Example: name "x" gives StartupFolder + "x.wav".
  return StartupFolder + name + ".wav";
}

bool TVeltraneWindow::VoiceMessages() const { return CheckBoxSound->isChecked(); }

void TVeltraneWindow::SetVoiceMessages(bool on) { CheckBoxSound->setChecked(on); }

bool TVeltraneWindow::PlaySoundNotice(const std::string& name) {
  // Nothing is played while voice messages are off, and false is returned. Otherwise the result is
  // the player's.
  if (!VoiceMessages()) return false;
  return MediaPlayer->Play(QString::fromStdString(SoundNoticeFile(name)));
}

// --- Tabs ---

// A hidden tab is taken out of the tab bar and put back at its place when
// shown: the bar's scroll arrows and its layout go wrong with hidden tabs in
// it (the last tab hidden stops the arrows and pushes the tabs to the right).
bool TVeltraneWindow::TabShown(const QString& caption) const {
  // A page counts as shown when it is currently in PageControl. A caption not among the recorded
  // pages gives false.
  for (const auto& [text, page] : settingsPages_)
    if (text == caption) return PageControl->indexOf(page) >= 0;
  return false;
}

// All captions in creation order, hidden pages included.
QStringList TVeltraneWindow::TabCaptions() const {
  QStringList captions;
  for (const auto& page : settingsPages_) captions << page.first;
  return captions;
}

void TVeltraneWindow::ShowTab(const QString& caption, bool shown) {
  // Counts the shown pages recorded before the wanted one; that count is where the page goes back
  // in the bar.
  int position = 0;  // the index the page has among the shown ones
  for (const auto& [text, page] : settingsPages_) {
    const int index = PageControl->indexOf(page);
    if (text != caption) {
      // Example: pages A, B, C with B hidden. Showing B counts A only, so B is inserted at 1 and
      // the bar again reads A, B, C.
      if (index >= 0) ++position;
      continue;
    }
    if (shown && index < 0) PageControl->insertTab(position, page, text);
    // removeTab only takes the page out of the bar; the page widget remains alive and stays in
    // settingsPages_.
    if (!shown && index >= 0) PageControl->removeTab(index);
    // A page already in the wanted state is left as it is, and an unknown caption changes nothing.
    return;
  }
}

void TVeltraneWindow::ShowTabs(const QStringList& shown, const QStringList& hidden) {
  // Showing comes first, so a caption in both lists ends up hidden.
  for (const QString& t : shown) ShowTab(t, true);
  for (const QString& t : hidden) ShowTab(t, false);
}

void TVeltraneWindow::NonPolarisedSpecularReflectivity1Click() {
  const QStringList shown = {"Input/Output", "Exp. param.", "Fitting", "MultiLayers"};
  // Only the tabs of kInterestTabs are touched, so "Resolution" and "Zeeman" keep their state.
  ShowTabs(shown, Without(kInterestTabs, shown));
}

void TVeltraneWindow::PolarisedSpecularReflectivity1Click() {
  const QStringList shown = {"Input/Output", "Exp. param.", "Fitting", "MultiLayers", "Field"};
  ShowTabs(shown, Without(kInterestTabs, shown));
}

void TVeltraneWindow::OffSpecularScattering1Click() {
  const QStringList shown = {"Exp. param.", "MultiLayers", "ZELM"};
  ShowTabs(shown, Without(kInterestTabs, shown));
}

// Shows all interest tabs and hides none; "Resolution" and "Zeeman" are again left as they are.
void TVeltraneWindow::Everything1Click() { ShowTabs(kInterestTabs, {}); }

// --- Controls and experiment settings ---

void TVeltraneWindow::UpdateVarExperimentalParameters(TExperimentalParameters& p) {
  // Copies each control into p; the unit conversions are done here, the reverse ones in
  // UpdateControlsFromParameters.
  p.Comment = S(calculatedDataComment->text());
  p.AbscissaUnits = RadioGroupAbscisseType->ItemIndex() == 0 ? "deg" : "nm-1";
  p.Polarisation = S(TypePolarisation->currentText());
  p.TimeOfFlight = ToFCheckBox->isChecked();
  // Lambda in nm times 1e-9: 0.43 nm becomes 4.3e-10 m, computed in long double.
  p.CentralLambda = static_cast<double>(static_cast<long double>(LambdaBox->Value()) * 1e-9L);
  p.DeltaLambda = static_cast<double>(static_cast<long double>(dlambdaBox->Value()) * 1e-9L);
  p.IncidenceAngle = DegToRad(ThetaBox->Value());
  p.DeltaTheta = DegToRad(dThetaBox->Value());
  p.NrLambdaPoints = dlNbrBox->value();
  p.NrThetaPoints = dTnbrBox->value();
  p.LambdaWidthMultiplier = LambdaMultiplier->Value();
  p.ThetaWidthMultiplier = ThetaMultiplier->Value();
  p.QzWidthMultiplier = QzMultiplier->Value();
  p.NrPointsInDQz = dQzNbrBox->value();
  // The four index pairs of 0 and 1 each give one word; any other pair leaves p's previous mode.
  const int l = LambdaDistChoice->ItemIndex();
  const int t = ThetaDistChoice->ItemIndex();
  if (l == 0 && t == 1) p.DistributionMode = "full theta";
  if (l == 1 && t == 0) p.DistributionMode = "full lambda";
  if (l == 1 && t == 1) p.DistributionMode = "full theta & lambda";
  if (l == 0 && t == 0) p.DistributionMode = "gaussian";
  // Any index other than 0, 1 or 2 leaves the previous convolution word.
  switch (ConvolutionCalculationBox->ItemIndex()) {
    case 0:
      p.ConvolutionCalculation = "full";
      break;
    case 1:
      p.ConvolutionCalculation = "QzGaussian";
      break;
    case 2:
      p.ConvolutionCalculation = "QzFast";
      break;
    default:
      break;
  }
  // The distributions are built from the two spectrum tables, so those tables have to be filled
  // before the call.
  p.BuildDistributions(LambdaSpectrumGrid->Table(), ThetaSpectrumGrid->Table());
  // Item 0 gives "neutrons" and every other index gives "xrays".
  p.Particles = particlesChoice->ItemIndex() == 0 ? "neutrons" : "xrays";
  p.BeamWidth = VertSizeBox->Value();
  p.ScanRangeMin = ScanRangeMin->Value();
  p.ScanRangeStep = ScanRangeStep->Value();
  p.ScanRangeMax = ScanRangeMax->Value();
  // Field in mT times 0.001: 10 mT becomes 0.01 T.
  p.FieldMagnitude =
      static_cast<double>(static_cast<long double>(AppliedFieldMag->Value()) * 0.001L);
  p.FieldTheta = DegToRad(AppliedFieldTheta->Value());
  p.FieldPhi = DegToRad(AppliedFieldPhi->Value());
  p.NrOfMultilayers = NbrMLbox->value();
  p.ThicknessFunction = S(ThicknessFunction->text());
  p.RoughnessFunction = S(RoughnessFunction->text());
  p.MagnetizationFunction = S(MagnetizationFunction->text());
  p.PhiFunction = S(PhiFunction->text());
  p.UseThicknessFunction = UseThicknessFunction->isChecked();
  p.UseRoughnessFunction = UseRoughnessFunction->isChecked();
  p.UseMagnetizationFunction = UseMagnetizationFunction->isChecked();
  p.UsePhiFunction = UsePhiFunction->isChecked();
  p.Normalisation = NormBox->Value();
  p.NormalisationStep = NormFactorStepBox->Value();
  p.FitNormalisation = CheckBoxFitNorm->isChecked();
  p.NrIterations = SpinEditNbrIter->value();
  p.Randomness = randomnessBox->value();
  // The text of the weighting box, including a typed value not in the list.
  p.Weighting = S(PonderationTypeBox->currentText());
  p.FitStep = StepBox->Value();
  p.AbscissaMin = FitAbsMin->Value();
  p.AbscissaMax = FitAbsMax->Value();
  // The scan-type items are offset by one against the words; item 0 writes
  // nothing.
  switch (ScanType->ItemIndex()) {
    case 1:
      p.DiffuseScanType = "fixed 2T";
      break;
    case 2:
      p.DiffuseScanType = "fixed T";
      break;
    case 3:
      p.DiffuseScanType = "fixed longit.";
      break;
    default:
      break;
  }
  p.ThetaDiffMin = ThetadiffMin->Value();
  p.ThetaDiffMax = thetadiffmax->Value();
  p.ThetaDiffStep = thetadiffstep->Value();
  p.TwoThetaDiffMin = DeuxthetadiffMin->Value();
  p.TwoThetaDiffMax = DeuxThetaDiffMax->Value();
  p.TwoThetaDiffStep = DeuxThetaDiffStep->Value();
  p.AutoRangeDiff = RangeDiff->isChecked();
}

void TVeltraneWindow::UpdateControlsFromParameters(const TExperimentalParameters& p) {
  // The reverse copy: it writes every field of p into its control, undoing the unit conversions of
  // UpdateVarExperimentalParameters.
  calculatedDataComment->setText(Q(p.Comment));
  DataFileComment->setText(Q(p.DataComment));
  // Any unit word other than "deg" selects qz.
  RadioGroupAbscisseType->SetItemIndex(p.AbscissaUnits == "deg" ? 0 : 1);
  {
    // A text set from code runs no handler.
    settingPolarisation_ = true;
    // An editable box shows the text even when no item matches it.
    TypePolarisation->setCurrentText(Q(p.Polarisation));
    settingPolarisation_ = false;
  }
  ToFCheckBox->setChecked(p.TimeOfFlight);
  // Divides by 1e-9 in long double: 4.3e-10 m gives back 0.43 nm.
  LambdaBox->SetValue(static_cast<double>(static_cast<long double>(p.CentralLambda) / 1e-9L));
  dlambdaBox->SetValue(static_cast<double>(static_cast<long double>(p.DeltaLambda) / 1e-9L));
  ThetaBox->SetValue(RadToDeg(p.IncidenceAngle));
  dThetaBox->SetValue(RadToDeg(p.DeltaTheta));
  dlNbrBox->setValue(p.NrLambdaPoints);
  dTnbrBox->setValue(p.NrThetaPoints);
  LambdaMultiplier->SetValue(p.LambdaWidthMultiplier);
  ThetaMultiplier->SetValue(p.ThetaWidthMultiplier);
  QzMultiplier->SetValue(p.QzWidthMultiplier);
  dQzNbrBox->setValue(p.NrPointsInDQz);
  // A DistributionMode none of the four words match leaves both radio groups as they were.
  if (p.DistributionMode == "full theta") {
    LambdaDistChoice->SetItemIndex(0);
    ThetaDistChoice->SetItemIndex(1);
  } else if (p.DistributionMode == "full lambda") {
    LambdaDistChoice->SetItemIndex(1);
    ThetaDistChoice->SetItemIndex(0);
  } else if (p.DistributionMode == "full theta & lambda") {
    LambdaDistChoice->SetItemIndex(1);
    ThetaDistChoice->SetItemIndex(1);
  } else if (p.DistributionMode == "gaussian") {
    LambdaDistChoice->SetItemIndex(0);
    ThetaDistChoice->SetItemIndex(0);
  }
  // Also when the choice stays: the boxes follow it.
  LambdaDistChoiceClick();
  ThetaDistChoiceClick();
  // An unknown convolution word leaves the current choice.
  if (p.ConvolutionCalculation == "full") ConvolutionCalculationBox->SetItemIndex(0);
  if (p.ConvolutionCalculation == "QzGaussian") ConvolutionCalculationBox->SetItemIndex(1);
  if (p.ConvolutionCalculation == "QzFast") ConvolutionCalculationBox->SetItemIndex(2);
  VertSizeBox->SetValue(p.BeamWidth);
  ScanRangeMin->SetValue(p.ScanRangeMin);
  ScanRangeStep->SetValue(p.ScanRangeStep);
  ScanRangeMax->SetValue(p.ScanRangeMax);
  // Tesla back to mT: 0.01 T becomes 10 mT.
  AppliedFieldMag->SetValue(
      static_cast<double>(static_cast<long double>(p.FieldMagnitude) * 1000.0L));
  AppliedFieldTheta->SetValue(RadToDeg(p.FieldTheta));
  AppliedFieldPhi->SetValue(RadToDeg(p.FieldPhi));
  NbrMLbox->setValue(p.NrOfMultilayers);
  ThicknessFunction->setText(Q(p.ThicknessFunction));
  RoughnessFunction->setText(Q(p.RoughnessFunction));
  MagnetizationFunction->setText(Q(p.MagnetizationFunction));
  PhiFunction->setText(Q(p.PhiFunction));
  UseThicknessFunction->setChecked(p.UseThicknessFunction);
  UseRoughnessFunction->setChecked(p.UseRoughnessFunction);
  UseMagnetizationFunction->setChecked(p.UseMagnetizationFunction);
  UsePhiFunction->setChecked(p.UsePhiFunction);
  NormBox->SetValue(p.Normalisation);
  NormFactorStepBox->SetValue(p.NormalisationStep);
  CheckBoxFitNorm->setChecked(p.FitNormalisation);
  SpinEditNbrIter->setValue(p.NrIterations);
  randomnessBox->setValue(p.Randomness);
  PonderationTypeBox->setCurrentText(Q(p.Weighting));
  StepBox->SetValue(p.FitStep);
  FitAbsMin->SetValue(p.AbscissaMin);
  FitAbsMax->SetValue(p.AbscissaMax);
  // An unknown scan word leaves the choice; "2D" selects the last item, index 3 of the four.
  if (p.DiffuseScanType == "fixed 2T") ScanType->SetItemIndex(1);
  if (p.DiffuseScanType == "fixed T") ScanType->SetItemIndex(2);
  if (p.DiffuseScanType == "fixed longit.") ScanType->SetItemIndex(3);
  if (p.DiffuseScanType == "2D") ScanType->SetItemIndex(ScanType->Count() - 1);
  ThetadiffMin->SetValue(p.ThetaDiffMin);
  thetadiffmax->SetValue(p.ThetaDiffMax);
  thetadiffstep->SetValue(p.ThetaDiffStep);
  DeuxthetadiffMin->SetValue(p.TwoThetaDiffMin);
  DeuxThetaDiffMax->SetValue(p.TwoThetaDiffMax);
  DeuxThetaDiffStep->SetValue(p.TwoThetaDiffStep);
  RangeDiff->setChecked(p.AutoRangeDiff);

  // Applies the column widths for the polarisation the box now shows. The redraw follows
  // unconditionally.
  ApplyPolarisationColumnWidths(MultiLayerGrid->Table(), S(TypePolarisation->currentText()), true);
  MultiLayerGrid->Refresh();
  // Set from p.Particles: "neutrons" selects item 0 and any other word item 1.
  particlesChoice->SetItemIndex(p.Particles == "neutrons" ? 0 : 1);
  // Both layer tables get headers for the same parameters.
  SetupMultiLayerGridHeaders(p, MultiLayerGrid);
  SetupMultiLayerGridHeaders(p, MultiLayerGrid2);
}

void TVeltraneWindow::SetupMultiLayerGridHeaders(const TExperimentalParameters& p,
                                                 CellGridView* grid) {
  ::SetupMultiLayerGridHeaders(p, grid->Table());
  // The table is changed directly, so the view has to be redrawn to show it.
  grid->Refresh();
}

namespace {

// The real-value boxes of the "ZELM" pages, each with its field of the sheet
// values (of the same name).
struct ZelmRealBox {
  // The field of the sheet values.
  double TZelmSheetValues::*field;
  // The window's box that shows that field.
  TEditReal* TVeltraneWindow::*box;
};
// ZelmValues and SetZelmValues run over this table, so a real box is carried only when it has a
// row here.
const ZelmRealBox kZelmRealBoxes[] = {
    {&TZelmSheetValues::Slit1box, &TVeltraneWindow::Slit1box},
    {&TZelmSheetValues::Slit2box, &TVeltraneWindow::Slit2box},
    {&TZelmSheetValues::D1box, &TVeltraneWindow::D1box},
    {&TZelmSheetValues::D2box, &TVeltraneWindow::D2box},
    {&TZelmSheetValues::SampleLengthBox, &TVeltraneWindow::SampleLengthBox},
    {&TZelmSheetValues::ScalingFactorBox, &TVeltraneWindow::ScalingFactorBox},
    {&TZelmSheetValues::CalDiff, &TVeltraneWindow::CalDiff},
    {&TZelmSheetValues::BackgroundBox, &TVeltraneWindow::BackgroundBox},
    {&TZelmSheetValues::PolarizerEffBox, &TVeltraneWindow::PolarizerEffBox},
    {&TZelmSheetValues::AnalyzerEffBox, &TVeltraneWindow::AnalyzerEffBox},
    {&TZelmSheetValues::Flipper1EffBox, &TVeltraneWindow::Flipper1EffBox},
    {&TZelmSheetValues::Flipper2EffBox, &TVeltraneWindow::Flipper2EffBox},
    {&TZelmSheetValues::ainminbox, &TVeltraneWindow::ainminbox},
    {&TZelmSheetValues::ainmaxbox, &TVeltraneWindow::ainmaxbox},
    {&TZelmSheetValues::aoutminbox, &TVeltraneWindow::aoutminbox},
    {&TZelmSheetValues::aoutmaxbox, &TVeltraneWindow::aoutmaxbox},
    {&TZelmSheetValues::AresoBox, &TVeltraneWindow::AresoBox},
    {&TZelmSheetValues::Roughness, &TVeltraneWindow::Roughness},
    {&TZelmSheetValues::LateralCorrelation, &TVeltraneWindow::LateralCorrelation},
    {&TZelmSheetValues::ReplicationFactor, &TVeltraneWindow::ReplicationFactor},
    {&TZelmSheetValues::DomainsSize, &TVeltraneWindow::DomainsSize},
    {&TZelmSheetValues::delta_Phi, &TVeltraneWindow::delta_Phi},
    {&TZelmSheetValues::ReplicationFactorMag, &TVeltraneWindow::ReplicationFactorMag},
};

}  // namespace

TZelmSheetValues TVeltraneWindow::ZelmValues() const {
  // Collects the ZELM page values: the base name and two counts by hand, then every real box
  // listed in kZelmRealBoxes.
  TZelmSheetValues z;
  z.BaseNameBox = S(BaseNameBox->text());
  z.NptsBox = NptsBox->value();
  z.ANrPtsBox = ANrPtsBox->value();
  // Reads through the member pointers: the box's value goes into the matching field of z.
  for (const ZelmRealBox& e : kZelmRealBoxes) z.*e.field = (this->*e.box)->Value();
  return z;
}

void TVeltraneWindow::SetZelmValues(const TZelmSheetValues& z) {
  BaseNameBox->setText(Q(z.BaseNameBox));
  NptsBox->setValue(z.NptsBox);
  ANrPtsBox->setValue(z.ANrPtsBox);
  // The reverse of ZelmValues: each listed box receives its field.
  for (const ZelmRealBox& e : kZelmRealBoxes) (this->*e.box)->SetValue(z.*e.field);
}

// --- Handlers of the choices ---

void TVeltraneWindow::ClearCalculatedSeries() {
  // Clears upper series 5, 6 and 7 only; it does nothing while there is no graph window or chart.
  if (VTGraph1Dform == nullptr || VTGraph1Dform->xyGraph == nullptr) return;
  for (int k = 5; k <= 7; ++k) VTGraph1Dform->xyGraph->Series(k).Clear();
}

void TVeltraneWindow::ClearSeriesOfFormerMode() {
  if (VTGraph1Dform == nullptr || VTGraph1Dform->xyGraph == nullptr) return;
  // Reads the text the box shows now. After a change it is the new mode, and the count is the
  // number of channels that mode computes.
  const std::string mode = S(TypePolarisation->currentText());
  // "polarised" gives 2, "with spin-flip" 3, "with SF high field" 4, and "non polarised" or any
  // typed text 1.
  const int channels = mode == "polarised"            ? 2
                       : mode == "with spin-flip"     ? 3
                       : mode == "with SF high field" ? 4
                                                      : 1;
  VTGraph1Dform->ClearSeriesOfFormerMode(channels);
}

void TVeltraneWindow::TypePolarisationChange() {
  ClearCalculatedSeries();
  // Nothing the former mode drew may stay beside the new mode's curves.
  ClearSeriesOfFormerMode();
  // The controls are read into the parameters only after the clearing, and the layer headers are
  // then built from the updated parameters.
  UpdateVarExperimentalParameters(*CurrentParameters);
  SetupMultiLayerGridHeaders(*CurrentParameters, MultiLayerGrid);
}

void TVeltraneWindow::TypePolarisationExit() {
  // The table is redrawn only when the call reports a change in the column widths.
  if (ApplyPolarisationColumnWidths(MultiLayerGrid->Table(), S(TypePolarisation->currentText()),
                                    false))
    MultiLayerGrid->Refresh();
}

void TVeltraneWindow::particlesChoiceClick() {
  // X-rays (item 1) force "non polarised". The guard flag keeps that from also running
  // TypePolarisationChange, and ClearSeriesOfFormerMode then counts one channel.
  if (particlesChoice->ItemIndex() == 1) {
    settingPolarisation_ = true;
    TypePolarisation->setCurrentText("non polarised");
    settingPolarisation_ = false;
  }
  if (VTGraph1Dform != nullptr) VTGraph1Dform->ClearCalc();
  ClearSeriesOfFormerMode();
  // Before the model objects exist, only the curves are cleared.
  if (CurrentParameters == nullptr) return;
  UpdateVarExperimentalParameters(*CurrentParameters);
  SetupMultiLayerGridHeaders(*CurrentParameters, MultiLayerGrid);
}

void TVeltraneWindow::RadioGroupAbscisseTypeClick() {
  // Without measured curves there is nothing to convert, and the axis title stays too.
  if (MeasuredCurves == nullptr) return;
  TDataReflectivity& m = *MeasuredCurves;
  if (RadioGroupAbscisseType->ItemIndex() == 0) {
    if (VTGraph1Dform != nullptr) VTGraph1Dform->SetUpperXAxisTitle("Theta (degrees)");
    m.AbscissaUnits = "deg";
    // Abscissa is resized to the source vector, so it always has as many points as Theta or Qz.
    m.Abscissa.resize(m.Theta.size());
    for (size_t i = 0; i < m.Theta.size(); ++i) m.Abscissa[i] = RadToDeg(m.Theta[i]);
  } else {
    if (VTGraph1Dform != nullptr) VTGraph1Dform->SetUpperXAxisTitle("Qz (nm-1)");
    m.AbscissaUnits = "nm-1";
    m.Abscissa.resize(m.Qz.size());
    // Qz times 1e-9 gives nm-1: 2e8 becomes 0.2.
    for (size_t i = 0; i < m.Qz.size(); ++i) m.Abscissa[i] = m.Qz[i] * 1e-9;
  }
  if (VTGraph1Dform != nullptr) {
    // The calculated curves are cleared because they were drawn on the former abscissa; the
    // measured ones are replotted in the new unit.
    VTGraph1Dform->ClearCalc();
    VTGraph1Dform->PlotExperimentalData(m);
  }
}

void TVeltraneWindow::ToFCheckBoxClick() {
  const bool tof = ToFCheckBox->isChecked();
  // The lambda box is enabled only without ToF and while the lambda distribution is not item 1.
  LambdaBox->setEnabled(!tof && LambdaDistChoice->ItemIndex() != 1);
  ThetaBox->setEnabled(tof);
  // Without ToF, "full" convolution (item 0) is switched to "in Qz" (item 1); other choices stay.
  if (!tof && ConvolutionCalculationBox->ItemIndex() == 0)
    ConvolutionCalculationBox->SetItemIndex(1);
  // Without ToF the wave-function maps use the theta boxes, with ToF the lambda boxes; the
  // tooltips follow the same switch.
  for (TEditReal* box : {WFthetaMin, WFthetaStep, WFthetaMax}) box->setEnabled(!tof);
  for (TEditReal* box : {WFlambdaMin, WFlambdaStep, WFlambdaMax}) box->setEnabled(tof);
  WFthetaGroup->setToolTip(tof ? "Incidence angles of the maps without time of flight (deg)" : "");
  WFlambdaGroup->setToolTip(tof ? "" : "Wavelengths of the maps in time of flight (nm)");
}

// Choosing either correlation item ticks "small qz.sigma".
void TVeltraneWindow::RadioGroupCorrClick() { CheckBoxSmallAngles->setChecked(true); }

void TVeltraneWindow::StopFittingButtonClick() { simcmd::StopFittingButtonClick(*this); }

void TVeltraneWindow::ReplotButtonClick() { simcmd::ReplotButtonClick(*this); }

bool TVeltraneWindow::eventFilter(QObject* watched, QEvent* event) {
  // A mouse release on the multi-data-set group acts as a click on it.
  if (watched == GroupBox28 && event->type() == QEvent::MouseButtonRelease) GroupBox28Click();
  if (event->type() == QEvent::FocusOut &&
      (watched == TypePolarisation || watched == TypePolarisation->lineEdit())) {
    // Leaving the box for another control of the program (not a popup of
    // the box itself).
    if (!TypePolarisation->hasFocus()) TypePolarisationExit();
  }
  // Every event is passed on to the base class, so nothing is filtered out here.
  return QWidget::eventFilter(watched, event);
}

void TVeltraneWindow::MultiLayerGridAutoInsertCol() {
  // Renumbers the layer rows, redraws, then puts the focus on column 1 of the current row.
  NumberLayerRows(MultiLayerGrid->Table());
  MultiLayerGrid->Refresh();
  MultiLayerGrid->FocusCell(1, MultiLayerGrid->Row());
}

// --- Layer tables ---

void TVeltraneWindow::FillGridFromMultiLayer(const TMultiLayer& multilayer, CellGridView* grid) {
  ::FillGridFromMultiLayer(multilayer, grid->Table(), *CurrentParameters);
  // The free function writes to the table only, so the view is redrawn here. It reads
  // *CurrentParameters, which must already exist.
  grid->Refresh();
}

void TVeltraneWindow::WriteMultiLayerToGrid(const TMultiLayer& multilayer, CellGridView* grid) {
  ::WriteMultiLayerToGrid(multilayer, grid->Table(), *CurrentParameters);
  grid->Refresh();
}

void TVeltraneWindow::CopyML1intoML21Click() {
  // Does nothing while a fit runs, since it reads the controls into the fit's parameters.
  if (FitRunning()) return;
  UpdateVarExperimentalParameters(*CurrentParameters);
  // Layer table 1 is read into CurrentMultiLayer first, so the copy holds what table 1 shows at
  // this moment.
  CurrentMultiLayer->ReadFromGrid(MultiLayerGrid->Table(), *CurrentParameters);
  MultiLayerGrid->Refresh();  // the read colours the rows
  SecondMultiLayer->CopyFrom(*CurrentMultiLayer);
  // Table 2 is written from the copy, and its headers follow the current parameters.
  WriteMultiLayerToGrid(*SecondMultiLayer, MultiLayerGrid2);
  SetupMultiLayerGridHeaders(*CurrentParameters, MultiLayerGrid2);
}

// --- Fit workbook and exports ---

TFitTables TVeltraneWindow::FitTables() {
  // Pointers into the grids' own tables; they stay valid as long as the grids, which this window
  // owns.
  TFitTables tables;
  tables.MultiLayerGrid = &MultiLayerGrid->Table();
  tables.ParametersGrid = &ParametersGrid->Table();
  tables.LambdaSpectrumGrid = &LambdaSpectrumGrid->Table();
  tables.ThetaSpectrumGrid = &ThetaSpectrumGrid->Table();
  tables.ProfilesGrid = &ProfilesGrid->Table();
  tables.MultiLayerGrid2 = &MultiLayerGrid2->Table();
  tables.MDSParamsGrid = &MDSParamsGrid->Table();
  return tables;
}

void TVeltraneWindow::ImportFitWorkbook(const std::filesystem::path& file) {
  // If the read throws, the exception leaves before any view is redrawn.
  ReadFitWorkbook(file, FitTables());
  for (CellGridView* g : {MultiLayerGrid, ParametersGrid, LambdaSpectrumGrid, ThetaSpectrumGrid,
                          ProfilesGrid, MultiLayerGrid2, MDSParamsGrid})
    g->Refresh();
}

void TVeltraneWindow::ExportFitWorkbook(const std::filesystem::path& file) {
  WriteFitWorkbook(file, FitTables());
}

namespace {

std::string FolderOf(const std::string& file) {
  // Example: "/d/a.xls" gives "/d"; a bare file name gives "".
  return std::filesystem::path(file).parent_path().string();
}

// The name a dialog starts from: its file when it has one, else its folder.
std::string DialogStart(const TFileDialogState& state) {
  // An empty name or "*.*" starts the dialog in the remembered folder; SaveFitFile1Click sets
  // "*.*" to get exactly that.
  if (state.FileName.empty() || state.FileName == "*.*") return state.InitialDir;
  return state.FileName;
}

// Runs the open or the save dialog from the state's file or folder; the
// chosen file and its folder are kept in the state.
bool RunFileDialog(bool save, TFileDialogState& state, const std::string& caption,
                   const std::string& filter, std::string& file) {
  // `file` is both the start name given to the dialog and the chosen name returned from it.
  file = DialogStart(state);
  if (!(save ? ::Dialogs().SaveFile(caption, filter, file)
             : ::Dialogs().OpenFile(caption, filter, file)))
    return false;
  state.FileName = file;
  // After a choice the state holds the file and its folder, so the next dialog starts from this
  // file.
  state.InitialDir = FolderOf(file);
  return true;
}

}  // namespace

bool TVeltraneWindow::RunOpenDialog(TFileDialogState& state, const std::string& caption,
                                    const std::string& filter, std::string& file) {
  return RunFileDialog(false, state, caption, filter, file);
}

bool TVeltraneWindow::RunSaveDialog(TFileDialogState& state, const std::string& caption,
                                    const std::string& filter, std::string& file) {
  return RunFileDialog(true, state, caption, filter, file);
}

void TVeltraneWindow::ReadModelFromTables() {
  // Starts from the boxes' values, so any ZELM field the sheet read does not set keeps what its
  // box shows.
  TZelmSheetValues zelm = ZelmValues();
  CurrentParameters->ReadFromSheet(ParametersGrid->Table(), LambdaSpectrumGrid->Table(),
                                   ThetaSpectrumGrid->Table(), zelm);
  SetZelmValues(zelm);
  ParametersGrid->Refresh();
  // Sets the controls from the sheet, then reads them back, so the parameters hold exactly what
  // the controls show.
  UpdateControlsFromParameters(*CurrentParameters);
  UpdateVarExperimentalParameters(*CurrentParameters);
  // Profiles and layers are read last, with the parameters just taken from the controls.
  CurrentProfiles->ReadFromGrid(ProfilesGrid->Table());
  CurrentMultiLayer->ReadFromGrid(MultiLayerGrid->Table(), *CurrentParameters);
  MultiLayerGrid->Refresh();
}

void TVeltraneWindow::OpenFitFile1Click() {
  // Does nothing while a fit runs.
  if (FitRunning()) return;
  std::string file;
  if (RunOpenDialog(Dialogs.FitFileOpen, "Open Fit File", "Excel 5|*.xls", file)) {
    // The chosen file's folder becomes the current folder of the process.
    QDir::setCurrent(Q(FolderOf(file)));
    // The workbook replaces the tables only when it has been read whole; the
    // layer table then holds exactly the sheet's cells.
    {
      // The wait cursor lasts for the import only. If the import throws, the name box and
      // ReadModelFromTables are skipped.
      const TWaitCursor busy;
      ImportFitWorkbook(std::filesystem::path(file));
    }
    FitFIleName->setText(Q(file));
  }
  // Also runs when the dialog is cancelled; the current tables are then read into the model again.
  ReadModelFromTables();
}

void TVeltraneWindow::SaveFitFile1Click() {
  if (FitRunning()) return;  // it reads the boxes into the fit's settings
  UpdateVarExperimentalParameters(*CurrentParameters);
  // The parameter sheet is rewritten before the dialog, so it is updated even when the save is
  // cancelled.
  CurrentParameters->WriteToSheet(ParametersGrid->Table(), ZelmValues());
  ParametersGrid->Refresh();
  // The default workbook is never offered as the file to overwrite.
  std::error_code ec;
  // With an error_code, equivalent returns false instead of throwing when it cannot compare, such
  // as for a missing file.
  if (std::filesystem::equivalent(std::filesystem::path(Dialogs.FitFileSave.FileName),
                                  paths::ProgramFolder() / "DefaultFitFile.xls", ec)) {
    // "*.*" makes DialogStart use the folder, and a folder equal to the program folder is replaced
    // by the user's documents.
    Dialogs.FitFileSave.FileName = "*.*";
    if (std::filesystem::equivalent(std::filesystem::path(Dialogs.FitFileSave.InitialDir),
                                    paths::ProgramFolder(), ec))
      Dialogs.FitFileSave.InitialDir = UserDocumentsFolder();
  }
  std::string file;
  if (RunSaveDialog(Dialogs.FitFileSave, "Save Fit File", "Excel 5|*.xls", file)) {
    SavingLabel->show();
    // raise keeps the label above the table in their shared cell, and repaint draws it at once,
    // before the export blocks the window.
    SavingLabel->raise();
    SavingLabel->repaint();
    QDir::setCurrent(Q(FolderOf(file)));
    try {
      ExportFitWorkbook(std::filesystem::path(file));
    } catch (...) {
      // The label is hidden before the error is passed on, so a failed export does not leave it
      // over the table.
      SavingLabel->hide();
      throw;
    }
    FitFIleName->setText(Q(file));
  }
  SavingLabel->hide();
  // The open dialog starts next in the folder last used for saving, whether or not a file was
  // saved.
  Dialogs.FitFileOpen.InitialDir = Dialogs.FitFileSave.InitialDir;
}

void TVeltraneWindow::SaveMLasHTML1Click() {
  std::string file;
  // Writes the layer table as it is shown, without reading the controls first. Both HTML exports
  // share HtmlDialog, so each starts from the last HTML file.
  if (!RunSaveDialog(HtmlDialog, "Save ML as HTML", "html|*.html", file)) return;
  QDir::setCurrent(Q(FolderOf(file)));
  SaveTableAsHtml(MultiLayerGrid->Table(), std::filesystem::path(file), "MultiLayer");
}

void TVeltraneWindow::SaveParametersasHTML1Click() {
  if (FitRunning()) return;  // it reads the boxes into the fit's settings
  UpdateVarExperimentalParameters(*CurrentParameters);
  // As for the fit file, the sheet is written from the controls before the dialog, and stays
  // updated even when it is cancelled.
  CurrentParameters->WriteToSheet(ParametersGrid->Table(), ZelmValues());
  ParametersGrid->Refresh();
  std::string file;
  if (!RunSaveDialog(HtmlDialog, "Save Parameters as HTML", "html|*.html", file)) return;
  QDir::setCurrent(Q(FolderOf(file)));
  SaveTableAsHtml(ParametersGrid->Table(), std::filesystem::path(file), "Parameters");
}
