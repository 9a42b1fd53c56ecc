/*
 * Runs the one-dimensional graph window: four choosers name spectra of Spectres1D shown as curves
 * A..D, drawn in series 1..4 with their imaginary parts in series 5..8, alongside axis-limit
 * boxes, two cursors, a zoom stack, an integral or monitor box and menus to read, save and delete
 * curves. A chooser's text change replots its curve through PlotCurve, which reads the shared
 * colour and scale arrays. RefreshCurves replots all four curves, then reapplies error bars and
 * the cursor integral. Menu and button handlers run inside Guarded, which turns exceptions into
 * error messages. File readers go through ReadInto, and settingText_ keeps programmatic chooser
 * edits from replotting.
 */
#include "graphs/Tgraph1dform.h"

#include <QDir>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QStyle>
#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "graphs/ChooserHint.h"
#include "graphs/TAxisSeriesDialog.h"
#include "graphs/Tperbox.h"
#include "graphs/core/CurveCommands.h"
#include "graphs/core/CurvePoints.h"
#include "graphs/core/CurveScale.h"
#include "graphs/core/NumberedFile.h"
#include "parser/ui/NumberBoxRoom.h"
#include "parser/ui/TEditReal.h"
#include "platform/NumberText.h"
#include "platform/Services.h"
#include "platform/qt/Shortcuts.h"
#include "platform/qt/TxyGraph.h"
#include "platform/qt/WaitCursor.h"
#include "platform/qt/WindowMessages.h"
#include "spectra/AsciiTables.h"
#include "spectra/CurveTextFiles.h"
#include "spectra/FileHelpers.h"
#include "spectra/LogbookFile.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumFiles.h"
#include "spectra/StoredSpectra.h"
#include "spectra/nexus/NexusFiles.h"
#include "spectra/ui/TDropDownComboBox.h"
#include "spectra/ui/Tboitnoir.h"
#include "ui_Tgraph1dform.h"

// Cleared by the destructor only when it still points at that window.
Tgraph1dform* graph1dform = nullptr;

// Shared per-curve state indexed by curve number minus one; PlotCurve reads the colours and the
// scale exponents, OnPerboxNotify writes the exponents, and FormCreate resets them to 1.
std::array<QColor, 4> CurveColors;
std::array<QColor, 4> ImaginaryColors;
std::array<int, 4> CurveScales{6, 6, 6, 6};

namespace fs = std::filesystem;

