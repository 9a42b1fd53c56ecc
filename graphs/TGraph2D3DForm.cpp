/*
 * Implements the 2D map window: a contour view and a 3D surface view of one spectrum of the 2D
 * store, chosen by name in ChoixSpectre. LoadSpectrum fills the shared ContourView grids from that
 * spectrum. RepaintContour and RepaintSurface then render only the page that is shown, and store
 * the picture with a replay function in the picture-buffer registry for copying and printing.
 * Mouse handlers on the contour box drive a zoom, cross-section or ruler tool and place two
 * cursors; their coordinates sit in four TCursorCoordinate boxes and feed the sums and cuts.
 * Handlers that may throw run through Guarded, which turns exceptions into error messages.
 */
#include "graphs/TGraph2D3DForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "graphs/NarrowPanel.h"
#include "graphs/TCopyForm.h"
#include "graphs/core/ContourCommands.h"
#include "graphs/core/ContourView.h"
#include "graphs/core/NumberedFile.h"
#include "graphs/core/PictureBuffers.h"
#include "graphs/core/TwoDimCommands.h"
#include "parser/ui/NumberBoxRoom.h"
#include "parser/ui/TEditReal.h"
#include "platform/Services.h"
#include "platform/qt/ChildWindowSize.h"
#include "platform/qt/WaitCursor.h"
#include "platform/qt/WindowMessages.h"
#include "platform/qt/WindowPlacement.h"
#include "spectra/DetectorImages.h"
#include "spectra/FileHelpers.h"
#include "spectra/LogbookFile.h"
#include "spectra/MapImporters.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumExpressions.h"
#include "spectra/SpectrumFiles.h"
#include "spectra/StoredSpectra.h"
#include "spectra/nexus/NexusFiles.h"
#include "spectra/ui/TDropDownComboBox.h"
#include "spectra/ui/Tboitnoir.h"
#include "ui_TGraph2D3DForm.h"

TGraph2D3DForm* Graph2D3DForm = nullptr;

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Ends a handler whose callee has shown its message already.
struct TRefusalShown {};

// Picture buffer numbers of the two views.
constexpr int kSurfaceBuffer = 1;
constexpr int kContourBuffer = 2;

}  // namespace

// ------------------------------------------------------------------ paint box

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
  // Without tracking, move events arrive only while a button is held, which is when the mouse tool
  // is working.
  setMouseTracking(false);
  // A click on the map or the surface takes the keyboard from the window's
  // boxes, so the window's keys (Ctrl+Del) then act on the map, not on a box.
  setFocusPolicy(Qt::ClickFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(60, 60);
}

void TPaintBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  // The picture is drawn unscaled at the top left. Band and Line are the dashed drag overlays
  // drawn over it.
  if (!Picture.isNull()) p.drawImage(0, 0, Picture);
  if (!Band.isNull()) {
    p.setPen(QPen(Qt::black, 1, Qt::DashLine));
    p.drawRect(Band);
  }
  if (!Line.isNull()) {
    p.setPen(QPen(Qt::black, 1, Qt::DashLine));
    p.drawLine(Line);
  }
}

// Each event goes to the form's callback when one is set; a box with no callbacks ignores the
// mouse.
void TPaintBox::mousePressEvent(QMouseEvent* e) {
  if (OnMouseDown) OnMouseDown(e);
}
void TPaintBox::mouseMoveEvent(QMouseEvent* e) {
  if (OnMouseMove) OnMouseMove(e);
}
void TPaintBox::mouseReleaseEvent(QMouseEvent* e) {
  if (OnMouseUp) OnMouseUp(e);
}
void TPaintBox::resizeEvent(QResizeEvent*) {
  if (OnResize) OnResize();
}

// ------------------------------------------------------------------ creation

TGraph2D3DForm::TGraph2D3DForm(QWidget* owner) : QWidget(owner) {
  setObjectName("Graph2D3DForm");
  setWindowTitle("Graph2D3D");
  // The order matters: BuildMenus adds to the menu bar that BuildControls creates, and
  // BindSharedCommands comes after BuildMenus has collected SharedCommandEntries.
  BuildControls();
  BuildMenus();
  BindSharedCommands();
  // The column is as wide as its pages need with every number box holding
  // the widest number of its format; the Masks page scrolls only up and
  // down.
  GiveNumberBoxesTheirRoom(this);
  FitScrollAreaToContents(ui_->MasksScroll);
  // The column's width is fixed at its minimum size hint. It is measured after the number boxes
  // got their room and the scroll area was fitted.
  ui_->RightColumn->setFixedWidth(ui_->RightColumn->minimumSizeHint().width());
  // Its place, size and state come back once the frame has adopted it.
  WindowPlacement().Keep(this);
  // Every hint of the program shows in the status bar.
  if (QCoreApplication::instance() != nullptr)
    QCoreApplication::instance()->installEventFilter(this);
}

bool TGraph2D3DForm::eventFilter(QObject* watched, QEvent* event) {
  // Every status tip of the application passes through here, and the event is not consumed.
  if (event->type() == QEvent::StatusTip)
    ApplicationEvents1Hint(static_cast<QStatusTipEvent*>(event)->tip());
  return QWidget::eventFilter(watched, event);
}

void TGraph2D3DForm::ApplicationEvents1Hint(const QString& hint) {
  // The comparison avoids showing the same hint again on every event.
  if (StatusBar1 != nullptr && StatusBar1->currentMessage() != hint) StatusBar1->showMessage(hint);
}

// The two ints are ignored; this constructor delegates to the one-argument constructor.
TGraph2D3DForm::TGraph2D3DForm(QWidget* owner, int, int) : TGraph2D3DForm(owner) {}

TGraph2D3DForm::~TGraph2D3DForm() {
  // QWidget's destructor still closes the window, and the chooser's line edit
  // losing the focus then finishes its edit and activates an entry: nothing of
  // this half-destroyed form may run on it.
  ChoixSpectre->disconnect(this);
  ChoixSpectre->lineEdit()->disconnect(this);
  // The placement is saved, and the global pointer is cleared only when it points at this window.
  WindowPlacement().Save(this);
  if (Graph2D3DForm == this) Graph2D3DForm = nullptr;
}

