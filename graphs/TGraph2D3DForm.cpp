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
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>
#include <limits>

#include "graphs/TCopyForm.h"
#include "graphs/core/ContourCommands.h"
#include "graphs/core/ContourView.h"
#include "graphs/core/PictureBuffers.h"
#include "parser/ui/TEditReal.h"
#include "platform/Services.h"
#include "platform/qt/WindowMessages.h"
#include "platform/qt/WindowPlacement.h"
#include "spectra/DetectorImages.h"
#include "spectra/FileHelpers.h"
#include "spectra/LogbookFile.h"
#include "spectra/MapImporters.h"
#include "spectra/NexusFiles.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumExpressions.h"
#include "spectra/SpectrumFiles.h"
#include "spectra/ui/TDropDownComboBox.h"
#include "spectra/ui/Tboitnoir.h"

TGraph2D3DForm* Graph2D3DForm = nullptr;

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Ends a handler whose callee has shown its message already.
struct TRefusalShown {};

// Picture buffer numbers of the two views.
constexpr int kSurfaceBuffer = 1;
constexpr int kContourBuffer = 2;

TEditReal* Box(QWidget* parent, double value, int digits = 6) {
  auto* b = new TEditReal(parent);
  b->NbrDecimales = digits;
  b->SetValue(value);
  return b;
}

QSlider* Gauge(QWidget* parent, int lo, int hi, int value) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setRange(lo, hi);
  s->setValue(value);
  return s;
}

}  // namespace

// ------------------------------------------------------------------ paint box

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
  setMouseTracking(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(60, 60);
}

void TPaintBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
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
  BuildControls();
  BuildMenus();
  // Its place, size and state come back once the frame has adopted it.
  WindowPlacement().Keep(this);
}

TGraph2D3DForm::TGraph2D3DForm(QWidget* owner, int, int) : TGraph2D3DForm(owner) {}

TGraph2D3DForm::~TGraph2D3DForm() {
  WindowPlacement().Save(this);
  if (Graph2D3DForm == this) Graph2D3DForm = nullptr;
}

void TGraph2D3DForm::Hint(QWidget* w, const QString& text) {
  w->setToolTip(text);
  w->setStatusTip(text);
}