namespace {

// A colour given as 0x00BBGGRR.
QColor Bgr(unsigned v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }

// The low byte is red, so 0x0000FF gives pure red and 0xFF0000 pure blue.
const QColor kRedCursor = Bgr(0x0000FF);
const QColor kBlueCursor = Bgr(0xFF0000);

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A bare file name has an empty parent path, which MoveCurrentFolder treats as "leave the current
// folder alone".
std::string FolderOf(const std::string& file) { return fs::path(file).parent_path().string(); }

// Ends a handler whose callee has shown its message already.
struct TRefusalShown {};

// Enter in an axis box whose text is not a number, or a number beyond the
// limits the chart draws: `refuse` runs in place of the box's own handling
// (no reformatting to 0, no returnPressed) with why, naming the text.
class NumberOnEnter : public QObject {
 public:
  // The filter is parented to the box, so it is deleted together with it.
  NumberOnEnter(TEditReal* box, std::function<void(TEditReal*, const std::string&)> refuse)
      : QObject(box), box_(box), refuse_(std::move(refuse)) {
    box->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false lets every other event and every other key reach the box unchanged.
    if (watched != box_ || event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    const std::string typed = box_->text().toStdString();
    double v = 0;
    // The raw text is parsed first, so a text that is not a number never reaches GetValue.
    if (!numtext::TryParseDouble(typed, v)) {
      refuse_(box_, "\"" + typed + "\" is not a number");
      return true;
    }
    // The value the box takes (beyond the range of a double, the nearest
    // finite one), as the box shows it.
    v = box_->GetValue();
    // The absolute value covers both signs; a value exactly equal to kLargestLimit is accepted.
    if (std::fabs(v) > TAxis::kLargestLimit) {
      refuse_(box_, box_->FormatValue(v).toStdString() +
                        " is beyond the largest limit the chart draws, " +
                        numtext::General(TAxis::kLargestLimit));
      // Returning true consumes the key, so returnPressed never fires and AxisBoxEnter does not
      // run.
      return true;
    }
    // A valid number falls through to the box, whose returnPressed then runs AxisBoxEnter.
    return false;
  }

 private:
  TEditReal* box_;
  std::function<void(TEditReal*, const std::string&)> refuse_;
};

// Moves the current folder to the folder of a file chosen in a dialog.
void MoveCurrentFolder(const std::string& file) {
  const std::string folder = FolderOf(file);
  if (!folder.empty()) QDir::setCurrent(Q(folder));
}

}  // namespace

// The designer widgets are copied into members so the rest of the class uses them directly.
Tgraph1dform::Tgraph1dform(QWidget* owner) : QWidget(owner), ui(new Ui::Tgraph1dform) {
  ui->setupUi(this);
  setObjectName("graph1dform");
  setWindowTitle("Graph1D");

  xyGraph1 = ui->xyGraph1;
  cocourbe1 = ui->cocourbe1;
  cocourbe2 = ui->cocourbe2;
  cocourbe3 = ui->cocourbe3;
  cocourbe4 = ui->cocourbe4;
  perbox1 = ui->perbox1;
  perbox2 = ui->perbox2;
  perbox3 = ui->perbox3;
  perbox4 = ui->perbox4;
  // Choosers[k-1] and Perboxes[k-1] belong to curve k; CurveOf, DeleteCurveClick and
  // OnPerboxNotify all rely on this order.
  Choosers = {cocourbe1, cocourbe2, cocourbe3, cocourbe4};
  Perboxes = {perbox1, perbox2, perbox3, perbox4};
  Edit5 = ui->Edit5;
  XminBox = ui->XminBox;
  XmaxBox = ui->XmaxBox;
  YminBox = ui->YminBox;
  YmaxBox = ui->YmaxBox;
  Xpos = ui->Xpos;
  Ypos = ui->Ypos;
  PosCurseurRouge = ui->PosCurseurRouge;
  Edit2 = ui->Edit2;
  PosCurseurBleu = ui->PosCurseurBleu;
  Edit4 = ui->Edit4;
  CalculationCombo = ui->CalculationCombo;
  CourbeAintegrerBox = ui->CourbeAintegrerBox;
  IntegralBox = ui->IntegralBox;
  SpeedButton7 = ui->SpeedButton7;
  SpeedButton8 = ui->SpeedButton8;
  ToggleLinLog = ui->ToggleLinLog;
  FileTypeButton = ui->FileTypeButton;
  GetFileButton = ui->GetFileButton;
  FileNrSpinEdit = ui->FileNrSpinEdit;

  for (TEditReal* box : {XminBox, XmaxBox, YminBox, YmaxBox}) box->NbrDecimales = 10;
  for (TEditReal* box : {Xpos, Ypos}) box->NbrDecimales = 5;
  IntegralBox->NbrDecimales = 10;
  IntegralBox->NbrCarac = 10;
  // The cursor boxes are wide enough for the widest text of their formats
  // (five whole digits and seven decimals, four and eight, with a sign).
  for (QLineEdit* box : {PosCurseurRouge, PosCurseurBleu, Edit2, Edit4}) {
    box->ensurePolished();
    const bool position = box == PosCurseurRouge || box == PosCurseurBleu;
    const QString widest = Q(position ? CursorPositionText(-88888.8) : CursorValueText(-8888.8));
    box->setMinimumWidth(LineEditWidthFor(*box, widest));
  }
  // The mini-parser's box shows its caption whole at every size.
  Edit5->ensurePolished();
  Edit5->setMinimumWidth(LineEditWidthFor(*Edit5, Edit5->text()));
  CalculationCombo->setCurrentText("Integral");
  CourbeAintegrerBox->setCurrentText("A");

  // The curve controls as the form describes them, then their loading steps.
  static const QColor kLetterColors[] = {Qt::black, Qt::red, Qt::blue, QColor(0, 127, 0)};
  // Each control gets minimum 1, maximum 31, its curve number, its letter colour and value 6, all
  // before Loaded().
  for (int k = 1; k <= 4; ++k) {
    Tperbox* box = Perboxes[k - 1];
    box->Setmin(1);
    box->Setmax(31);
    box->Setspectre(k);
    box->Setcouleur(kLetterColors[k - 1]);
    box->Setvaleur(6);
    box->Loaded();
  }

  // Tool buttons: icons, their hints name them.
  const auto icon = [this](QStyle::StandardPixmap p) { return style()->standardIcon(p); };
  ui->SpeedButton1->setIcon(QIcon::fromTheme("document-print", icon(QStyle::SP_DialogSaveButton)));
  ui->SpeedButton2->setIcon(icon(QStyle::SP_BrowserReload));
  ui->SpeedButton3->setIcon(icon(QStyle::SP_FileDialogDetailedView));
  ui->SpeedButton4->setIcon(icon(QStyle::SP_FileDialogListView));
  ui->SpeedButton6->setIcon(QIcon::fromTheme("zoom-in", icon(QStyle::SP_ArrowUp)));
  ui->SpeedButton5->setIcon(QIcon::fromTheme("zoom-out", icon(QStyle::SP_ArrowDown)));

  // The chart: curves 1..4 and their imaginary parts 5..8.
  xyGraph1->SetLegendVisible(true);
  xyGraph1->SetLegendSkipsEmpty(true);
  xyGraph1->XAxis().SetAutoSize(true);
  xyGraph1->YAxis().SetAutoSize(true);
  // All eight series, so the imaginary-part series 5..8 get the same drawing settings as the
  // curves.
  for (int k = 1; k <= 8; ++k) {
    TDataSeries& s = xyGraph1->Series(k);
    s.SetReplaceSameX(true);
    s.SetDrawPoints(false);
    s.SetLineStyle(TLineStyle::Solid);
  }

  // These dialog records persist across calls; later handlers overwrite DefaultExt, Filter and
  // FileName, so each handler sets what it needs before running a dialog.
  OpenDialog1 = {"Ouverture courbe 1D", "*.1D", "*.1D|*.1D*|autre|*.*", "", ""};
  SaveDialog1 = {"Sauvegarde courbe 1D", "*.1D", "*.1D|*.1D", "", ""};

  BuildMenus();

  // Choosers.
  for (TDropDownComboBox* c : Choosers) {
    c->setInsertPolicy(QComboBox::NoInsert);
    c->OnDropDown = [this] { cocourbedropdown(); };
    connect(c, &QComboBox::editTextChanged, this, [this, c] {
      if (!settingText_) Guarded([this, c] { cocourbe1Change(c); });
    });
  }
  // Enter in the expression box evaluates the line, auto-saves when AutoSave is checked, and
  // refreshes all curves.
  connect(Edit5, &QLineEdit::returnPressed, this, [this] { Guarded([this] { Edit5KeyDown(); }); });
  connect(ui->SpeedButton1, &QToolButton::clicked, this, [this] { xyGraph1->Print(); });
  connect(ui->SpeedButton2, &QToolButton::clicked, this,
          [this] { Guarded([this] { RefreshCurves(); }); });
  connect(ui->SpeedButton3, &QToolButton::clicked, this, &Tgraph1dform::GraphDesignerClick);
  connect(ui->SpeedButton4, &QToolButton::clicked, this, &Tgraph1dform::SeriesWizardClick);
  connect(ui->SpeedButton6, &QToolButton::clicked, this, &Tgraph1dform::ZoomInClick);
  connect(ui->SpeedButton5, &QToolButton::clicked, this, &Tgraph1dform::ZoomOutClick);
  connect(SpeedButton8, &QPushButton::clicked, this, &Tgraph1dform::SpeedButton8Click);
  connect(SpeedButton7, &QPushButton::clicked, this, &Tgraph1dform::SpeedButton7Click);
  connect(ToggleLinLog, &QPushButton::clicked, this,
          [this] { Guarded([this] { ToggleLinLogClick(); }); });
  // Enter with a valid number fixes that axis limit; invalid text is stopped earlier by
  // NumberOnEnter.
  for (TEditReal* box : {XminBox, XmaxBox, YminBox, YmaxBox})
    connect(box, &QLineEdit::returnPressed, this,
            [this, box] { Guarded([this, box] { AxisBoxEnter(box); }); });
  // The axis boxes show the limits of every drawing; a text that is not a
  // number is refused and the box gets its limit back.
  const auto limitOf = [this](TEditReal* box) {
    if (box == XminBox) return xyGraph1->XAxis().Min();
    if (box == XmaxBox) return xyGraph1->XAxis().Max();
    if (box == YminBox) return xyGraph1->YAxis().Min();
    return xyGraph1->YAxis().Max();
  };
  // After each redraw the boxes show the limits the chart actually used, including automatic ones.
  connect(xyGraph1, &TxyGraph::Redrawn, this, [this, limitOf] {
    // A limit being typed stays: the box leaves the user's edit alone.
    for (TEditReal* box : {XminBox, XmaxBox, YminBox, YmaxBox}) box->SetValue(limitOf(box));
  });
  // For example, "abc" typed in a box named XminBox puts back the X axis minimum, clears the
  // modified flag, and shows "... : Xmin stays <value>", because chopped(3) drops the last three
  // characters of the object name.
  for (TEditReal* box : {XminBox, XmaxBox, YminBox, YmaxBox})
    new NumberOnEnter(box, [limitOf](TEditReal* b, const std::string& why) {
      const double kept = limitOf(b);
      b->ReplaceValue(kept);
      b->setModified(false);
      Messages().Show(MsgKind::Error, why + ": " + b->objectName().chopped(3).toStdString() +
                                          " stays " + b->text().toStdString());
    });
  // The pointer position over the chart is shown in axis units.
  connect(xyGraph1, &TxyGraph::MouseMoved, this, [this](double x, double y) {
    Xpos->SetValue(x);
    Ypos->SetValue(y);
  });
  // A press is converted from pixels to axis values before CursorPlacement decides what it means.
  connect(xyGraph1, &TxyGraph::MousePressed, this, [this](const QPoint& pos, Qt::MouseButton b) {
    double mx = 0, my = 0;
    xyGraph1->MouseToValues(pos, mx, my);
    CursorPlacement(mx, my, b);
  });
  // The spin buttons step the red or the blue cursor by one point of series 1 (curve A).
  connect(ui->SpinButton1Up, &QToolButton::clicked, this, [this] { StepCursor(true, 1); });
  connect(ui->SpinButton1Down, &QToolButton::clicked, this, [this] { StepCursor(true, -1); });
  connect(ui->SpinButton2Up, &QToolButton::clicked, this, [this] { StepCursor(false, 1); });
  connect(ui->SpinButton2Down, &QToolButton::clicked, this, [this] { StepCursor(false, -1); });
  // Both combos run the same recomputation, so changing either the quantity or the curve letter
  // updates the box.
  connect(CalculationCombo, &QComboBox::currentTextChanged, this,
          &Tgraph1dform::CalculationComboChange);
  connect(CourbeAintegrerBox, &QComboBox::currentTextChanged, this,
          &Tgraph1dform::CalculationComboChange);
  connect(FileTypeButton, &QPushButton::clicked, this, &Tgraph1dform::FileTypeButtonClick);
  connect(GetFileButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { GetFileButtonClick(); }); });
  GiveNumberBoxesTheirRoom(this);
}