void TGraph2D3DForm::BuildControls() {
  ui_ = std::make_unique<Ui::TGraph2D3DForm>();
  // setupUi builds the widgets. The assignments below give them the names the handlers use, and
  // the form owns them all.
  ui_->setupUi(this);
  MainMenu = new QMenuBar(this);
  layout()->setMenuBar(MainMenu);
  SpectrumLabel = ui_->SpectrumLabel;
  ChoixSpectre = ui_->ChoixSpectre;
  GetFileButton = ui_->GetFileButton;
  FileNrSpinEdit = ui_->FileNrSpinEdit;
  FileTypeButton = ui_->FileTypeButton;
  redessinerButton = ui_->redessinerButton;
  PageControl1 = ui_->PageControl1;
  PaintBoxContour = ui_->PaintBoxContour;
  PaintBoxSurface = ui_->PaintBoxSurface;
  ScrollBarGaucheDroite = ui_->ScrollBarGaucheDroite;
  ScrollBarHautBas = ui_->ScrollBarHautBas;
  Xpos1 = ui_->Xpos1;
  Ypos1 = ui_->Ypos1;
  Xpos2 = ui_->Xpos2;
  Ypos2 = ui_->Ypos2;
  Zval1 = ui_->Zval1;
  Zval2 = ui_->Zval2;
  {
    TEditReal* boxes[4] = {Xpos1, Ypos1, Xpos2, Ypos2};
    // One coordinate object per cursor box, each a child of its box: indices 0 and 1 are cursor
    // 1's X and Y, indices 2 and 3 are cursor 2's.
    for (int k = 0; k < 4; ++k) coordinates_[k] = new TCursorCoordinate(boxes[k]);
  }
  DisplayCursorsCheckBox = ui_->DisplayCursorsCheckBox;
  MiniParserBox = ui_->MiniParserBox;
  SettingsPages = ui_->SettingsPages;
  ZminBox = ui_->ZminBox;
  ZmaxBox = ui_->ZmaxBox;
  ZlogCheckBox = ui_->ZlogCheckBox;
  AutoScaleCheckBox = ui_->AutoScaleCheckBox;
  ColorScaleCheckBox = ui_->ColorScaleCheckBox;
  palettecombo = ui_->palettecombo;
  InvertedColor = ui_->InvertedColor;
  UpDown2Left = ui_->UpDown2Left;
  UpDown2Right = ui_->UpDown2Right;
  UpDown3Up = ui_->UpDown3Up;
  UpDown3Down = ui_->UpDown3Down;
  Edit1 = ui_->Edit1;
  ContrastBox = ui_->ContrastBox;
  ScaleBar = ui_->ScaleBar;
  ScaleSy = ui_->ScaleSy;
  ScaleSz = ui_->ScaleSz;
  ComboStyle = ui_->ComboStyle;
  ComboFrame = ui_->ComboFrame;
  PerspectiveCheckBox = ui_->PerspectiveCheckBox;
  CheckBox7 = ui_->CheckBox7;
  CheckBox2 = ui_->CheckBox2;
  HeightLineCheckBox = ui_->HeightLineCheckBox;
  HeightLine = ui_->HeightLine;
  ScaleSyContour = ui_->ScaleSyContour;
  OrthoButton = ui_->OrthoButton;
  InfoPages = ui_->InfoPages;
  moniteur = ui_->moniteur;
  sommetotal = ui_->sommetotal;
  somme = ui_->somme;
  TypeMaskCombo = ui_->TypeMaskCombo;
  CheckBoxMasks = ui_->CheckBoxMasks;
  ParamBox1 = ui_->ParamBox1;
  ParamBox2 = ui_->ParamBox2;
  paramBox3 = ui_->paramBox3;
  ParamBox4 = ui_->ParamBox4;
  ParamBox5 = ui_->ParamBox5;
  ParamBox6 = ui_->ParamBox6;
  SymmetryBox = ui_->SymmetryBox;
  NomMaskEdit = ui_->NomMaskEdit;
  MaskButton = ui_->MaskButton;
  Xcen = ui_->Xcen;
  Ycen = ui_->Ycen;
  BinningStepBox = ui_->BinningStepBox;
  CircularCutBox = ui_->CircularCutBox;
  RotationAngleBox = ui_->RotationAngleBox;
  CalculateCircularSumButton = ui_->CalculateCircularSumButton;
  CircularCutButton = ui_->CircularCutButton;
  IOtextBox = ui_->IOtextBox;
  LabelSetButton = ui_->LabelSetButton;
  SetAsCombo = ui_->SetAsCombo;
  StatusBar1 = ui_->StatusBar1;
  // The chooser's initial name; FormCreate loads the spectrum of this name.
  ChoixSpectre->setCurrentText("ACUP");

  // The numeric boxes: digits shown and first values.
  const struct {
    TEditReal* box;
    int digits;
    double value;
  } boxes[] = {{Xpos1, 5, 0},           {Ypos1, 5, 0},           {Xpos2, 5, 0},
               {Ypos2, 5, 0},           {Zval1, 5, 0},           {Zval2, 5, 0},
               {ZminBox, 6, 0},         {ZmaxBox, 6, 100},       {ContrastBox, 6, 1},
               {HeightLine, 6, 50},     {moniteur, 8, 0},        {sommetotal, 8, 0},
               {somme, 8, 0},           {ParamBox1, 6, 0},       {ParamBox2, 6, 0},
               {paramBox3, 6, 0},       {ParamBox4, 6, 0},       {ParamBox5, 6, 0},
               {ParamBox6, 6, 0},       {Xcen, 6, 64},           {Ycen, 6, 64},
               {BinningStepBox, 6, 20}, {CircularCutBox, 6, 20}, {RotationAngleBox, 6, 0}};
  for (const auto& b : boxes) {
    b.box->NbrDecimales = b.digits;
    b.box->SetValue(b.value);
  }
  // The page tabs of the narrow column in a smaller type, so they all fit.
  for (QTabWidget* pages : {SettingsPages, InfoPages}) CompactPageTabs(pages);
  // The mini parser's box in the smaller type of the image window's panel,
  // so that its sample expression shows whole in the narrow column.
  QFont parserFont = MiniParserBox->font();
  // One and a half points smaller, and never below 6 points.
  parserFont.setPointSizeF(std::max(6.0, parserFont.pointSizeF() - 1.5));
  MiniParserBox->setFont(parserFont);

  // Handlers.
  ChoixSpectre->OnDropDown = [this] { ChoixSpectreDropDown(); };
  // Both a chosen entry and each typed edit reload the map. A typed name that is not in the store
  // loads nothing, because LoadSpectrum returns on an unknown name.
  connect(ChoixSpectre, &QComboBox::textActivated, this,
          [this] { Guarded([this] { ChoixSpectreChange(); }); });
  connect(ChoixSpectre->lineEdit(), &QLineEdit::textEdited, this,
          [this] { Guarded([this] { ChoixSpectreChange(); }); });
  connect(redessinerButton, &QToolButton::clicked, this,
          [this] { Guarded([this] { redessinerButtonClick(); }); });
  connect(GetFileButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { GetFileButtonClick(); }); });
  connect(FileTypeButton, &QPushButton::clicked, this, [this] { FileTypeButtonClick(); });
  connect(ZlogCheckBox, &QCheckBox::clicked, this, [this] { ZlogCheckBoxClick(); });
  connect(AutoScaleCheckBox, &QCheckBox::clicked, this, [this] { AutoScaleCheckBoxClick(); });
  connect(ColorScaleCheckBox, &QCheckBox::clicked, this, [this] { ColorScaleCheckBoxClick(); });
  connect(palettecombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this] { palettecomboChange(); });
  // These four boxes share one handler.
  for (QCheckBox* b : {InvertedColor, CheckBox2, CheckBox7, DisplayCursorsCheckBox})
    connect(b, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
  connect(HeightLineCheckBox, &QCheckBox::clicked, this, [this] { HeightLineCheckBoxClick(); });
  connect(ScaleSyContour, &QSlider::valueChanged, this, [this] { ScaleSyContourChange(); });
  connect(OrthoButton, &QPushButton::clicked, this, [this] { OrthoButtonClick(); });
  // Return or Enter in these number boxes applies their value; other keys do nothing here.
  auto onEnter = [this](TEditReal* box, std::function<void()> action) {
    connect(box, &TEditReal::KeyDown, this, [action](QKeyEvent* e) {
      if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) action();
    });
  };
  onEnter(ZminBox, [this] { ZBoxEnter(); });
  onEnter(ZmaxBox, [this] { ZBoxEnter(); });
  onEnter(HeightLine, [this] { ZBoxEnter(); });
  onEnter(ContrastBox, [this] { ContrastEnter(); });
  // The two scroll bars give the surface's azimuth and elevation.
  for (QScrollBar* s : {ScrollBarGaucheDroite, ScrollBarHautBas})
    connect(s, &QScrollBar::valueChanged, this, [this] { ScrollBarHautBasChange(); });
  for (QComboBox* c : {ComboStyle, ComboFrame})
    connect(c, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { RepaintSurface(); });
  connect(PerspectiveCheckBox, &QCheckBox::clicked, this, [this] { RepaintSurface(); });
  for (QSlider* s : {ScaleBar, ScaleSy, ScaleSz})
    connect(s, &QSlider::valueChanged, this, [this] { RepaintSurface(); });
  connect(UpDown2Left, &QToolButton::clicked, this, [this] { UpDown2Click(false); });
  connect(UpDown2Right, &QToolButton::clicked, this, [this] { UpDown2Click(true); });
  connect(UpDown3Up, &QToolButton::clicked, this, [this] { UpDown3Click(true); });
  connect(UpDown3Down, &QToolButton::clicked, this, [this] { UpDown3Click(false); });
  connect(LabelSetButton, &QPushButton::clicked, this, [this] { LabelSetButtonClick(); });
  connect(MiniParserBox, &QLineEdit::returnPressed, this,
          [this] { Guarded([this] { MiniParserEnter(); }); });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });

  // Mouse down and mouse up can throw through the tool and the stores, so they run Guarded; mouse
  // move only updates the drag overlay.
  PaintBoxContour->OnMouseDown = [this](QMouseEvent* e) {
    Guarded([&] {
      PaintBoxContourMouseDown(e->button(), e->position(),
                               e->modifiers().testFlag(Qt::ControlModifier),
                               e->modifiers().testFlag(Qt::ShiftModifier));
    });
  };
  PaintBoxContour->OnMouseMove = [this](QMouseEvent* e) {
    PaintBoxContourMouseMove(e->position());
  };
  PaintBoxContour->OnMouseUp = [this](QMouseEvent* e) {
    Guarded([&] {
      PaintBoxContourMouseUp(e->button(), e->position(),
                             e->modifiers().testFlag(Qt::ShiftModifier));
    });
  };
  // A click on the surface only makes its picture the current buffer.
  PaintBoxSurface->OnMouseDown = [this](QMouseEvent*) { PaintBoxSurfaceMouseDown(); };
  // A resize redraws only a visible box, so a hidden page does not render.
  PaintBoxContour->OnResize = [this] {
    if (PaintBoxContour->isVisible()) RepaintContour();
  };
  PaintBoxSurface->OnResize = [this] {
    if (PaintBoxSurface->isVisible()) RepaintSurface();
  };
  // At creation the settings page "Surface" is hidden, "Contour" shown.
  SettingsPages->setTabVisible(2, false);
  SettingsPages->setTabVisible(3, true);
}