void TGraph2D3DForm::BuildControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  MainMenu = new QMenuBar(this);
  root->setMenuBar(MainMenu);

  // Top bar.
  auto* top = new QHBoxLayout;
  top->setContentsMargins(2, 1, 2, 1);
  top->setSpacing(2);
  SpectrumLabel = new QLabel("Spectrum", this);
  SpectrumLabel->setStyleSheet("background: #202020; color: white; padding: 1px 4px;");
  ChoixSpectre = new TDropDownComboBox(this);
  ChoixSpectre->setEditable(true);
  ChoixSpectre->setInsertPolicy(QComboBox::NoInsert);
  ChoixSpectre->setCurrentText("ACUP");
  ChoixSpectre->setMinimumWidth(120);
  GetFileButton = new QPushButton("Get", this);
  Hint(GetFileButton, "Set the correct directory in the black box");
  FileNrSpinEdit = new QSpinBox(this);
  FileNrSpinEdit->setRange(1000, 99999);
  FileNrSpinEdit->setValue(8888);
  FileTypeButton = new QPushButton(".2D", this);
  Hint(FileTypeButton, "Type of files that you want to open");
  redessinerButton = new QToolButton(this);
  redessinerButton->setText("R");
  Hint(redessinerButton, "Redraw");
  top->addWidget(SpectrumLabel);
  top->addWidget(ChoixSpectre, 1);
  top->addWidget(GetFileButton);
  top->addWidget(FileNrSpinEdit);
  top->addWidget(FileTypeButton);
  top->addWidget(redessinerButton);
  root->addLayout(top);

  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(2);
  root->addLayout(body, 1);

  // The two views, tabs on the left.
  PageControl1 = new QTabWidget(this);
  PageControl1->setTabPosition(QTabWidget::West);
  PaintBoxContour = new TPaintBox;
  Hint(PaintBoxContour, "click for 3D ruler, zoom (Ctrl) or cross-section (Shift)");
  PageControl1->addTab(PaintBoxContour, "Contour Plots");
  auto* surfacePage = new QWidget;
  auto* sg = new QGridLayout(surfacePage);
  sg->setContentsMargins(0, 0, 0, 0);
  sg->setSpacing(0);
  PaintBoxSurface = new TPaintBox(surfacePage);
  ScrollBarGaucheDroite = new QScrollBar(Qt::Horizontal, surfacePage);
  ScrollBarGaucheDroite->setRange(-180, 180);
  ScrollBarGaucheDroite->setValue(45);
  ScrollBarHautBas = new QScrollBar(Qt::Vertical, surfacePage);
  ScrollBarHautBas->setRange(-90, 90);
  ScrollBarHautBas->setValue(20);
  sg->addWidget(PaintBoxSurface, 0, 0);
  sg->addWidget(ScrollBarHautBas, 0, 1);
  sg->addWidget(ScrollBarGaucheDroite, 1, 0);
  PageControl1->addTab(surfacePage, "Surface Plot");
  body->addWidget(PageControl1, 1);

  // The right column.
  auto* column = new QWidget(this);
  column->setFixedWidth(147);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(1, 1, 1, 1);
  col->setSpacing(2);
  body->addWidget(column);

  auto* cursors = new QGroupBox("Cursor Positions", column);
  auto* cg = new QGridLayout(cursors);
  cg->setContentsMargins(2, 2, 2, 2);
  cg->setSpacing(1);
  Xpos1 = Box(cursors, 0, 5);
  Ypos1 = Box(cursors, 0, 5);
  Xpos2 = Box(cursors, 0, 5);
  Ypos2 = Box(cursors, 0, 5);
  Zval1 = Box(cursors, 0, 5);
  Zval2 = Box(cursors, 0, 5);
  Xpos1->setStyleSheet("color: red;");
  Ypos1->setStyleSheet("color: maroon;");
  Xpos2->setStyleSheet("color: blue;");
  Ypos2->setStyleSheet("color: navy;");
  cg->addWidget(Xpos1, 0, 0);
  cg->addWidget(Ypos1, 0, 1);
  cg->addWidget(Xpos2, 1, 0);
  cg->addWidget(Ypos2, 1, 1);
  cg->addWidget(Zval1, 2, 0);
  cg->addWidget(Zval2, 2, 1);
  DisplayCursorsCheckBox = new QCheckBox("Display cursors", cursors);
  cg->addWidget(DisplayCursorsCheckBox, 3, 0, 1, 2);
  col->addWidget(cursors);

  auto* parser = new QGroupBox("mini parser", column);
  auto* pl = new QVBoxLayout(parser);
  pl->setContentsMargins(2, 2, 2, 2);
  MiniParserBox = new QLineEdit("MyData=2*ACUP+50", parser);
  pl->addWidget(MiniParserBox);
  col->addWidget(parser);

  // Settings pages.
  SettingsPages = new QTabWidget(column);
  auto* scale = new QWidget;
  auto* sl = new QGridLayout(scale);
  sl->setContentsMargins(2, 2, 2, 2);
  ZminBox = Box(scale, 0);
  ZmaxBox = Box(scale, 100);
  ZlogCheckBox = new QCheckBox("Z Log ", scale);
  AutoScaleCheckBox = new QCheckBox("AutoScale", scale);
  AutoScaleCheckBox->setChecked(true);
  ZminBox->setEnabled(false);
  ZmaxBox->setEnabled(false);
  ColorScaleCheckBox = new QCheckBox("Color scale", scale);
  ColorScaleCheckBox->setChecked(true);
  sl->addWidget(new QLabel("Zmin", scale), 0, 0);
  sl->addWidget(ZminBox, 0, 1);
  sl->addWidget(new QLabel("Zmax", scale), 1, 0);
  sl->addWidget(ZmaxBox, 1, 1);
  sl->addWidget(ZlogCheckBox, 2, 0, 1, 2);
  sl->addWidget(AutoScaleCheckBox, 3, 0, 1, 2);
  sl->addWidget(ColorScaleCheckBox, 4, 0, 1, 2);
  SettingsPages->addTab(scale, "Scale");

  auto* colour = new QWidget;
  auto* cl = new QGridLayout(colour);
  cl->setContentsMargins(2, 2, 2, 2);
  palettecombo = new QComboBox(colour);
  palettecombo->addItems({"Gray", "MultiColor", "Rainbow", "Red", "Blue", "Blue-Red"});
  palettecombo->setCurrentIndex(1);
  InvertedColor = new QCheckBox("Inverted", colour);
  InvertedColor->setChecked(true);
  auto* light = new QGroupBox("Light source", colour);
  auto* ll = new QGridLayout(light);
  ll->setContentsMargins(2, 2, 2, 2);
  UpDown2Left = new QToolButton(light);
  UpDown2Left->setArrowType(Qt::LeftArrow);
  UpDown2Right = new QToolButton(light);
  UpDown2Right->setArrowType(Qt::RightArrow);
  UpDown3Up = new QToolButton(light);
  UpDown3Up->setArrowType(Qt::UpArrow);
  UpDown3Down = new QToolButton(light);
  UpDown3Down->setArrowType(Qt::DownArrow);
  Edit1 = new QLineEdit(light);
  Edit1->setReadOnly(true);
  ContrastBox = Box(light, 1);
  ll->addWidget(UpDown2Left, 0, 0);
  ll->addWidget(UpDown2Right, 0, 1);
  ll->addWidget(UpDown3Up, 0, 2);
  ll->addWidget(UpDown3Down, 0, 3);
  ll->addWidget(Edit1, 1, 0, 1, 4);
  ll->addWidget(new QLabel("contrast", light), 2, 0, 1, 2);
  ll->addWidget(ContrastBox, 2, 2, 1, 2);
  cl->addWidget(palettecombo, 0, 0);
  cl->addWidget(InvertedColor, 1, 0);
  cl->addWidget(light, 2, 0);
  SettingsPages->addTab(colour, "Color");

  auto* surface = new QWidget;
  auto* su = new QGridLayout(surface);
  su->setContentsMargins(2, 2, 2, 2);
  ScaleBar = Gauge(surface, 50, 250, 100);
  ScaleSy = Gauge(surface, 1, 100, 10);
  ScaleSz = Gauge(surface, 2, 18, 10);
  ComboStyle = new QComboBox(surface);
  ComboStyle->addItems(
      {"outline only", "points", "lineX", "lineY", "openwire", "flat", "lighting"});
  ComboStyle->setCurrentIndex(5);
  ComboFrame = new QComboBox(surface);
  ComboFrame->addItems({"no frame", "axis", "box", "ticks", "full"});
  ComboFrame->setCurrentIndex(4);
  PerspectiveCheckBox = new QCheckBox("Perspective", surface);
  PerspectiveCheckBox->setChecked(true);
  su->addWidget(new QLabel("Zoom", surface), 0, 0);
  su->addWidget(ScaleBar, 0, 1);
  su->addWidget(new QLabel("Yfac", surface), 1, 0);
  su->addWidget(ScaleSy, 1, 1);
  su->addWidget(new QLabel("Zfac", surface), 2, 0);
  su->addWidget(ScaleSz, 2, 1);
  su->addWidget(new QLabel("Style", surface), 3, 0);
  su->addWidget(ComboStyle, 3, 1);
  su->addWidget(new QLabel("Frame", surface), 4, 0);
  su->addWidget(ComboFrame, 4, 1);
  su->addWidget(PerspectiveCheckBox, 5, 0, 1, 2);
  SettingsPages->addTab(surface, "Surface");

  auto* contour = new QWidget;
  auto* co = new QGridLayout(contour);
  co->setContentsMargins(2, 2, 2, 2);
  CheckBox7 = new QCheckBox("Fast", contour);
  CheckBox7->setChecked(true);
  CheckBox2 = new QCheckBox("Grid", contour);
  HeightLineCheckBox = new QCheckBox("HeightLine", contour);
  HeightLine = Box(contour, 50);
  ScaleSyContour = Gauge(contour, -100, 1000, 0);
  OrthoButton = new QPushButton("Ortho", contour);
  co->addWidget(CheckBox7, 0, 0);
  co->addWidget(CheckBox2, 0, 1);
  co->addWidget(HeightLineCheckBox, 1, 0);
  co->addWidget(HeightLine, 1, 1);
  co->addWidget(new QLabel("Aspect ratio", contour), 2, 0, 1, 2);
  co->addWidget(ScaleSyContour, 3, 0, 1, 2);
  co->addWidget(OrthoButton, 4, 0, 1, 2);
  SettingsPages->addTab(contour, "Contour");
  col->addWidget(SettingsPages);

  // Sums, Masks, Legends.
  InfoPages = new QTabWidget(column);
  auto* sums = new QWidget;
  auto* sm = new QGridLayout(sums);
  sm->setContentsMargins(2, 2, 2, 2);
  moniteur = Box(sums, 0, 8);
  sommetotal = Box(sums, 0, 8);
  somme = Box(sums, 0, 8);
  sm->addWidget(new QLabel("moniteur :", sums), 0, 0);
  sm->addWidget(moniteur, 0, 1);
  sm->addWidget(new QLabel("somme Tot:", sums), 1, 0);
  sm->addWidget(sommetotal, 1, 1);
  sm->addWidget(new QLabel("somme Box:", sums), 2, 0);
  sm->addWidget(somme, 2, 1);
  InfoPages->addTab(sums, "Sums");

  auto* masks = new QWidget;
  auto* mk = new QGridLayout(masks);
  mk->setContentsMargins(2, 2, 2, 2);
  mk->setSpacing(1);
  TypeMaskCombo = new QComboBox(masks);
  TypeMaskCombo->setEditable(true);
  TypeMaskCombo->addItems({"rectangle", "rectangle (slit)", "circle", "circle (hole)", "ring",
                           "sector", "ringed-sector"});
  TypeMaskCombo->setCurrentText("rectangle");
  CheckBoxMasks = new QCheckBox("use graphical cursors", masks);
  CheckBoxMasks->setChecked(true);
  ParamBox1 = Box(masks, 0);
  ParamBox2 = Box(masks, 0);
  paramBox3 = Box(masks, 0);
  ParamBox4 = Box(masks, 0);
  ParamBox5 = Box(masks, 0);
  ParamBox6 = Box(masks, 0);
  const char* labels[] = {"Xmin", "Ymin", "Xmax", "Ymax", "-", "-"};
  TEditReal* params[] = {ParamBox1, ParamBox2, paramBox3, ParamBox4, ParamBox5, ParamBox6};
  for (int k = 0; k < 6; ++k) {
    params[k]->setEnabled(false);
    mk->addWidget(new QLabel(labels[k], masks), 2 + k / 2, (k % 2) * 2);
    mk->addWidget(params[k], 2 + k / 2, (k % 2) * 2 + 1);
  }
  SymmetryBox = new QComboBox(masks);
  SymmetryBox->addItems({"none", "2", "4"});
  NomMaskEdit = new QLineEdit("Masque1", masks);
  MaskButton = new QPushButton("Set Mask", masks);
  Xcen = Box(masks, 64);
  Ycen = Box(masks, 64);
  BinningStepBox = Box(masks, 20);
  CircularCutBox = Box(masks, 20);
  RotationAngleBox = Box(masks, 0);
  CalculateCircularSumButton = new QPushButton("Calculate Circular Sum", masks);
  CircularCutButton = new QPushButton("Circular cut", masks);
  mk->addWidget(TypeMaskCombo, 0, 0, 1, 4);
  mk->addWidget(CheckBoxMasks, 1, 0, 1, 4);
  mk->addWidget(new QLabel("symmetry", masks), 5, 0, 1, 2);
  mk->addWidget(SymmetryBox, 5, 2, 1, 2);
  mk->addWidget(NomMaskEdit, 6, 0, 1, 4);
  mk->addWidget(MaskButton, 7, 0, 1, 4);
  mk->addWidget(Xcen, 8, 0, 1, 2);
  mk->addWidget(Ycen, 8, 2, 1, 2);
  mk->addWidget(BinningStepBox, 9, 0, 1, 2);
  mk->addWidget(CircularCutBox, 9, 2, 1, 2);
  mk->addWidget(CalculateCircularSumButton, 10, 0, 1, 4);
  mk->addWidget(CircularCutButton, 11, 0, 1, 4);
  mk->addWidget(RotationAngleBox, 12, 0, 1, 4);
  // The mask, sum, cut and rotation commands are shared with the Graph2D
  // window and not bound here yet.
  for (QWidget* w : {static_cast<QWidget*>(MaskButton), static_cast<QWidget*>(CheckBoxMasks),
                     static_cast<QWidget*>(CalculateCircularSumButton),
                     static_cast<QWidget*>(CircularCutButton)})
    w->setEnabled(false);
  // The mask page is the tallest: it scrolls inside its page.
  auto* masksScroll = new QScrollArea;
  masksScroll->setFrameShape(QFrame::NoFrame);
  masksScroll->setWidgetResizable(true);
  masksScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  masksScroll->setWidget(masks);
  InfoPages->addTab(masksScroll, "Masks");

  auto* legends = new QWidget;
  auto* lg = new QGridLayout(legends);
  lg->setContentsMargins(2, 2, 2, 2);
  IOtextBox = new QLineEdit(legends);
  LabelSetButton = new QPushButton("SetAs", legends);
  SetAsCombo = new QComboBox(legends);
  SetAsCombo->addItems({"X-axis title", "Y-axis title", "Z-axis title", "Figure Title"});
  lg->addWidget(IOtextBox, 0, 0, 1, 2);
  lg->addWidget(LabelSetButton, 1, 0);
  lg->addWidget(SetAsCombo, 1, 1);
  InfoPages->addTab(legends, "Legends");
  col->addWidget(InfoPages);
  col->addStretch(1);
  // The page tabs of the narrow column in a smaller type, so they all fit.
  for (QTabWidget* pages : {SettingsPages, InfoPages}) {
    QFont small = pages->tabBar()->font();
    small.setPixelSize(10);
    pages->tabBar()->setFont(small);
    pages->tabBar()->setStyleSheet("QTabBar::tab { padding: 2px 3px; }");
    pages->setUsesScrollButtons(false);
    pages->tabBar()->setExpanding(false);
  }

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setSizeGripEnabled(false);
  root->addWidget(StatusBar1);

  // Handlers.
  ChoixSpectre->OnDropDown = [this] { ChoixSpectreDropDown(); };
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
  for (QCheckBox* b : {InvertedColor, CheckBox2, CheckBox7, DisplayCursorsCheckBox})
    connect(b, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
  connect(HeightLineCheckBox, &QCheckBox::clicked, this, [this] { HeightLineCheckBoxClick(); });
  connect(ScaleSyContour, &QSlider::valueChanged, this, [this] { ScaleSyContourChange(); });
  connect(OrthoButton, &QPushButton::clicked, this, [this] { OrthoButtonClick(); });
  auto onEnter = [this](TEditReal* box, std::function<void()> action) {
    connect(box, &TEditReal::KeyDown, this, [action](QKeyEvent* e) {
      if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) action();
    });
  };
  onEnter(ZminBox, [this] { ZBoxEnter(); });
  onEnter(ZmaxBox, [this] { ZBoxEnter(); });
  onEnter(HeightLine, [this] { ZBoxEnter(); });
  onEnter(ContrastBox, [this] { ContrastEnter(); });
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
  PaintBoxSurface->OnMouseDown = [this](QMouseEvent*) { PaintBoxSurfaceMouseDown(); };
  PaintBoxContour->OnResize = [this] {
    contourDirty_ = true;
    if (PaintBoxContour->isVisible()) RepaintContour();
  };
  PaintBoxSurface->OnResize = [this] {
    surfaceDirty_ = true;
    if (PaintBoxSurface->isVisible()) RepaintSurface();
  };
  // At creation the settings page "Surface" is hidden, "Contour" shown.
  SettingsPages->setTabVisible(2, false);
  SettingsPages->setTabVisible(3, true);
}