// Clearing the global only when it points here leaves another window's pointer intact.
Tgraph1dform::~Tgraph1dform() {
  if (graph1dform == this) graph1dform = nullptr;
  delete ui;
}

// Builds the menu bar; add wraps each handler in Guarded, so a throwing handler shows a message
// instead of leaving the slot.
void Tgraph1dform::BuildMenus() {
  MenuBar = EmbedMenuBar(this);
  MenuBar->addMenu("Graph1D :");
  const auto add = [this](QMenu* menu, const QString& text, std::function<void()> handler) {
    QAction* a = menu->addAction(text);
    connect(a, &QAction::triggered, this, [this, handler] { Guarded(handler); });
    return a;
  };
  const char* const letters[] = {"A", "B", "C", "D"};

  QMenu* open = MenuBar->addMenu("Open");
  QMenu* read = open->addMenu("Read");
  // k is captured by value, so each entry keeps its own curve number after the loop ends.
  for (int k = 1; k <= 4; ++k) add(read, letters[k - 1], [this, k] { ReadCurveClick(k); });
  add(open, "Read From ASCII", [this] { ReadFromASCII1Click(); });
  QMenu* read00 = open->addMenu("Read From .00");
  add(read00, "A", [this] { Read00AClick(); });
  for (int k = 2; k <= 4; ++k) read00->addAction(letters[k - 1]);
  QMenu* readNexus = open->addMenu("Read from NeXus");
  for (int k = 1; k <= 4; ++k) add(readNexus, letters[k - 1], [this, k] { ReadNeXusClick(k); });
  add(open, "Read from Nex QNL", [this] { ReadformNexQNL1Click(); });
  // This entry reads an old-format file through Save1Click.
  add(open, "Read from old version", [this] { Save1Click(); });
  add(open, "Read .UXD", [this] { ReadUXD1Click(); });
  add(open, "Read .dat (W62 W73)", [this] { ReadW62dat1Click(); });
  add(open, "Read McStas", [this] { ReadMcStas1Click(); });

  QMenu* save = MenuBar->addMenu("Save");
  QMenu* saveBinary = save->addMenu("Save");
  for (int k = 1; k <= 4; ++k) add(saveBinary, letters[k - 1], [this, k] { SaveCurveClick(k); });
  QMenu* saveAscii = save->addMenu("Save To ASCII");
  for (int k = 1; k <= 4; ++k)
    add(saveAscii, letters[k - 1], [this, k] { SaveCurveASCIIClick(k); });
  QMenu* saveNexus = save->addMenu("Save to NeXus");
  for (int k = 1; k <= 4; ++k) add(saveNexus, letters[k - 1], [this, k] { SaveNeXusClick(k); });
  add(save, "Save to .XY", [this] { SavetoXY1Click(); });
  // AutoSave starts checked; Edit5KeyDown reads it on every Enter.
  AutoSave = save->addAction("AutoSave");
  AutoSave->setCheckable(true);
  AutoSave->setChecked(true);

  QMenu* edit = MenuBar->addMenu("Edit");
  QMenu* editDelete = edit->addMenu("Delete");
  for (int k = 1; k <= 4; ++k) add(editDelete, letters[k - 1], [this, k] { DeleteCurveClick(k); });
  add(editDelete, "4 curves", [this] { Delete4CurvesClick(); });
  add(editDelete, "All", [this] { DeleteAllClick(); });
  add(edit, "Copy To Clipboard", [this] { xyGraph1->CopyToClipboard(); });
  edit->addAction("Print");

  QMenu* operation = MenuBar->addMenu("Operation");
  QMenu* opDelete = operation->addMenu("Delete");
  for (int k = 1; k <= 4; ++k) add(opDelete, letters[k - 1], [this, k] { DeleteCurveClick(k); });
  add(opDelete, "All", [this] { DeleteAllClick(); });
  // The action flips its own check state when triggered, and ApplyErrorBars then reads that state.
  DisplayErrorBars = operation->addAction("Display Error Bars");
  DisplayErrorBars->setCheckable(true);
  connect(DisplayErrorBars, &QAction::triggered, this, [this] { ApplyErrorBars(); });
  add(operation, "Calculate Error Bars", [this] { CalculateErrorBarsClick(); });
}