void TGraph2D3DForm::BuildMenus() {
  // Adds a menu entry with an optional status tip. A handler, when one is given, runs Guarded.
  auto add = [this](QMenu* menu, const char* caption, std::function<void()> handler,
                    const char* hint = nullptr) {
    QAction* a = menu->addAction(caption);
    if (hint != nullptr) a->setStatusTip(hint);
    if (handler) connect(a, &QAction::triggered, this, [this, handler] { Guarded(handler); });
    return a;
  };
  // Shared commands start disabled and get no handler here. They are collected in
  // SharedCommandEntries for BindSharedCommands.
  auto shared = [this, &add](QMenu* menu, const char* caption) {
    QAction* a = add(menu, caption, nullptr);
    a->setEnabled(false);
    SharedCommandEntries.push_back(a);
    return a;
  };
  QMenu* open = MainMenu->addMenu("Open");
  const char* readers[] = {"Read .nxs (NeXuS)",
                           "Read NeXuS QNL",
                           "Open .2D",
                           "Read .dat (KEVO)",
                           "Read .dat (KEVA)",
                           "Read NUV (*.image)",
                           "Read 3 columns files (X,Y,Z)",
                           "Read free (X,Y,Z)",
                           "Read from Matlab (ASCII)",
                           "Read HADAS glatt (after smoothing)",
                           "Read ZELM calculation",
                           "Read LAMP D17",
                           "Read IsGISAXS out file",
                           "Read McStas file",
                           "Read OxF file (OOMMF ASCII)",
                           "Read Reflex *.dat",
                           "Read .GRD (surfer)"};
  // Each reader entry passes its caption to ReadMenuClick, which dispatches on the text. A caption
  // must therefore match the comparisons in ReadMenu exactly.
  for (const char* caption : readers) {
    const std::string c = caption;
    QAction* a = add(
        open, caption, [this, c] { ReadMenuClick(c); },
        c == "Read HADAS glatt (after smoothing)" ? "select the .dat file" : nullptr);
    // The object name is the caption, so the action can be found by that name.
    a->setObjectName(Q(c));
    if (c == "Open .2D") a->setShortcut(QKeySequence("Ctrl+O"));
  }
  open->addSeparator();
  shared(open, "Read HADAS PSD image");
  shared(open, "Read NUV options");

  QMenu* save = MainMenu->addMenu("Save");
  shared(save, "Save .2D")->setShortcut(QKeySequence("Ctrl+S"));
  shared(save, "Save .dat (KEVO)");
  shared(save, "Save to ASCII");
  shared(save, "Save to binary (signed 32 bits)");
  shared(save, "Save .nxs (NeXuS)");
  add(save, "Save to bitmap", [this] { Savetobitmap1Click(); });

  QMenu* edit = MainMenu->addMenu("Edit");
  add(edit, "Working directory = ...", [this] { WorkingDirectoryMenuClick(); });
  add(edit, "Copy to clipboard", [this] { CopyToClipboardMenuClick(); });
  add(edit, "Copy graph", [this] { Copygraph1Click(); });
  add(edit, "Font", [this] { Font1Click(); });

  QMenu* operation = MainMenu->addMenu("Operation");
  shared(operation, "Rotation");
  shared(operation, "Delete2D")->setShortcut(QKeySequence("Ctrl+Del"));
  QMenu* scalar = operation->addMenu("Scalar");
  for (const char* c : {"Addition", "Soustraction", "Multiplication", "Division"})
    shared(scalar, c);
  QMenu* between = operation->addMenu("Between spectra");
  for (const char* c : {"Addition", "Soustraction", "Multiplication", "Division"})
    shared(between, c);
  operation->addAction("/ Moniteur");
  ExtractSelectionEntry = add(operation, "Extract selection", [this] { Extractselection1Click(); });

  QMenu* help = MainMenu->addMenu("Help");
  help->addAction("Mouse + CTRL  => ZOOM");
  help->addAction("Mouse + SHIFT => Cross Section");
  help->addAction("File formats");
  MainMenu->addMenu("Tests");
  // The window's shortcuts act only while it has the focus.
  for (QAction* a : MainMenu->findChildren<QAction*>())
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // The actions are also added to the form itself, so their shortcuts fire while the form or one
  // of its children has the focus.
  for (QMenu* m : MainMenu->findChildren<QMenu*>()) addActions(m->actions());
}