void TGraph2D3DForm::BuildMenus() {
  auto add = [this](QMenu* menu, const char* caption, std::function<void()> handler,
                    const char* hint = nullptr) {
    QAction* a = menu->addAction(caption);
    if (hint != nullptr) a->setStatusTip(hint);
    if (handler) connect(a, &QAction::triggered, this, [this, handler] { Guarded(handler); });
    return a;
  };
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
  for (const char* caption : readers) {
    const std::string c = caption;
    QAction* a = add(
        open, caption, [this, c] { ReadMenuClick(c); },
        c == "Read HADAS glatt (after smoothing)" ? "select the .dat file" : nullptr);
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
  for (QMenu* m : MainMenu->findChildren<QMenu*>()) addActions(m->actions());
}

void TGraph2D3DForm::FormCreate() {
  setWindowState(Qt::WindowMinimized);
  ContourView.ColourScaleShown = true;
  ContourView.FigureTitle.clear();
  MiseAjourChoixSpectre(Spectres2D);
  move(521, 0);
  resize(495, 670);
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
  try {
    handler();
  } catch (const TRefusalShown&) {
  } catch (const std::exception& e) {
    Messages().Show(MsgKind::Error, e.what());
  }
}

spectre* TGraph2D3DForm::ShownSpectrum() const {
  return GetSpectrum(Spectres2D, ChoixSpectre->currentText().toStdString());
}

bool TGraph2D3DForm::event(QEvent* event) {
  if (WindowMessageOf(event) == WM_GRAPHREDRAW) {
    Guarded([this] { redessiner(); });
    return true;
  }
  if (event->type() == QEvent::StatusTip) {
    StatusBar1->showMessage(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  if (event->type() == QEvent::WindowActivate) FormActivate();
  return QWidget::event(event);
}

// ------------------------------------------------------------------ loading

void TGraph2D3DForm::MiseAjourChoixSpectre(const spectlist& store) {
  const QString text = ChoixSpectre->currentText();
  const QSignalBlocker block(ChoixSpectre);
  ChoixSpectre->clear();
  for (int n = 1; n <= spectlist::kSlots; ++n)
    if (const spectre* s = store.Slot(n)) ChoixSpectre->addItem(Q(s->Name));
  ChoixSpectre->setCurrentText(text);
}

void TGraph2D3DForm::LoadSpectrum(const std::string& name) {
  const spectre* s = GetSpectrum(Spectres2D, name);
  if (s == nullptr) return;
  LoadContourGrids(*s, ContourView);
  zoom_.Zoomed = false;
  contourDirty_ = surfaceDirty_ = true;
  RepaintSurface();
  RepaintContour();
  moniteur->SetValue(s->MonitorCount);
  sommetotal->SetValue(SumSpectrum(*s));
}

void TGraph2D3DForm::redessiner() {
  ContourView.ClearCursors();
  LoadSpectrum(ChoixSpectre->currentText().toStdString());
}

void TGraph2D3DForm::ChoixSpectreChange() {
  ContourView.ClearCursors();
  LoadSpectrum(ChoixSpectre->currentText().toStdString());
}

void TGraph2D3DForm::ChoixSpectreDropDown() { MiseAjourChoixSpectre(Spectres2D); }

// ------------------------------------------------------------------ drawing

TContourSettings TGraph2D3DForm::ContourSettings() const {
  TContourSettings s = zoom_;
  s.Palette = ContourView.PaletteIndex;
  s.Inverted = InvertedColor->isChecked();
  s.LogScale = ZlogCheckBox->isChecked();
  s.Fast = CheckBox7->isChecked();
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
  if (AutoScaleCheckBox->isChecked()) {
    ZminBox->SetValue(ContourView.DataZMin);
    ZmaxBox->SetValue(ContourView.DataZMax);
  }
  const TFloatGrid& g = ContourView.ValueGrid;
  const double xspan = g.Nx() >= 1 ? static_cast<double>(g.X(g.Nx())) - g.X(1) : 0.0;
  double zlo = ZminBox->GetValue(), zhi = ZmaxBox->GetValue();
  double dlo = ContourView.DataZMin, dhi = ContourView.DataZMax;
  if (ZlogCheckBox->isChecked()) {
    // The logarithm grid is drawn against the logarithms of the range; a
    // bound <= 0 starts at the smallest finite logarithm of the grid.
    double smallest = std::numeric_limits<double>::infinity();
    const TFloatGrid& lg = ContourView.LogGrid;
    for (int i = 1; i <= lg.Nx(); ++i)
      for (int j = 1; j <= lg.Ny(); ++j)
        if (std::isfinite(lg(i, j))) smallest = std::min(smallest, static_cast<double>(lg(i, j)));
    if (!std::isfinite(smallest)) smallest = 0;
    auto lg10 = [smallest](double v) { return v > 0 ? std::log10(v) : smallest; };
    zlo = lg10(zlo), zhi = lg10(zhi), dlo = lg10(dlo), dhi = lg10(dhi);
  }
  s.DepthFactor = ScaleSy->value() / 10.0;
  s.HeightFactor = xspan / (dhi - dlo) * ScaleSz->value() / 10.0;
  if (!std::isfinite(s.HeightFactor)) s.HeightFactor = 0;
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

QSize DrawingSize(QWidget* form, QWidget* box) {
  if (QLayout* l = form->layout()) l->activate();
  QSize size = box->size();
  if (size.width() < 60 || size.height() < 60) size = QSize(330, 600);
  return size;
}

}  // namespace

void TGraph2D3DForm::RepaintContour() {
  contourDirty_ = true;
  if (PageControl1->currentIndex() != 0) return;  // drawn when its page is shown
  const QSize size = DrawingSize(this, PaintBoxContour);
  auto grid = std::make_shared<TFloatGrid>(ContourView.ValueGrid);
  const TContourSettings settings = ContourSettings();
  PaintBoxContour->Picture = RenderContour(*grid, settings, size, &mapping_);
  TPictureBuffer b;
  b.Number = kContourBuffer;
  b.Size = size;
  b.Owner = objectName().toStdString();
  b.Image = PaintBoxContour->Picture;
  b.Replay = [grid, settings, size](QPainter& p) { DrawContour(p, size, *grid, settings); };
  PictureBuffers().Store(std::move(b));
  // The cross-hairs are gone with a drawing from data or settings.
  ContourView.ClearCursors();
  PaintBoxContour->Band = QRectF();
  PaintBoxContour->Line = QLineF();
  contourDirty_ = false;
  PaintBoxContour->update();
}

void TGraph2D3DForm::RepaintSurface() {
  surfaceDirty_ = true;
  if (PageControl1->currentIndex() != 1) return;  // drawn when its page is shown
  const QSize size = DrawingSize(this, PaintBoxSurface);
  const TSurfaceSettings settings = SurfaceSettings();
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
  surfaceDirty_ = false;
  PaintBoxSurface->update();
}

QImage TGraph2D3DForm::CurrentPicture() const { return PictureBuffers().Current().Image; }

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
  const QSignalBlocker block(ScaleSyContour);
  ScaleSyContour->setValue(0);
  RepaintContour();
}

void TGraph2D3DForm::ZBoxEnter() {
  RepaintSurface();
  RepaintContour();
}

void TGraph2D3DForm::UpDown2Click(bool right) {
  StepLightOrientation(ContourView, right);
  UpdateLightSourceText();
  RepaintSurface();
}

void TGraph2D3DForm::UpDown3Click(bool up) {
  if (StepLightHeight(ContourView, up)) UpdateLightSourceText();
  RepaintSurface();
}

void TGraph2D3DForm::UpdateLightSourceText() {
  Edit1->setText(Q(::UpdateLightSourceText(ContourView)));
}

void TGraph2D3DForm::LabelSetButtonClick() {
  const std::string text = IOtextBox->text().toStdString();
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
  EvaluateSpectrumExpression(Spectres2D, MiniParserBox->text().toStdString());
}

void TGraph2D3DForm::PageControl1Change() {
  PictureBuffers().DropSaved();
  const bool contour = PageControl1->currentIndex() == 0;
  SettingsPages->setTabVisible(3, contour);
  SettingsPages->setTabVisible(2, !contour);
  // The page shown is drawn again, as at every exposure.
  if (contour) RepaintContour();
  if (!contour) RepaintSurface();
}

// ------------------------------------------------------------------ mouse

void TGraph2D3DForm::ToggleCursor(int cursor) {
  const int px = cursor == 1 ? ContourView.Cursor1PixelX : ContourView.Cursor2PixelX;
  const int py = cursor == 1 ? ContourView.Cursor1PixelY : ContourView.Cursor2PixelY;
  if (px == NoCursor || py == NoCursor) return;
  InvertCrossHair(PaintBoxContour->Picture, mapping_.Frame, px, py);
  PaintBoxContour->update();
}

void TGraph2D3DForm::PaintBoxContourMouseDown(Qt::MouseButton button, QPointF pos, bool ctrl,
                                              bool shift) {
  pressButton_ = button;
  if (button == Qt::LeftButton) ToggleCursor(1);
  if (button == Qt::RightButton) ToggleCursor(2);
  tool_.Reset();
  PictureBuffers().MakeCurrent(kContourBuffer);
  tool_.Press(pos, ctrl, shift, mapping_);
  QWidget* frame = window();
  if (frame != this) SendWindowMessage(frame, WM_REDRAWGRAPH1D, 0, 0);
}

void TGraph2D3DForm::PaintBoxContourMouseMove(QPointF pos) {
  if (tool_.CurrentMode() == TContourMouseTool::Mode::None) return;
  tool_.Move(pos, mapping_);
  const QPointF a = tool_.PressPixel();
  PaintBoxContour->Band =
      tool_.CurrentMode() == TContourMouseTool::Mode::Zoom ? QRectF(a, pos).normalized() : QRectF();
  PaintBoxContour->Line =
      tool_.CurrentMode() == TContourMouseTool::Mode::Section ? QLineF(a, pos) : QLineF();
  if (tool_.CurrentMode() == TContourMouseTool::Mode::Ruler)
    StatusBar1->showMessage(Q(tool_.RulerText(ContourView.ValueGrid)));
  PaintBoxContour->update();
}

void TGraph2D3DForm::PaintBoxContourMouseUp(Qt::MouseButton button, QPointF pos, bool shift) {
  if (tool_.CurrentMode() == TContourMouseTool::Mode::None) return;
  const bool zoom = tool_.CurrentMode() == TContourMouseTool::Mode::Zoom;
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
  if (S == nullptr) return;  // no cursor work without a spectrum
  if (button == Qt::LeftButton && shift) {
    if (!StoreCrossSection(tool_.Samples())) return;
  }
  const int px = static_cast<int>(pos.x()), py = static_cast<int>(pos.y());
  if (button == Qt::LeftButton) {
    InvertCrossHair(PaintBoxContour->Picture, mapping_.Frame, px, py);
    ContourView.Cursor1PixelX = px;
    ContourView.Cursor1PixelY = py;
    Xpos1->SetValue(tool_.X());
    Ypos1->SetValue(tool_.Y());
    StoreCursorCuts(*S, 1, Xpos1->GetValue(), Ypos1->GetValue());
  } else if (button == Qt::RightButton) {
    InvertCrossHair(PaintBoxContour->Picture, mapping_.Frame, px, py);
    ContourView.Cursor2PixelX = px;
    ContourView.Cursor2PixelY = py;
    Xpos2->SetValue(tool_.X());
    Ypos2->SetValue(tool_.Y());
    StoreCursorCuts(*S, 2, Xpos2->GetValue(), Ypos2->GetValue());
  }
  PaintBoxContour->update();
  somme->SetValue(StoreCursorProjections(*S, Xpos1->GetValue(), Ypos1->GetValue(),
                                         Xpos2->GetValue(), Ypos2->GetValue()));
}

void TGraph2D3DForm::PaintBoxSurfaceMouseDown() {
  tool_.Reset();
  PictureBuffers().MakeCurrent(kSurfaceBuffer);
}

void TGraph2D3DForm::Extractselection1Click() {
  const spectre* S = ShownSpectrum();
  if (S == nullptr) return;
  ExtractSelection(*S, ChoixSpectre->currentText().toStdString() + "_e", Xpos1->GetValue(),
                   Ypos1->GetValue(), Xpos2->GetValue(), Ypos2->GetValue());
  ContourView.ClearCursors();
}

// ------------------------------------------------------------------ files

std::string TGraph2D3DForm::LogbookFolder() const {
  if (boitnoir != nullptr) return boitnoir->repertoiremanip->text().toStdString();
  return Logbook().ExperimentFolder();
}

bool TGraph2D3DForm::RunOpenDialog(TContourFileDialog& d, std::string& file) {
  file = d.FileName;
  if (!d.InitialDir.empty() && (file.empty() || !fs::path(file).is_absolute()))
    file = (fs::path(d.InitialDir) / file).string();
  if (!Dialogs().OpenFile("Open", d.Filter, file)) return false;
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
  const std::string base = ExtractBaseName(file);
  spectre read;
  if (const spectre* old = GetSpectrum(Spectres2D, base)) {
    CopySpectrum(*old, read);
  } else {
    read.Name = base;
    read.Allocate(nx, ny, 1);
    ResetSpectrumPoints(read);
  }
  if (!reader(read, file)) throw TRefusalShown();
  // Stored only once the whole file was read.
  if (spectre* target = GetSpectrum(Spectres2D, base)) {
    CopySpectrum(read, *target);
  } else if (StoreNewSpectrum(Spectres2D, std::move(read)) < 0) {
    throw ESpectrumError("No free place in the spectrum store for \"" + base + "\"");
  }
  ShowLoaded(base);
}

namespace {

bool ReadBinary(spectre& s, const std::string& f) {
  LoadSpectrumBinary(s, f);
  return true;
}

bool ReadNexus(bool (*load)(spectre&, const std::string&), spectre& s, const std::string& f) {
  return load(s, f);
}

bool ReadImage(bool big, spectre& s, const std::string& f) {
  TDetectorImageHeader header;
  const bool ok = big ? LoadDetectorImage128(s, f, header) : LoadDetectorImage64(s, f, header);
  if (!ok) Messages().Show(MsgKind::Error, "Cannot read the file \"" + f + "\"");
  return ok;
}

}  // namespace

void TGraph2D3DForm::OpenFile2D(const std::string& file) {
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
  if (caption == "Read McStas file") {
    ReadMcStasfile1Click();
    return;
  }
  std::string file;
  if (!RunOpenDialog(d, file)) return;
  const std::string base = ExtractBaseName(file);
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
    shown = base + "_SAS";
  } else if (caption == "Read OxF file (OOMMF ASCII)") {
    ReadOvfFile(file, base);
    shown = base + "_M";
  } else if (caption == "Read Reflex *.dat") {
    ReadReflexImage(file, base);
  } else if (caption == "Read .GRD (surfer)") {
    ReadSurferGrid(file, base);
  } else {
    return;
  }
  ShowLoaded(shown);
}

void TGraph2D3DForm::ReadMcStasfile1Click() {
  Guarded([&] {
    std::string file;
    if (!RunOpenDialog(OpenDialog1, file)) return;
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
    const std::string name = FindNumberedFile(ContourView.WorkingFolder, FileNrSpinEdit->value());
    if (name.empty()) {
      Messages().Show(MsgKind::Information,
                      "File not Found. Make sure you have defined the working directory in the "
                      "menu [EDIT]");
      return;
    }
    const std::string full = (fs::path(ContourView.WorkingFolder) / name).string();
    const std::string kind = FileTypeButton->text().toStdString();
    if (kind == ".2D") OpenFile2D(full);
    if (kind == ".nxs") OpenFileNeXus(full);
    if (kind == ".dat") OpenFileKEVO(full);
  });
}

void TGraph2D3DForm::WorkingDirectoryMenuClick() {
  std::string file;
  if (!RunOpenDialog(OpenDialog1, file)) return;
  ContourView.WorkingFolder = QDir::currentPath().toStdString();
}

void TGraph2D3DForm::Copygraph1Click() {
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
  if (fs::path(file).extension().empty()) file += ".bmp";
  if (!SavePictureBitmap(PictureBuffers().Current(), file))
    Messages().Show(MsgKind::Error, "The bitmap file \"" + file + "\" could not be written");
}