void Tgraph1dform::FormCreate() {
  // 1. Minimised at (0, 0), 520 x 400.
  setWindowState(Qt::WindowMinimized);
  move(0, 0);
  resize(520, 400);
  // 2. A fixed zero for the four curves.
  for (int k = 1; k <= 4; ++k) xyGraph1->Series(k).SetZero(-1e-8);
  // 3. Scale exponents 1 until the controls send theirs.
  CurveScales = {1, 1, 1, 1};
  // 4. The cursors at the ends of the X axis.
  xyGraph1->SetMark(1, xyGraph1->XAxis().Min(), kRedCursor, "1");
  xyGraph1->SetMark(2, xyGraph1->XAxis().Max(), kBlueCursor, "2");
  // 5. The shared colours.
  CurveColors = {Bgr(0), Bgr(0xFF), Bgr(0xFF0000), Bgr(0x7F00)};
  ImaginaryColors = {Bgr(0xFFFF00), Bgr(0xFF00FF), Bgr(0xFFFF), Bgr(0x7F0000)};
  // 6. Slots 1..4 of the store in curves A..D.
  for (int j = 1; j <= 4; ++j) {
    // Slot j goes to curve j; an empty slot leaves that chooser blank and unplotted. Both chooser
    // edits run under settingText_, so the curve is plotted here directly.
    const spectre* s = Spectres1D.Slot(j);
    if (s == nullptr) continue;
    AddChooserItem(Choosers[j - 1], Q(s->Name));
    SetChooserText(Choosers[j - 1], Q(s->Name));
    PlotCurve(j, j);
  }
  // 7. The controls report to this window.
  for (Tperbox* box : Perboxes) box->NotifyWindow = this;
  // 8. Scale 1 for every curve; each control's message replots its curve.
  for (Tperbox* box : Perboxes) box->Setvaleur(6);
  // 9.
  zoom_.SetLevel(0);
  // 10. How the curves are drawn.
  for (int k = 1; k <= 4; ++k) {
    TDataSeries& s = xyGraph1->Series(k);
    s.SetDrawPoints(false);
    s.SetLineColor(CurveColors[k - 1]);
    s.SetLineStyle(TLineStyle::Solid);
    s.SetPointColor(CurveColors[k - 1]);
  }
  // The boxes take the limits as they stand once the curves are loaded.
  XminBox->SetValue(xyGraph1->XAxis().Min());
  XmaxBox->SetValue(xyGraph1->XAxis().Max());
  YminBox->SetValue(xyGraph1->YAxis().Min());
  YmaxBox->SetValue(xyGraph1->YAxis().Max());
}

// ---------------------------------------------------------------- curves

void Tgraph1dform::PlotCurve(int slot, int k) {
  // Outside 1..4, series k and k+4 would belong to no curve, so the call is ignored.
  if (k < 1 || k > 4) return;
  TDataSeries& series = xyGraph1->Series(k);
  TDataSeries& imaginary = xyGraph1->Series(k + 4);
  const spectre* s = Spectres1D.Slot(slot);
  // Each BeginBatch is paired with an EndBatch, including on the early return below.
  series.BeginBatch();
  series.Clear();
  if (s == nullptr) {
    // A name that is not stored: nothing to show for this curve.
    imaginary.Clear();
    series.EndBatch();
    return;
  }
  // The curve's scale exponent becomes a factor for the y values, and the X axis log flag is
  // passed along so the points suit a logarithmic X axis.
  const TCurvePlot plot =
      BuildCurvePlot(*s, CurveScaleFactor(CurveScales[k - 1]), xyGraph1->XAxis().Log());
  series.SetName(Q(plot.Name));
  series.SetLineColor(CurveColors[k - 1]);
  series.SetPointColor(CurveColors[k - 1]);
  for (const TCurvePoint& p : plot.Points) series.Add(p.x, p.y);
  imaginary.BeginBatch();
  imaginary.Clear();
  // The imaginary series is always cleared but filled only for complex data, so a real spectrum
  // that replaces a complex one leaves no stale imaginary line.
  if (plot.HasImaginary) {
    imaginary.SetName(Q(plot.ImaginaryName));
    imaginary.SetDrawPoints(false);
    imaginary.SetLineColor(ImaginaryColors[k - 1]);
    imaginary.SetPointColor(ImaginaryColors[k - 1]);
    imaginary.SetLineStyle(TLineStyle::Solid);
    for (const TCurvePoint& p : plot.Imaginary) imaginary.Add(p.x, p.y);
  }
  imaginary.EndBatch();
  series.EndBatch();
}

// Returns the curve number from the chooser's position in Choosers, or 0 for any other widget.
int Tgraph1dform::CurveOf(const QComboBox* chooser) const {
  for (int k = 1; k <= 4; ++k)
    if (Choosers[k - 1] == chooser) return k;
  return 0;
}

// Looks up the name typed in the chooser and replots that curve; for curve A the X axis title
// becomes the spectrum's TypeX, or empty when no spectrum matches.
void Tgraph1dform::cocourbe1Change(QComboBox* chooser) {
  const int k = CurveOf(chooser);
  if (k == 0) return;
  const int slot = FindSpectrumByName(Spectres1D, chooser->currentText().toStdString());
  PlotCurve(slot, k);
  if (k == 1) {
    const spectre* s = Spectres1D.Slot(slot);
    xyGraph1->XAxis().SetTitle(s != nullptr ? Q(s->TypeX) : QString());
  }
  AddHint(chooser, Spectres1D);
}

// The flag stops editTextChanged from re-entering cocourbe1Change; callers that need a replot make
// it themselves.
void Tgraph1dform::SetChooserText(QComboBox* chooser, const QString& text) {
  settingText_ = true;
  chooser->setEditText(text);
  settingText_ = false;
}

void Tgraph1dform::AddChooserItem(QComboBox* chooser, const QString& name) {
  // Adding to an empty list would select the new entry: keep the text.
  const QString text = chooser->currentText();
  settingText_ = true;
  chooser->addItem(name);
  chooser->setEditText(text);
  settingText_ = false;
}