// Loads ACUP only when the 2D store holds a spectrum of that name; otherwise the views stay empty.
void TGraph2D3DForm::FormCreate() {
  setWindowState(Qt::WindowMinimized);
  ContourView.ColourScaleShown = true;
  ContourView.FigureTitle.clear();
  MiseAjourChoixSpectre(Spectres2D);
  move(521, 0);
  resize(575, 670);
  // The view's palette follows the combo's current entry.
  ContourView.PaletteIndex = palettecombo->currentIndex();
  PerspectiveCheckBox->setChecked(true);
  ContourView.LightHeight = 0;
  ContourView.LightOrientation = 105;
  UpdateLightSourceText();
  ContourView.AxisTitleX = "X-axis";
  ContourView.AxisTitleY = "Y-axis";
  ContourView.AxisTitleZ = "Z-axis";
  ContourView.SurfaceTitle = "My plot";
  SettingsPages->setTabVisible(2, false);
  SettingsPages->setTabVisible(3, true);
  ContourView.ClearCursors();
  LoadSpectrum("ACUP");
}

// ------------------------------------------------------------------ helpers

void TGraph2D3DForm::Guarded(const std::function<void()>& handler) {
  TStoredSpectraReport report;
  try {
    handler();
  } catch (const TRefusalShown&) {
  } catch (const std::exception& e) {
    Messages().Show(MsgKind::Error, e.what());
  }
}

spectre* TGraph2D3DForm::ShownSpectrum() const {
  // Null when the chooser's text names no spectrum of the 2D store.
  return GetSpectrum(Spectres2D, ChoixSpectre->currentText().toStdString());
}

bool TGraph2D3DForm::event(QEvent* event) {
  // A graph-redraw message reloads the shown spectrum and is consumed.
  if (WindowMessageOf(event) == WM_GRAPHREDRAW) {
    Guarded([this] { redessiner(); });
    return true;
  }
  if (event->type() == QEvent::WindowActivate) FormActivate();
  // When the form is reparented into a child window, that child's state changes are connected
  // once, so that becoming active calls FormActivate. A plain WindowActivate covers the top-level
  // case.
  if (event->type() == QEvent::ParentChange) {
    // Inside the frame the child-window frame tells when it becomes active.
    auto* child = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (child != nullptr && child != activationSource_) {
      activationSource_ = child;
      connect(child, &QMdiSubWindow::windowStateChanged, this,
              [this](Qt::WindowStates before, Qt::WindowStates now) {
                if ((now & Qt::WindowActive) && !(before & Qt::WindowActive)) FormActivate();
              });
    }
  }
  return QWidget::event(event);
}

// ------------------------------------------------------------------ loading

void TGraph2D3DForm::MiseAjourChoixSpectre(const spectlist& store) {
  const QString text = ChoixSpectre->currentText();
  // Signals are blocked so that clearing and refilling does not fire the chooser's change
  // handlers. The earlier text is then put back, even when no entry matches it.
  const QSignalBlocker block(ChoixSpectre);
  ChoixSpectre->clear();
  // Slots 1 to kSlots are listed in order, and empty slots are skipped.
  for (int n = 1; n <= spectlist::kSlots; ++n)
    if (const spectre* s = store.Slot(n)) ChoixSpectre->addItem(Q(s->Name));
  ChoixSpectre->setCurrentText(text);
}

void TGraph2D3DForm::LoadSpectrum(const std::string& name) {
  const spectre* s = GetSpectrum(Spectres2D, name);
  if (s == nullptr) return;
  // The spectrum fills the shared view grids and the zoom is dropped. Both repaint calls are made,
  // though only the page shown draws.
  LoadContourGrids(*s, ContourView);
  zoom_.Zoomed = false;
  RepaintSurface();
  RepaintContour();
  moniteur->SetValue(s->MonitorCount);
  sommetotal->SetValue(SumSpectrum(*s));
}

// The cursors are erased before the reload, because a new drawing has no cross-hairs.
void TGraph2D3DForm::redessiner() {
  EraseCursors();
  LoadSpectrum(ChoixSpectre->currentText().toStdString());
}

void TGraph2D3DForm::ChoixSpectreChange() {
  EraseCursors();
  LoadSpectrum(ChoixSpectre->currentText().toStdString());
}

void TGraph2D3DForm::ChoixSpectreDropDown() { MiseAjourChoixSpectre(Spectres2D); }

// ------------------------------------------------------------------ drawing

TContourSettings TGraph2D3DForm::ContourSettings() const {
  // Starts from the zoom state, so the contour keeps the current zoom window, and adds the boxes'
  // current settings.
  TContourSettings s = zoom_;
  s.Palette = ContourView.PaletteIndex;
  s.Inverted = InvertedColor->isChecked();
  s.LogScale = ZlogCheckBox->isChecked();
  s.Fast = CheckBox7->isChecked();
  // ContourAspectRatio turns the slider into an aspect ratio; the Ortho button sets the slider to
  // 0.
  s.Aspect = ContourAspectRatio(ScaleSyContour->value());
  s.AutoScale = AutoScaleCheckBox->isChecked();
  s.ZMin = ZminBox->GetValue();
  s.ZMax = ZmaxBox->GetValue();
  s.ColourScale = ContourView.ColourScaleShown;
  s.HeightLine = HeightLineCheckBox->isChecked();
  s.HeightValue = HeightLine->GetValue();
  s.Grid = CheckBox2->isChecked();
  s.TitleX = ContourView.AxisTitleX;
  s.TitleY = ContourView.AxisTitleY;
  s.Title = ContourView.FigureTitle;
  return s;
}