// Every drop-down refills all four choosers from the store, keeping each chooser's typed text
// across the clear().
void Tgraph1dform::cocourbedropdown() {
  for (QComboBox* c : Choosers) {
    const QString text = c->currentText();
    settingText_ = true;
    c->clear();
    for (int slot = 1; slot <= spectlist::kSlots; ++slot)
      if (const spectre* s = Spectres1D.Slot(slot)) c->addItem(Q(s->Name));
    c->setEditText(text);
    settingText_ = false;
  }
}

// The integral is computed last because it reads the series points that the replot has just
// rebuilt.
void Tgraph1dform::RefreshCurves() {
  for (QComboBox* c : Choosers) cocourbe1Change(c);
  ApplyErrorBars();
  IntegralBox->SetValue(CursorIntegral());
}

// The cursor positions are read back from their text boxes, so the integral uses the values as
// shown. The curve letter maps A..D to 1..4; any other letter, or an absent series, gives 0. The
// points are taken as drawn, after the curve's scale factor.
double Tgraph1dform::CursorIntegral() {
  const double red = numtext::LeadingFiniteDouble(PosCurseurRouge->text().toStdString());
  const double blue = numtext::LeadingFiniteDouble(PosCurseurBleu->text().toStdString());
  const int k = CurveOfLetter(CourbeAintegrerBox->currentText().toStdString());
  if (k == 0 || !xyGraph1->HasSeries(k)) return 0;
  std::vector<TCurvePoint> points;
  for (const TxyPoint& p : xyGraph1->Series(k).Points()) points.push_back({p.x, p.y});
  return ::CursorIntegral(points, red, blue);
}

// Gives the monitor count of the spectrum named in the chosen curve's chooser, or 0 when the
// letter is not A..D or no such spectrum exists.
double Tgraph1dform::CurveMonitor() {
  const int k = CurveOfLetter(CourbeAintegrerBox->currentText().toStdString());
  if (k == 0) return 0;
  const spectre* s = GetSpectrum(Spectres1D, Choosers[k - 1]->currentText().toStdString());
  return s != nullptr ? s->MonitorCount : 0;
}

// An empty result name means the expression gave no curve; otherwise the new name is offered in
// all four choosers without changing their text.
void Tgraph1dform::EvaluateParserLine(const std::string& text) {
  const std::string name = EvaluateCurveExpression(Spectres1D, text);
  if (name.empty()) return;
  for (QComboBox* c : Choosers) AddChooserItem(c, Q(name));
}

// With AutoSave checked, a line containing '=' presets the save dialog from the part before it,
// for example "C=A+B" gives "C.txt"; AutoSaveCurve then saves into the current folder.
// RefreshCurves runs last to show the result.
void Tgraph1dform::Edit5KeyDown() {
  const std::string line = Edit5->text().toStdString();
  EvaluateParserLine(line);
  if (AutoSave->isChecked()) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) {
      SaveDialog1.DefaultExt = "*.txt";
      SaveDialog1.Filter = "*.txt|*.txt";
      SaveDialog1.FileName = line.substr(0, eq) + ".txt";
    }
    AutoSaveCurve(Spectres1D, line, QDir::currentPath().toStdString());
  }
  RefreshCurves();
}

// ---------------------------------------------------------------- cursors

void Tgraph1dform::ShowCursor(bool red, double x, double y) {
  (red ? PosCurseurRouge : PosCurseurBleu)->setText(Q(CursorPositionText(x)));
  (red ? Edit2 : Edit4)->setText(Q(CursorValueText(y)));
  // Mark 1 is the red cursor and mark 2 the blue one; only x is moved, and the y value appears in
  // the text box.
  xyGraph1->MoveMark(red ? 1 : 2, x);
}

// A click below or to the left of the shown axis minima, on the axes, opens the axes dialog
// instead of placing a cursor.
void Tgraph1dform::CursorPlacement(double mx, double my, Qt::MouseButton button) {
  if (mx < xyGraph1->ShownXMin() || my < xyGraph1->ShownYMin()) {
    GraphDesignerClick();
    return;
  }
  int number = 0;
  double x = 0, y = 0;
  // The left button places the red cursor, the right one the blue; the
  // others place none.
  const bool cursorButton = button == Qt::LeftButton || button == Qt::RightButton;
  // The cursor snaps to the point of curve A nearest in x; its point number is kept so the spin
  // buttons can step from it.
  if (cursorButton && xyGraph1->NearestPointInX(1, mx, number, x, y)) {
    const bool red = button == Qt::LeftButton;
    ShowCursor(red, x, y);
    (red ? RedCursorPoint : BlueCursorPoint) = number;
  }
  // The integral is recomputed even when no cursor moved.
  IntegralBox->SetValue(CursorIntegral());
}

// Moves a cursor by step points along curve A; for example, with red at point 10, Down reaches 9.
// When PointByNumber fails at either end, the cursor stays where it is.
void Tgraph1dform::StepCursor(bool red, int step) {
  int& current = red ? RedCursorPoint : BlueCursorPoint;
  TxyPoint p;
  if (!xyGraph1->Series(1).PointByNumber(current + step, p)) return;
  current += step;
  ShowCursor(red, p.x, p.y);
}

// A range set by zooming fixes the X axis, and the button shows Xman to match.
void Tgraph1dform::UseXRange(double min, double max) {
  TAxis& x = xyGraph1->XAxis();
  x.SetAutoSize(false);
  SpeedButton8->setText("Xman");
  x.SetMin(min);
  x.SetMax(max);
}

void Tgraph1dform::ZoomInClick() {
  const TAxis& x = xyGraph1->XAxis();
  // The current limits and both cursor x values are recorded so a later zoom-out can restore them.
  // The new range runs from the red cursor to the blue one; with cursors at 2 and 5, the X axis
  // becomes 2..5.
  const TZoomStack::Entry now{x.Min(), x.Max(), xyGraph1->MarkX(1), xyGraph1->MarkX(2)};
  if (zoom_.ZoomIn(now)) UseXRange(now.Red, now.Blue);
}

void Tgraph1dform::ZoomOutClick() {
  TZoomStack::Entry view;
  // With nothing left to restore, the view stays as it is.
  if (!zoom_.ZoomOut(view)) return;
  UseXRange(view.XMin, view.XMax);
  xyGraph1->MoveMark(1, view.Red);
  xyGraph1->MoveMark(2, view.Blue);
}