TSurfaceSettings TGraph2D3DForm::SurfaceSettings() {
  TSurfaceSettings s;
  s.Perspective = PerspectiveCheckBox->isChecked();
  s.Azimuth = ScrollBarGaucheDroite->value();
  s.Elevation = ScrollBarHautBas->value();
  // With automatic scaling the Z boxes are overwritten with the data range, so this call also
  // changes the boxes.
  if (AutoScaleCheckBox->isChecked()) {
    ZminBox->SetValue(ContourView.DataZMin);
    ZmaxBox->SetValue(ContourView.DataZMax);
  }
  const TFloatGrid& g = ContourView.ValueGrid;
  // Grid coordinates run from 1 to Nx. The span is the last X minus the first, and 0 on an empty
  // grid.
  const double xspan = g.Nx() >= 1 ? static_cast<double>(g.X(g.Nx())) - g.X(1) : 0.0;
  double zlo = ZminBox->GetValue(), zhi = ZmaxBox->GetValue();
  double dlo = ContourView.DataZMin, dhi = ContourView.DataZMax;
  if (ZlogCheckBox->isChecked()) {
    // The logarithm grid is drawn against the logarithms of the range; a
    // bound <= 0 starts at the smallest finite logarithm of the grid.
    double smallest = std::numeric_limits<double>::infinity();
    const TFloatGrid& lg = ContourView.LogGrid;
    // The smallest finite value of the logarithm grid, or 0 when it has none.
    for (int i = 1; i <= lg.Nx(); ++i)
      for (int j = 1; j <= lg.Ny(); ++j)
        if (std::isfinite(lg(i, j))) smallest = std::min(smallest, static_cast<double>(lg(i, j)));
    if (!std::isfinite(smallest)) smallest = 0;
    auto lg10 = [smallest](double v) { return v > 0 ? std::log10(v) : smallest; };
    zlo = lg10(zlo), zhi = lg10(zhi), dlo = lg10(dlo), dhi = lg10(dhi);
  }
  s.DepthFactor = ScaleSy->value() / 10.0;
  // The height factor scales the data's Z range to the X span. For X from 0 to 100, a data range
  // of 0 to 50 and ScaleSz at 10, it is 100 / 50 * 1 = 2. A zero range gives infinity or NaN,
  // which becomes 0.
  s.HeightFactor = xspan / (dhi - dlo) * ScaleSz->value() / 10.0;
  if (!std::isfinite(s.HeightFactor)) s.HeightFactor = 0;
  // ScaleBar is in percent; ScaleSy and ScaleSz are in tenths.
  s.Zoom = ScaleBar->value() / 100.0;
  s.Frame = ComboFrame->currentIndex();
  s.Style = ComboStyle->currentIndex();
  s.Palette = ContourView.PaletteIndex;
  s.ZMin = zlo;
  s.ZMax = zhi;
  s.LightOrientation = ContourView.LightOrientation;
  s.LightHeight = ContourView.LightHeight;
  s.Contrast = ContrastBox->GetValue();
  s.TitleX = ContourView.AxisTitleX;
  s.TitleY = ContourView.AxisTitleY;
  s.TitleZ = ContourView.AxisTitleZ;
  s.Title = ContourView.SurfaceTitle;
  return s;
}

namespace {

// The layout is activated first so that the box has its final size. A box smaller than 60 pixels
// either way, such as one not laid out yet, is drawn at 330x600.
QSize DrawingSize(QWidget* form, QWidget* box) {
  if (QLayout* l = form->layout()) l->activate();
  QSize size = box->size();
  if (size.width() < 60 || size.height() < 60) size = QSize(330, 600);
  return size;
}

}  // namespace

void TGraph2D3DForm::RepaintContour() {
  // Index 0 of PageControl1 is the contour page, index 1 the surface page.
  if (PageControl1->currentIndex() != 0) return;  // drawn when its page is shown
  const QSize size = DrawingSize(this, PaintBoxContour);
  // The grid is copied into a shared pointer, so the replay function holds this drawing's own data
  // and settings whatever is loaded later.
  auto grid = std::make_shared<TFloatGrid>(ContourView.ValueGrid);
  const TContourSettings settings = ContourSettings();
  // RenderContour also fills mapping_, the pixel-to-data mapping that the mouse handlers use.
  PaintBoxContour->Picture = RenderContour(*grid, settings, size, &mapping_);
  TPictureBuffer b;
  b.Number = kContourBuffer;
  b.Size = size;
  b.Owner = objectName().toStdString();
  b.Image = PaintBoxContour->Picture;
  b.Replay = [grid, settings, size](QPainter& p) { DrawContour(p, size, *grid, settings); };
  // Stored under kContourBuffer, where the copy dialog and printing find it.
  PictureBuffers().Store(std::move(b));
  // The cross-hairs are gone with a drawing from data or settings.
  ContourView.ClearCursors();
  // drawn_ records no cross-hair, because the new picture has none to erase.
  drawn_[0] = drawn_[1] = QPoint(NoCursor, NoCursor);
  PaintBoxContour->Band = QRectF();
  PaintBoxContour->Line = QLineF();
  PaintBoxContour->update();
}

void TGraph2D3DForm::RepaintSurface() {
  if (PageControl1->currentIndex() != 1) return;  // drawn when its page is shown
  const QSize size = DrawingSize(this, PaintBoxSurface);
  const TSurfaceSettings settings = SurfaceSettings();
  // With the log box checked the surface draws the logarithm grid, and SurfaceSettings has already
  // given the Z limits as logarithms to match.
  auto grid = std::make_shared<TFloatGrid>(ZlogCheckBox->isChecked() ? ContourView.LogGrid
                                                                     : ContourView.ValueGrid);
  PaintBoxSurface->Picture = RenderSurface(*grid, settings, size);
  TPictureBuffer b;
  b.Number = kSurfaceBuffer;
  b.Size = size;
  b.Owner = objectName().toStdString();
  b.Image = PaintBoxSurface->Picture;
  b.Replay = [grid, settings, size](QPainter& p) { DrawSurface(p, size, *grid, settings); };
  PictureBuffers().Store(std::move(b));
  PaintBoxSurface->update();
}

// The image of whichever buffer is current, which need not be one of this window's.
QImage TGraph2D3DForm::CurrentPicture() const { return PictureBuffers().Current().Image; }

// Goes through the copy dialog when it exists, so that its chosen buffer is made current first;
// otherwise the current buffer is copied as it is.
void TGraph2D3DForm::CopyGraphToClipboard() {
  if (CopyForm != nullptr) {
    CopyForm->CopyBufferToClipboard();
  } else {
    QApplication::clipboard()->setImage(PictureBuffers().Current().Image);
  }
}

// ------------------------------------------------------------------ settings

void TGraph2D3DForm::ZlogCheckBoxClick() {
  LoadSpectrum(ChoixSpectre->currentText().toStdString());
  RepaintContour();
  RepaintSurface();
}

// Only enables or disables the Z boxes; the new setting is used at the next drawing.
void TGraph2D3DForm::AutoScaleCheckBoxClick() {
  const bool on = AutoScaleCheckBox->isChecked();
  ZminBox->setEnabled(!on);
  ZmaxBox->setEnabled(!on);
}

void TGraph2D3DForm::ColorScaleCheckBoxClick() {
  ContourView.ColourScaleShown = ColorScaleCheckBox->isChecked();
  RepaintContour();
}

void TGraph2D3DForm::palettecomboChange() {
  ContourView.PaletteIndex = palettecombo->currentIndex();
  RepaintContour();
  RepaintSurface();
}

void TGraph2D3DForm::OrthoButtonClick() {
  // The slider's change signal is blocked so that the contour is drawn once, here.
  const QSignalBlocker block(ScaleSyContour);
  ScaleSyContour->setValue(0);
  RepaintContour();
}