// ---------------------------------------------------------------- buttons

void Tgraph1dform::SpeedButton8Click() {
  // Toggles automatic sizing of the X axis; the button text names the new state.
  TAxis& x = xyGraph1->XAxis();
  x.SetAutoSize(!x.AutoSize());
  SpeedButton8->setText(x.AutoSize() ? "Xauto" : "Xman");
}

void Tgraph1dform::SpeedButton7Click() {
  TAxis& y = xyGraph1->YAxis();
  y.SetAutoSize(!y.AutoSize());
  SpeedButton7->setText(y.AutoSize() ? "Yauto" : "Yman");
}

void Tgraph1dform::ToggleLinLogClick() {
  // The button text names the current Y scale: "Lin" switches to log and then shows "Log".
  // RefreshCurves also reapplies error bars, which are hidden on a log axis.
  const bool toLog = ToggleLinLog->text() == "Lin";
  xyGraph1->YAxis().SetLog(toLog);
  ToggleLinLog->setText(toLog ? "Log" : "Lin");
  RefreshCurves();
}

void Tgraph1dform::AxisBoxEnter(TEditReal* box) {
  // A limit typed by hand holds: that axis no longer sizes itself.
  box->setModified(false);
  // Min boxes set the axis minimum and max boxes the maximum; the matching Xauto or Yauto button
  // shows its manual text.
  const bool isX = box == XminBox || box == XmaxBox;
  TAxis& axis = isX ? xyGraph1->XAxis() : xyGraph1->YAxis();
  axis.SetAutoSize(false);
  (isX ? SpeedButton8 : SpeedButton7)->setText(isX ? "Xman" : "Yman");
  if (box == XminBox || box == YminBox) {
    axis.SetMin(box->GetValue());
  } else {
    axis.SetMax(box->GetValue());
  }
  RefreshCurves();
}

void Tgraph1dform::CalculationComboChange() {
  // Only these two texts update the box; any other text leaves it unchanged.
  const QString text = CalculationCombo->currentText();
  if (text == "Integral") {
    IntegralBox->SetValue(CursorIntegral());
  } else if (text == "Monitor counts") {
    IntegralBox->SetValue(CurveMonitor());
  }
}

void Tgraph1dform::DeleteCurveClick(int k) {
  QComboBox* c = Choosers[k - 1];
  // The spectrum is freed from the store only when found (slot > 0). The chooser then shows slot
  // 1's name, or nothing when slot 1 is empty (for instance when slot 1 was the one just freed),
  // and that curve is replotted.
  const int slot = FindSpectrumByName(Spectres1D, c->currentText().toStdString());
  if (slot > 0) FreeSpectrumSlot(Spectres1D, slot);
  const int entry = c->findText(c->currentText());
  if (entry >= 0) {
    settingText_ = true;
    c->removeItem(entry);
    settingText_ = false;
  }
  const spectre* first = Spectres1D.Slot(1);
  SetChooserText(c, first != nullptr ? Q(first->Name) : QString());
  cocourbe1Change(c);
}

void Tgraph1dform::Delete4CurvesClick() {
  // Deletes whatever spectrum each chooser names, in order A, B, C, D.
  for (int k = 1; k <= 4; ++k) DeleteCurveClick(k);
}

void Tgraph1dform::DeleteAllClick() {
  // The names returned are the spectra removed; any chooser showing one gets its curve's default
  // name without a replot, since SetChooserText does not trigger one.
  for (const std::string& name : DeleteAllButDefaultCurves(Spectres1D)) {
    for (int k = 1; k <= 4; ++k)
      if (Choosers[k - 1]->currentText().toStdString() == name)
        SetChooserText(Choosers[k - 1], Q(DefaultCurveName(k)));
  }
}

void Tgraph1dform::ApplyErrorBars() {
  // Error bars are drawn only while both axes are linear.
  const bool show =
      DisplayErrorBars->isChecked() && !xyGraph1->XAxis().Log() && !xyGraph1->YAxis().Log();
  // Only series 1..4 are affected; the imaginary series never show error bars here.
  for (int k = 1; k <= 4; ++k) xyGraph1->Series(k).SetShowErrorBars(show);
}

void Tgraph1dform::DisplayErrorBarsClick() {
  DisplayErrorBars->setChecked(!DisplayErrorBars->isChecked());
  ApplyErrorBars();
}

void Tgraph1dform::CalculateErrorBarsClick() {
  for (int k = 1; k <= 4; ++k) {
    TDataSeries& s = xyGraph1->Series(k);
    // The points are copied first because the loop adds to the same series it reads. Each point
    // gets a y error of sqrt(y), for example 4 for y = 16.
    const std::vector<TxyPoint> points = s.Points();
    s.BeginBatch();
    for (const TxyPoint& p : points) s.AddWithErrors(p.x, p.y, 0, std::sqrt(p.y));
    s.EndBatch();
  }
}

void Tgraph1dform::GraphDesignerClick() {
  // Modal; the chart is edited in place while the dialog runs.
  TAxisSeriesDialog(xyGraph1, TAxisSeriesDialog::AxesPage, this).exec();
}

void Tgraph1dform::SeriesWizardClick() {
  TAxisSeriesDialog(xyGraph1, TAxisSeriesDialog::SeriesPage, this).exec();
}

// ---------------------------------------------------------------- messages

void Tgraph1dform::OnPerboxNotify(int wParam, int lParam) {
  // wParam 1..4 addresses a curve: lParam 3 hides it and lParam 2 shows it. wParam 11..14 carries
  // a scale for curve wParam-10 in the low 16 bits; for example, wParam 12 with lParam 0x00010005
  // sets curve B's exponent to 5 and replots it.
  if (wParam >= 1 && wParam <= 4) {
    if (lParam == 3) xyGraph1->Series(wParam).SetActive(false);
    if (lParam == 2) xyGraph1->Series(wParam).SetActive(true);
  } else if (wParam >= 11 && wParam <= 14) {
    const int k = wParam - 10;
    CurveScales[k - 1] = lParam & 0xFFFF;
    cocourbe1Change(Choosers[k - 1]);
  }
}