// Enter in a Z box or in the height-line box redraws both views with the boxes' values.
void TGraph2D3DForm::ZBoxEnter() {
  RepaintSurface();
  RepaintContour();
}

void TGraph2D3DForm::UpDown2Click(bool right) {
  // StepLightOrientation moves the light one step right or left, and the text and the surface
  // follow.
  StepLightOrientation(ContourView, right);
  UpdateLightSourceText();
  RepaintSurface();
}

void TGraph2D3DForm::UpDown3Click(bool up) {
  // The text is refreshed only when StepLightHeight reports a change; the surface is drawn either
  // way.
  if (StepLightHeight(ContourView, up)) UpdateLightSourceText();
  RepaintSurface();
}

// Shows the text the view state gives for the light's orientation and height.
void TGraph2D3DForm::UpdateLightSourceText() {
  Edit1->setText(Q(::UpdateLightSourceText(ContourView)));
}

void TGraph2D3DForm::LabelSetButtonClick() {
  const std::string text = IOtextBox->text().toStdString();
  // SetAsCombo indices 0 to 3 pick the X, Y or Z axis title or the figure title. Any other index
  // changes nothing and draws nothing.
  switch (SetAsCombo->currentIndex()) {
    case 0:
      ContourView.AxisTitleX = text;
      break;
    case 1:
      ContourView.AxisTitleY = text;
      break;
    case 2:
      ContourView.AxisTitleZ = text;
      break;
    case 3:
      ContourView.FigureTitle = text;
      break;
    default:
      return;
  }
  RepaintContour();
  RepaintSurface();
}

void TGraph2D3DForm::MiniParserEnter() {
  // The expression is evaluated on the 2D store; the maps are not redrawn here.
  EvaluateSpectrumExpression(Spectres2D, MiniParserBox->text().toStdString());
}

void TGraph2D3DForm::PageControl1Change() {
  PictureBuffers().DropSaved();
  // The settings tabs follow the page: tab 3 for the contour, tab 2 for the surface.
  const bool contour = PageControl1->currentIndex() == 0;
  SettingsPages->setTabVisible(3, contour);
  SettingsPages->setTabVisible(2, !contour);
  // The page shown is drawn again, as at every exposure.
  if (contour) RepaintContour();
  if (!contour) RepaintSurface();
}

// ------------------------------------------------------------------ mouse

void TGraph2D3DForm::ToggleCursor(int cursor) {
  // Only what this window drew is erased: the positions in the shared state
  // may come from another window's picture.
  QPoint& at = drawn_[cursor - 1];
  // NoCursor in either coordinate means nothing is drawn. The cross-hair was drawn by inversion,
  // and inverting at the same place erases it. The position is then reset, so that the cross-hair
  // is not inverted twice.
  if (at.x() == NoCursor || at.y() == NoCursor) return;
  InvertCrossHair(PaintBoxContour->Picture, mapping_.Frame, at.x(), at.y());
  at = QPoint(NoCursor, NoCursor);
  PaintBoxContour->update();
}

// Each coordinate gives the exact placed position or, once the user has edited its box, the box's
// value.
std::array<double, 4> TGraph2D3DForm::CursorPositions() const {
  return {coordinates_[0]->Value(), coordinates_[1]->Value(), coordinates_[2]->Value(),
          coordinates_[3]->Value()};
}

void TGraph2D3DForm::EraseCursors() {
  ToggleCursor(1);
  ToggleCursor(2);
  ContourView.ClearCursors();
}

void TGraph2D3DForm::PaintBoxContourMouseDown(Qt::MouseButton button, QPointF pos, bool ctrl,
                                              bool shift) {
  // Any unfinished drag is dropped, and the contour picture becomes the current buffer for
  // copying, even when the click is refused.
  tool_.Reset();
  PictureBuffers().MakeCurrent(kContourBuffer);
  // A map the view cannot draw has no coordinates under the mouse: the
  // click starts no tool and places no cursor.
  if (!mapping_.Valid) return;
  // The button picks the cursor whose old cross-hair is removed: left for cursor 1, right for
  // cursor 2.
  if (button == Qt::LeftButton) ToggleCursor(1);
  if (button == Qt::RightButton) ToggleCursor(2);
  tool_.Press(pos, ctrl, shift, mapping_);
  QWidget* frame = window();
  // When the form sits inside a frame, the top-level window is sent WM_REDRAWGRAPH1D.
  if (frame != this) SendWindowMessage(frame, WM_REDRAWGRAPH1D, 0, 0);
}

void TGraph2D3DForm::PaintBoxContourMouseMove(QPointF pos) {
  // Moves are ignored when no press is in progress.
  if (tool_.CurrentMode() == TContourMouseTool::Mode::None) return;
  tool_.Move(pos, mapping_);
  const QPointF a = tool_.PressPixel();
  // Zoom shows a dashed rectangle from the press point and Section a dashed line; the other
  // overlay is cleared.
  PaintBoxContour->Band =
      tool_.CurrentMode() == TContourMouseTool::Mode::Zoom ? QRectF(a, pos).normalized() : QRectF();
  PaintBoxContour->Line =
      tool_.CurrentMode() == TContourMouseTool::Mode::Section ? QLineF(a, pos) : QLineF();
  // The ruler reports its reading in the status bar.
  if (tool_.CurrentMode() == TContourMouseTool::Mode::Ruler)
    StatusBar1->showMessage(Q(tool_.RulerText(ContourView.ValueGrid)));
  PaintBoxContour->update();
}

void TGraph2D3DForm::PaintBoxContourMouseUp(Qt::MouseButton button, QPointF pos, bool shift) {
  if (tool_.CurrentMode() == TContourMouseTool::Mode::None) return;
  if (!mapping_.Valid) {
    // The map was replaced by one the view cannot draw during the drag.
    tool_.Reset();
    PaintBoxContour->Band = QRectF();
    PaintBoxContour->Line = QLineF();
    PaintBoxContour->update();
    return;
  }
  const bool zoom = tool_.CurrentMode() == TContourMouseTool::Mode::Zoom;
  // The zoom window is saved before Release, so that the contour is redrawn only when Release has
  // changed the zoom state.
  const bool zoomedBefore = zoom_.Zoomed;
  const double zx0 = zoom_.ZoomX0, zx1 = zoom_.ZoomX1, zy0 = zoom_.ZoomY0, zy1 = zoom_.ZoomY1;
  tool_.Release(pos, mapping_, ContourView.ValueGrid, zoom_);
  PaintBoxContour->Band = QRectF();
  PaintBoxContour->Line = QLineF();
  if (zoom && (zoom_.Zoomed != zoomedBefore || zoom_.ZoomX0 != zx0 || zoom_.ZoomX1 != zx1 ||
               zoom_.ZoomY0 != zy0 || zoom_.ZoomY1 != zy1))
    RepaintContour();
  PaintBoxContour->update();
  const spectre* S = ShownSpectrum();
  // Without a shown spectrum the drag ends here, and no cursor is placed.
  if (S == nullptr) return;  // no cursor work without a spectrum
  if (button == Qt::LeftButton && shift) {
    // A Shift+left release stores the cross section sampled along the line. When storing fails, no
    // cursor is placed.
    if (!StoreCrossSection(tool_.Samples())) return;
  }
  // The pixel positions are truncated to ints for the cross-hair.
  const int px = static_cast<int>(pos.x()), py = static_cast<int>(pos.y());
  if (button == Qt::LeftButton) {
    // The old cross-hair of cursor 1 is erased, and the new one is inverted at the release point
    // and recorded in drawn_ and in the shared view state. The coordinates are placed as the
    // user's own input, which overrides an edit of the boxes, and the cuts use the positions Value
    // then gives.
    ToggleCursor(1);
    InvertCrossHair(PaintBoxContour->Picture, mapping_.Frame, px, py);
    drawn_[0] = QPoint(px, py);
    ContourView.Cursor1PixelX = px;
    ContourView.Cursor1PixelY = py;
    coordinates_[0]->Place(tool_.X(), true);
    coordinates_[1]->Place(tool_.Y(), true);
    StoreCursorCuts(*S, 1, coordinates_[0]->Value(), coordinates_[1]->Value());
  } else if (button == Qt::RightButton) {
    ToggleCursor(2);
    InvertCrossHair(PaintBoxContour->Picture, mapping_.Frame, px, py);
    drawn_[1] = QPoint(px, py);
    ContourView.Cursor2PixelX = px;
    ContourView.Cursor2PixelY = py;
    coordinates_[2]->Place(tool_.X(), true);
    coordinates_[3]->Place(tool_.Y(), true);
    StoreCursorCuts(*S, 2, coordinates_[2]->Value(), coordinates_[3]->Value());
  }
  PaintBoxContour->update();
  // The sum between the cursors is computed from all four positions, whichever cursor moved.
  const std::array<double, 4> c = CursorPositions();
  somme->SetValue(StoreCursorProjections(*S, c[0], c[1], c[2], c[3]));
}

void TGraph2D3DForm::PaintBoxSurfaceMouseDown() {
  tool_.Reset();
  PictureBuffers().MakeCurrent(kSurfaceBuffer);
}

void TGraph2D3DForm::Extractselection1Click() {
  const spectre* S = ShownSpectrum();
  if (S == nullptr) return;
  // The cursors select on the drawn map: a map the view cannot draw has no
  // selection.
  TContourViewState probe;
  LoadContourGrids(*S, probe);
  const std::string fault = ContourGridFault(probe.ValueGrid);
  if (!fault.empty())
    throw ESpectrumError("The map \"" + S->Name + "\" cannot be drawn (" + fault +
                         "): there is no selection to extract");
  const std::array<double, 4> c = CursorPositions();
  // The result is named after the chooser's text plus "_e", and the cursors are erased afterwards.
  ExtractSelection(*S, ChoixSpectre->currentText().toStdString() + "_e", c[0], c[1], c[2], c[3]);
  EraseCursors();
}

// ------------------------------------------------------------------ files

std::string TGraph2D3DForm::LogbookFolder() const {
  // The folder box of boitnoir, when that window exists, comes before the logbook's experiment
  // folder.
  if (boitnoir != nullptr) return boitnoir->repertoiremanip->text().toStdString();
  return Logbook().ExperimentFolder();
}

bool TGraph2D3DForm::RunOpenDialog(TContourFileDialog& d, std::string& file,
                                   const std::string& caption) {
  file = d.FileName;
  // An empty or relative remembered name is placed in InitialDir: for InitialDir data and the name
  // a.2D, the dialog starts at data/a.2D.
  if (!d.InitialDir.empty() && (file.empty() || !fs::path(file).is_absolute()))
    file = (fs::path(d.InitialDir) / file).string();
  // On cancel the remembered name stays. On success the new name is kept, and the process's
  // current directory moves to the file's folder.
  if (!Dialogs().OpenFile(caption, d.Filter, file)) return false;
  d.FileName = file;
  const std::string folder = fs::path(file).parent_path().string();
  if (!folder.empty()) QDir::setCurrent(Q(folder));
  return true;
}

void TGraph2D3DForm::ShowLoaded(const std::string& name) {
  MiseAjourChoixSpectre(Spectres2D);
  ChoixSpectre->setCurrentText(Q(name));
  LoadSpectrum(ChoixSpectre->currentText().toStdString());
}

void TGraph2D3DForm::ReadPreallocated(
    const std::string& file, int nx, int ny,
    const std::function<bool(spectre&, const std::string&)>& reader) {
  // The spectrum is named after the file's base name.
  const std::string base = ExtractBaseName(file);
  spectre read;
  // An existing spectrum of that name is read into a copy, which starts from its contents; a new
  // one starts as an nx by ny map of reset points.
  if (const spectre* old = GetSpectrum(Spectres2D, base)) {
    CopySpectrum(*old, read);
  } else {
    read.Name = base;
    read.Allocate(nx, ny, 1);
    ResetSpectrumPoints(read);
  }
  // A reader that returns false has shown its own message already, so the refusal ends the handler
  // silently.
  if (!reader(read, file)) throw TRefusalShown();
  // Stored only once the whole file was read.
  if (spectre* target = GetSpectrum(Spectres2D, base)) {
    // An existing spectrum is replaced in place. A new one needs a free slot, and a negative
    // result from StoreNewSpectrum means the store is full.
    CopySpectrum(read, *target);
  } else if (StoreNewSpectrum(Spectres2D, std::move(read)) < 0) {
    throw ESpectrumError("No free place in the spectrum store for \"" + base + "\"");
  }
  ShowLoaded(base);
}

namespace {

// The read counts as successful whenever LoadSpectrumBinary returns.
bool ReadBinary(spectre& s, const std::string& f) {
  LoadSpectrumBinary(s, f);
  return true;
}

// Files chosen by the user go through the checker first.
bool ReadNexus(bool (*load)(spectre&, const std::string&, NexusSource), spectre& s,
               const std::string& f) {
  TWaitCursor wait;  // the file is checked in a process of its own first
  return load(s, f, NexusSource::Outside);
}

bool ReadImage(bool big, spectre& s, const std::string& f) {
  TDetectorImageHeader header;
  // big picks the 128x128 detector-image loader, otherwise the 64x64 one. A failed read shows its
  // message here.
  const bool ok = big ? LoadDetectorImage128(s, f, header) : LoadDetectorImage64(s, f, header);
  if (!ok) Messages().Show(MsgKind::Error, "Cannot read the file \"" + f + "\"");
  return ok;
}

}  // namespace

void TGraph2D3DForm::OpenFile2D(const std::string& file) {
  // Each opener runs Guarded itself, so it can be called from outside a handler. The .2D and NeXuS
  // openers start from a 1x1 map, KEVO from a 128x128 map.
  Guarded([&] { ReadPreallocated(file, 1, 1, ReadBinary); });
}