bool Tgraph1dform::event(QEvent* event) {
  // The window's own messages are handled here; every other event goes to QWidget.
  switch (WindowMessageOf(event)) {
    case WM_GRAPHREDRAW:
      RefreshCurves();
      return true;
    case WM_GRAPHCLOSE: {
      // Released once the current message has been handled; inside the frame
      // the child-window frame goes with it.
      QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
      (frame != nullptr ? frame : static_cast<QWidget*>(this))->deleteLater();
      return true;
    }
    case WM_PERBOXNOTIFY: {
      const auto* m = static_cast<const WindowMessageEvent*>(event);
      OnPerboxNotify(static_cast<int>(m->WParam()), static_cast<int>(m->LParam()));
      return true;
    }
    default:
      return QWidget::event(event);
  }
}

// ---------------------------------------------------------------- files

void Tgraph1dform::Guarded(const std::function<void()>& handler) {
  TStoredSpectraReport report;
  // TRefusalShown ends the handler silently because its message is already on screen; any other
  // std::exception is shown as an error.
  try {
    handler();
  } catch (const TRefusalShown&) {
  } catch (const std::exception& e) {
    Messages().Show(MsgKind::Error, e.what());
  }
}

std::string Tgraph1dform::ExperimentFolder() const {
  // The folder typed in the boitnoir window wins while that window exists; otherwise the logbook
  // supplies it.
  if (boitnoir != nullptr) return boitnoir->repertoiremanip->text().toStdString();
  return Logbook().ExperimentFolder();
}

namespace {

// For example, with an empty InitialDir, fallback "/data" and FileName "run.1D", the start is
// "/data/run.1D"; a FileName containing '*' gives just "/data", and an absolute FileName is used
// as it stands.
std::string DialogStart(const TCurveFileDialog& d, const std::string& fallbackFolder) {
  const std::string folder = d.InitialDir.empty() ? fallbackFolder : d.InitialDir;
  if (d.FileName.empty() || d.FileName.find('*') != std::string::npos) return folder;
  if (fs::path(d.FileName).is_absolute() || folder.empty()) return d.FileName;
  return (fs::path(folder) / d.FileName).string();
}

}  // namespace

// A cancelled dialog returns false and changes nothing; on success the chosen file is remembered
// and becomes the new current folder.
bool Tgraph1dform::RunOpenDialog(TCurveFileDialog& d, std::string& file) {
  file = DialogStart(d, ExperimentFolder());
  if (!Dialogs().OpenFile(d.Title, d.Filter, file)) return false;
  d.FileName = file;
  MoveCurrentFolder(file);
  return true;
}

// Same as RunOpenDialog, with the replace question passed to the save dialog.
bool Tgraph1dform::RunSaveDialog(TCurveFileDialog& d, std::string& file, ReplaceQuestion question) {
  file = DialogStart(d, ExperimentFolder());
  if (!Dialogs().SaveFile(d.Title, d.Filter, file, question)) return false;
  d.FileName = file;
  MoveCurrentFolder(file);
  return true;
}

// The text is set without triggering a replot, then the curve is replotted once explicitly.
void Tgraph1dform::ShowInCurve(int k, const std::string& name) {
  SetChooserText(Choosers[k - 1], Q(name));
  cocourbe1Change(Choosers[k - 1]);
}

void Tgraph1dform::ReadInto(const std::string& file, int k,
                            const std::function<void(spectre&, const std::string&)>& reader) {
  // Reading starts from a copy of any stored spectrum with the same base name, so fields the file
  // lacks keep their values; a new name starts as a reset 1 x 1 x 1 spectrum. When the reader
  // throws, the store is left untouched.
  const std::string name = ExtractBaseName(file);
  spectre read;
  if (const spectre* old = GetSpectrum(Spectres1D, name)) {
    CopySpectrum(*old, read);
  } else {
    read.Name = name;
    read.Allocate(1, 1, 1);
    ResetSpectrumPoints(read);
  }
  reader(read, file);
  // Stored only once the whole file was read.
  if (spectre* target = GetSpectrum(Spectres1D, name)) {
    CopySpectrum(read, *target);
  } else if (!StoreSpectrumCopy(Spectres1D, read)) {
    throw ESpectrumError("No free place in the spectrum store for \"" + name + "\"");
  }
  ShowInCurve(k, name);
}

// Throws when the chooser names no stored spectrum, so the save handlers stop before any dialog
// opens.
spectre& Tgraph1dform::ChosenSpectrum(int k) {
  const std::string name = Choosers[k - 1]->currentText().toStdString();
  spectre* s = GetSpectrum(Spectres1D, name);
  if (s == nullptr) throw ESpectrumError("There is no 1D spectrum named \"" + name + "\"");
  return *s;
}

void Tgraph1dform::ReadCurveClick(int k) {
  // Reads always start from the experiment folder.
  OpenDialog1.InitialDir = ExperimentFolder();
  std::string file;
  if (!RunOpenDialog(OpenDialog1, file)) return;
  ReadInto(file, k, [](spectre& s, const std::string& f) { LoadSpectrumBinary(s, f); });
}

void Tgraph1dform::ReadFromASCII1Click() {
  OpenDialog1.DefaultExt = "*.txt";
  OpenDialog1.Filter = "*.txt";
  std::string file;
  if (!RunOpenDialog(OpenDialog1, file)) return;
  const std::string name = ExtractBaseName(file);
  // The table is stored under the file's base name and shown as curve A.
  StoreCurveTable(Spectres1D, name, ReadHeaderedCurveTable(file));
  ShowInCurve(1, name);
}

void Tgraph1dform::Read00AClick() {
  std::string file;
  // Uses whatever extension and filter the previous read left in OpenDialog1.
  if (!RunOpenDialog(OpenDialog1, file)) return;
  const std::string name = ExtractBaseName(file);
  StoreCurveTable(Spectres1D, name, ReadDot00CurveTable(file));
  ShowInCurve(1, name);
}

namespace {

// A NeXus reader ends the handler when it refuses a file (it has shown why).
void ReadNexus(bool (*load)(spectre&, const std::string&, NexusSource), spectre& s,
               const std::string& file) {
  TWaitCursor wait;  // the file is checked in a process of its own first
  // The refusal is thrown before ReadInto stores anything, so the store keeps its old spectrum,
  // and Guarded swallows it without a second message.
  if (!load(s, file, NexusSource::Outside)) throw TRefusalShown();
}

}  // namespace

void Tgraph1dform::ReadNeXusClick(int k) {
  OpenDialog1.DefaultExt = "*.nxs";
  OpenDialog1.Filter = "*.nxs|*.nxs";
  std::string file;
  if (!RunOpenDialog(OpenDialog1, file)) return;
  ReadInto(file, k, [](spectre& s, const std::string& f) { ReadNexus(&LoadSpectrumNeXus, s, f); });
  // The next open starts in the folder of the file just read.
  OpenDialog1.InitialDir = QDir::currentPath().toStdString();
}

void Tgraph1dform::ReadformNexQNL1Click() {
  OpenDialog1.DefaultExt = "*.nex";
  OpenDialog1.Filter = "*.nex|*.nex";
  std::string file;
  if (!RunOpenDialog(OpenDialog1, file)) return;
  ReadInto(file, 1,
           [](spectre& s, const std::string& f) { ReadNexus(&LoadSpectrumNeXusLab, s, f); });
  OpenDialog1.InitialDir = QDir::currentPath().toStdString();
}

// Reads an old-format file: each point's X becomes its index, so three points get X 0, 1 and 2.
void Tgraph1dform::Save1Click() {
  OpenDialog1.InitialDir = ExperimentFolder();
  std::string file;
  if (!RunOpenDialog(OpenDialog1, file)) return;
  ReadInto(file, 1, [](spectre& s, const std::string& f) {
    LoadSpectrumSpe(s, f);
    // Only the order of the points is kept of the old files' axis.
    for (int i = 0; i < s.Points.nx(); ++i)
      for (int j = 0; j < s.Points.ny(); ++j)
        for (int l = 0; l < s.Points.nz(); ++l) s.Points(i, j, l).X = i;
    s.TypeX = "raw";
  });
}

void Tgraph1dform::ReadUXD1Click() {
  OpenDialog1.DefaultExt = "*.uxd";
  OpenDialog1.Filter = "*.uxd|*.uxd";
  std::string file;
  if (!RunOpenDialog(OpenDialog1, file)) return;
  ReadInto(file, 1, [](spectre& s, const std::string& f) { LoadUxdFile(s, f); });
  OpenDialog1.InitialDir = QDir::currentPath().toStdString();
}

void Tgraph1dform::ReadW62dat1Click() {
  OpenDialog1.DefaultExt = "*.dat";
  OpenDialog1.Filter = "*.dat|*.dat";
  std::string file;
  if (!RunOpenDialog(OpenDialog1, file)) return;
  ReadInto(file, 1, [](spectre& s, const std::string& f) { LoadW62DatFile(s, f); });
  OpenDialog1.InitialDir = QDir::currentPath().toStdString();
}

void Tgraph1dform::ReadMcStas1Click() {
  std::string file;
  if (!RunOpenDialog(OpenDialog1, file)) return;
  const std::string name = ExtractBaseName(file);
  StoreCurveTable(Spectres1D, name, ReadMcStasListing(file));
  ShowInCurve(1, name);
}

void Tgraph1dform::SaveCurveClick(int k) {
  spectre& s = ChosenSpectrum(k);
  SaveDialog1.DefaultExt = "*.1D";
  SaveDialog1.Filter = "*.1D|*.1D";
  // The file name defaults to the spectrum's name.
  SaveDialog1.FileName = s.Name;
  std::string file;
  if (!RunSaveDialog(SaveDialog1, file)) return;
  SaveSpectrumBinary(s, file);
  SaveDialog1.InitialDir = QDir::currentPath().toStdString();
}

void Tgraph1dform::SaveCurveASCIIClick(int k) {
  spectre& s = ChosenSpectrum(k);
  SaveDialog1.DefaultExt = "*.txt";
  SaveDialog1.Filter = "*.txt|*.txt";
  SaveDialog1.FileName = s.Name;
  // Curve A's table carries the expression line as its comment.
  if (k == 1) s.Comment = Edit5->text().toStdString();
  std::string file;
  if (!RunSaveDialog(SaveDialog1, file)) return;
  SaveSpectrumAscii1D(s, file);
}

void Tgraph1dform::SaveNeXusClick(int k) {
  spectre& s = ChosenSpectrum(k);
  SaveDialog1.DefaultExt = "*.nxs";
  SaveDialog1.Filter = "*.nxs|*.nxs";
  SaveDialog1.FileName = s.Name;
  std::string file;
  // An existing file is refused below, never replaced: the dialog does not offer to.
  if (!RunSaveDialog(SaveDialog1, file, ReplaceQuestion::DontAsk)) return;
  std::error_code ec;
  if (fs::exists(file, ec)) {
    Messages().Show(MsgKind::Warning, "The file already exists");
  } else {
    TWaitCursor wait;
    SaveSpectrumNeXus(s, file);  // a refusal shows its own message
  }
  SaveDialog1.InitialDir = QDir::currentPath().toStdString();
}

void Tgraph1dform::SavetoXY1Click() {
  // Always saves curve A, with the expression line as its comment.
  spectre& s = ChosenSpectrum(1);
  SaveDialog1.DefaultExt = "*.XY";
  SaveDialog1.Filter = "*.XY|*.XY";
  SaveDialog1.FileName = s.Name;
  s.Comment = Edit5->text().toStdString();
  std::string file;
  if (!RunSaveDialog(SaveDialog1, file)) return;
  SaveXYTable(s, file);
}

void Tgraph1dform::FileTypeButtonClick() {
  // Switches between ".1D" and ".nex"; any other text is left as it is.
  if (FileTypeButton->text() == ".1D") {
    FileTypeButton->setText(".nex");
  } else if (FileTypeButton->text() == ".nex") {
    FileTypeButton->setText(".1D");
  }
}

void Tgraph1dform::GetFileButtonClick() {
  // An empty path means no file in the experiment folder matches the spin box's number.
  const std::string path = FindNumberedFile(ExperimentFolder(), FileNrSpinEdit->value());
  if (path.empty()) {
    Messages().Show(MsgKind::Information, "File not Found");
    return;
  }
  if (FileTypeButton->text() == ".1D") {
    OpenNumbered1DFile(path);
  } else if (FileTypeButton->text() == ".nex") {
    OpenNumberedNexFile(path);
  }
}

void Tgraph1dform::OpenNumbered1DFile(const std::string& path) {
  // A numbered .1D file is always read into curve A.
  ReadInto(path, 1, [](spectre& s, const std::string& f) { LoadSpectrumBinary(s, f); });
}

void Tgraph1dform::OpenNumberedNexFile(const std::string& path) {
  // A numbered .nex file goes to curve A, and the next open starts in its folder.
  ReadInto(path, 1,
           [](spectre& s, const std::string& f) { ReadNexus(&LoadSpectrumNeXusLab, s, f); });
  OpenDialog1.InitialDir = QDir::currentPath().toStdString();
}