void TGraph2D3DForm::OpenFileNeXus(const std::string& file) {
  Guarded([&] {
    ReadPreallocated(file, 1, 1, [](spectre& s, const std::string& f) {
      return ReadNexus(&LoadSpectrumNeXus, s, f);
    });
  });
}

void TGraph2D3DForm::OpenFileKEVO(const std::string& file) {
  Guarded([&] {
    ReadPreallocated(file, 128, 128,
                     [](spectre& s, const std::string& f) { return ReadImage(true, s, f); });
  });
}

void TGraph2D3DForm::ReadMenuClick(const std::string& caption) {
  Guarded([&] { ReadMenu(caption); });
}

void TGraph2D3DForm::ReadMenu(const std::string& caption) {
  TContourFileDialog& d = OpenDialog1;
  // prepare sets the dialog's start folder from the logbook when asked, and its default extension
  // and filter when they are given. A null leaves the previous value.
  auto prepare = [&](bool logbook, const char* ext, const char* filter) {
    if (logbook) d.InitialDir = LogbookFolder();
    if (ext != nullptr) d.DefaultExt = ext;
    if (filter != nullptr) d.Filter = filter;
  };
  if (caption == "Read .nxs (NeXuS)") prepare(true, "*.nxs", "*.nxs|*.nxs");
  if (caption == "Read NeXuS QNL") prepare(true, nullptr, nullptr);
  if (caption == "Open .2D") prepare(false, "*.2D*|*.3D*", "Fichiers 2D (*.2Du, *.2Dd)|*.2D*");
  if (caption == "Read .dat (KEVO)" || caption == "Read .dat (KEVA)")
    prepare(true, "*.dat", "*.dat|*.dat");
  if (caption == "Read NUV (*.image)") prepare(false, "*.image", "*.image|*.image");
  if (caption == "Read HADAS glatt (after smoothing)") prepare(false, "*.dat", "*.dat|*.dat");
  if (caption == "Read ZELM calculation") prepare(false, "*.out", "*.out|*.out");
  // McStas files have their own open path and handler.
  if (caption == "Read McStas file") {
    ReadMcStasfile1Click();
    return;
  }
  std::string file;
  if (!RunOpenDialog(d, file, caption)) return;
  const std::string base = ExtractBaseName(file);
  // The formats read through ReadPreallocated return here. The rest read the file into the store
  // under its base name and are shown afterwards.
  if (caption == "Read .nxs (NeXuS)") return OpenFileNeXus(file);
  if (caption == "Read NeXuS QNL")
    return ReadPreallocated(file, 1, 1, [](spectre& s, const std::string& f) {
      return ReadNexus(&LoadSpectrumNeXusLab, s, f);
    });
  if (caption == "Open .2D") return OpenFile2D(file);
  if (caption == "Read .dat (KEVO)") return OpenFileKEVO(file);
  if (caption == "Read .dat (KEVA)")
    return ReadPreallocated(
        file, 64, 64, [](spectre& s, const std::string& f) { return ReadImage(false, s, f); });
  std::string shown = base;
  if (caption == "Read NUV (*.image)") {
    // The image-plate reader returns false when nothing was read, and then nothing is shown.
    if (!ReadImagePlateFile(file, base)) return;
  } else if (caption == "Read 3 columns files (X,Y,Z)") {
    ReadThreeColumnMap(file, base);
  } else if (caption == "Read free (X,Y,Z)") {
    ReadFreeXYZ(file, base);
  } else if (caption == "Read from Matlab (ASCII)") {
    ReadMatlabAsciiMatrix(file, base);
  } else if (caption == "Read HADAS glatt (after smoothing)") {
    ReadHadasSmoothed(file, base);
  } else if (caption == "Read ZELM calculation") {
    ReadCalcOutput3Columns(file, base);
  } else if (caption == "Read LAMP D17") {
    ReadD17LampFile(file, base);
  } else if (caption == "Read IsGISAXS out file") {
    ReadIsGisaxsOut(file, base);
    // These two readers store the spectrum under a suffixed name, and that name is the one shown.
    shown = base + "_SAS";
  } else if (caption == "Read OxF file (OOMMF ASCII)") {
    ReadOvfFile(file, base);
    shown = base + "_M";
  } else if (caption == "Read Reflex *.dat") {
    ReadReflexImage(file, base);
  } else if (caption == "Read .GRD (surfer)") {
    ReadSurferGrid(file, base);
  } else {
    // Any other caption shows nothing.
    return;
  }
  ShowLoaded(shown);
}

void TGraph2D3DForm::ReadMcStasfile1Click() {
  Guarded([&] {
    std::string file;
    if (!RunOpenDialog(OpenDialog1, file, "Read McStas file")) return;
    const std::string base = ExtractBaseName(file);
    ReadMcStasFile(file, base);
    ShowLoaded(base);
  });
}

void TGraph2D3DForm::FileTypeButtonClick() {
  FileTypeButton->setText(Q(NextFileType(FileTypeButton->text().toStdString())));
}

void TGraph2D3DForm::GetFileButtonClick() {
  Guarded([&] {
    // The file with this number in the working folder; an empty result means none was found.
    const std::string full = FindNumberedFile(ContourView.WorkingFolder, FileNrSpinEdit->value());
    if (full.empty()) {
      Messages().Show(MsgKind::Information,
                      "File not Found. Make sure you have defined the working directory in the "
                      "menu [EDIT]");
      return;
    }
    // The file-type button's text picks the opener. A text other than .2D, .nxs or .dat opens
    // nothing.
    const std::string kind = FileTypeButton->text().toStdString();
    if (kind == ".2D") OpenFile2D(full);
    if (kind == ".nxs") OpenFileNeXus(full);
    if (kind == ".dat") OpenFileKEVO(full);
  });
}

void TGraph2D3DForm::WorkingDirectoryMenuClick() {
  std::string file;
  if (!RunOpenDialog(OpenDialog1, file, "Working directory = ...")) return;
  // The folder taken is that of the file picked, because RunOpenDialog made it the current
  // directory.
  ContourView.WorkingFolder = QDir::currentPath().toStdString();
}

void TGraph2D3DForm::Copygraph1Click() {
  // Shows the copy dialog with this window's name, when the dialog exists.
  if (CopyForm != nullptr) CopyForm->ShowCopyDialog(objectName().toStdString());
}

void TGraph2D3DForm::Font1Click() {
  bool ok = false;
  QFontDialog::getFont(&ok, font(), this);
}

void TGraph2D3DForm::Savetobitmap1Click() {
  SaveDialog1.DefaultExt = "bmp";
  std::string file = SaveDialog1.FileName;
  if (!Dialogs().SaveFile("Save to bitmap", "Bitmap (*.bmp)|*.bmp", file)) return;
  SaveDialog1.FileName = file;
  // The extension is added only when the name has none, so a name that ends in another extension
  // keeps it.
  if (fs::path(file).extension().empty()) file += ".bmp";
  // Writes the current picture buffer, that is, the buffer of whichever view made itself current
  // last.
  if (!SavePictureBitmap(PictureBuffers().Current(), file))
    Messages().Show(MsgKind::Error, "The bitmap file \"" + file + "\" could not be written");
}
