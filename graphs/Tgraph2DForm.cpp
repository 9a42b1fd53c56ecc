#include "graphs/Tgraph2DForm.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <stdexcept>

#include "graphs/ChooserHint.h"
#include "graphs/TImgView.h"
#include "parser/ui/TEditReal.h"
#include "platform/Services.h"
#include "platform/qt/Shortcuts.h"
#include "platform/qt/WindowMessages.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumCuts.h"
#include "spectra/ui/TDropDownComboBox.h"
#include "ui_Tgraph2DForm.h"

Tgraph2DForm* graph2DForm = nullptr;

using namespace graph2d;

namespace {

// The largest stretched bitmap made (pixels); a larger stretch keeps the
// image as it was.
constexpr double kMaxStretchedPixels = 1.0e8;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Sets a combo's edit text without running its change handler.
void SetTextQuietly(QComboBox* combo, const QString& text) {
  const bool old = combo->blockSignals(true);
  combo->setEditText(text);
  combo->blockSignals(old);
}

}  // namespace

Tgraph2DForm::Tgraph2DForm(QWidget* owner) : QWidget(owner), ui(new Ui::Tgraph2DForm) {
  ui->setupUi(this);
  setObjectName("graph2DForm");
  setWindowTitle("Graph2D");

  ChoixSpectre = ui->ChoixSpectre;
  ChoixSpectre3D = ui->ChoixSpectre3D;
  GetFileButton = ui->GetFileButton;
  FileTypeButton = ui->FileTypeButton;
  FileNrSpinEdit = ui->FileNrSpinEdit;
  ImgView = ui->ImgView;
  ColorScale = ui->ColorScale;
  scale1 = ui->scale1;
  scale2 = ui->scale2;
  scale3 = ui->scale3;
  scale4 = ui->scale4;
  scale5 = ui->scale5;
  ZminBox = ui->ZminBox;
  ZmaxBox = ui->ZmaxBox;
  ZlogCheckBox = ui->ZlogCheckBox;
  AutoScaleCheckBox = ui->AutoScaleCheckBox;
  ScaleCombo = ui->ScaleCombo;
  ScaleBar = ui->ScaleBar;
  ScaleSx = ui->ScaleSx;
  ScaleSy = ui->ScaleSy;
  StretchButton = ui->StretchButton;
  palettecombo = ui->palettecombo;
  ImageInterpolate = ui->ImageInterpolate;
  InvertCheckBox = ui->InvertCheckBox;
  HGaugeBar = ui->HGaugeBar;
  SGaugeBar = ui->SGaugeBar;
  LGaugeBar = ui->LGaugeBar;
  H2GaugeBar = ui->H2GaugeBar;
  S2GaugeBar = ui->S2GaugeBar;
  L2GaugeBar = ui->L2GaugeBar;
  moniteur = ui->moniteur;
  sommetotal = ui->sommetotal;
  somme = ui->somme;
  Xpos1 = ui->Xpos1;
  Ypos1 = ui->Ypos1;
  Zval1 = ui->Zval1;
  Xpos2 = ui->Xpos2;
  Ypos2 = ui->Ypos2;
  Zval2 = ui->Zval2;
  XcrtBox = ui->XcrtBox;
  YCrtBox = ui->YCrtBox;
  ZCrtBox = ui->ZCrtBox;
  TypeGraphCombo = ui->TypeGraphCombo;
  EraseCursorsButton = ui->EraseCursorsButton;
  TicksCheckBox = ui->TicksCheckBox;
  XTickStepBox = ui->XTickStepBox;
  YtickStepBox = ui->YtickStepBox;
  PlotTicksButton = ui->PlotTicksButton;
  CheckBoxMasks = ui->CheckBoxMasks;
  ParamBox1 = ui->ParamBox1;
  ParamBox2 = ui->ParamBox2;
  paramBox3 = ui->paramBox3;
  ParamBox4 = ui->ParamBox4;

  // The coordinate boxes in the colours of the cursor lines.
  const auto colour = [](TEditReal* box, const QColor& back, const QColor& text) {
    box->setStyleSheet(QString("background-color: %1; color: %2;").arg(back.name(), text.name()));
  };
  colour(Xpos1, QColor(255, 0, 0), Qt::black);
  colour(Ypos1, QColor(127, 0, 0), Qt::white);
  colour(Zval1, Qt::black, Qt::white);
  colour(Xpos2, QColor(0, 0, 255), Qt::white);
  colour(Ypos2, QColor(0, 0, 127), Qt::white);
  colour(Zval2, Qt::black, Qt::white);
  // The right panel keeps its narrow width: a smaller font, and controls that
  // may give up width rather than widen the panel.
  QFont small = ui->RightPanel->font();
  small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1.5));
  ui->RightPanel->setFont(small);
  for (QComboBox* c : ui->RightPanel->findChildren<QComboBox*>()) {
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(4);
  }
  for (QWidget* c : ui->RightPanel->findChildren<QWidget*>()) {
    if (qobject_cast<QAbstractButton*>(c) != nullptr || qobject_cast<QLineEdit*>(c) != nullptr) {
      QSizePolicy policy = c->sizePolicy();
      policy.setHorizontalPolicy(QSizePolicy::Ignored);
      c->setSizePolicy(policy);
    }
  }
  QFont labelFont = ColorScale->font();
  labelFont.setPointSizeF(std::max(6.0, labelFont.pointSizeF() - 2));
  ColorScale->setFont(labelFont);
  ui->SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  ZminBox->SetValue(1);
  ZmaxBox->SetValue(2);
  ChoixSpectre->setInsertPolicy(QComboBox::NoInsert);
  ChoixSpectre3D->setInsertPolicy(QComboBox::NoInsert);
  ScaleCombo->setInsertPolicy(QComboBox::NoInsert);
  SetTextQuietly(ScaleCombo, "100%");
  SetTextQuietly(ChoixSpectre, "ACUP");

  BuildMenus();

  ChoixSpectre->OnDropDown = [this] { UpdateChoixSpectre(); };
  ChoixSpectre3D->OnDropDown = [this] { UpdateChoixSpectre3D(); };
  connect(ChoixSpectre, &QComboBox::editTextChanged, this,
          [this] { Guarded([this] { choixspectreChange(); }); });
  connect(ZlogCheckBox, &QCheckBox::clicked, this,
          [this] { Guarded([this] { ZlogCheckBoxClick(); }); });
  connect(AutoScaleCheckBox, &QCheckBox::clicked, this,
          [this] { Guarded([this] { AutoScaleCheckBoxClick(); }); });
  for (TEditReal* box : {ZminBox, ZmaxBox}) box->installEventFilter(this);
  connect(palettecombo, &QComboBox::currentIndexChanged, this,
          [this] { Guarded([this] { palettecomboChange(); }); });
  connect(InvertCheckBox, &QCheckBox::clicked, this,
          [this] { Guarded([this] { LivePaletteUpdate(); }); });
  for (QSlider* bar : {HGaugeBar, SGaugeBar, LGaugeBar, H2GaugeBar, S2GaugeBar, L2GaugeBar})
    connect(bar, &QSlider::valueChanged, this,
            [this] { Guarded([this] { LivePaletteUpdate(); }); });
  connect(ImageInterpolate, &QCheckBox::clicked, this, &Tgraph2DForm::ImageInterpolateClick);
  connect(ColorScale, &TColorScale::Resized, this, [this] { Guarded([this] { RenderImage(); }); });
  connect(ui->SpeedButton2, &QToolButton::clicked, this,
          [this] { Guarded([this] { SpeedButton2Click(); }); });
  for (QSlider* bar : {ScaleSx, ScaleSy})
    connect(bar, &QSlider::valueChanged, this, [this] { Guarded([this] { ScaleSxChange(); }); });
  connect(ScaleBar, &QSlider::valueChanged, this,
          [this] { Guarded([this] { ScaleBarChange(); }); });
  connect(ScaleCombo, &QComboBox::editTextChanged, this,
          [this] { Guarded([this] { ScaleComboChange(); }); });
  connect(StretchButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { StretchButtonClick(); }); });
  connect(ImgView, &TImgView::WheelTurned, this,
          [this](int delta) { Guarded([this, delta] { ImgViewMouseWheel(delta); }); });
  connect(ImgView, &TImgView::MousePressed, this, [this](QPointF pos, Qt::MouseButton b) {
    Guarded([this, pos, b] { ImgViewMouseDown(pos, b); });
  });
  connect(ImgView, &TImgView::MouseMoved, this,
          [this](QPointF pos) { Guarded([this, pos] { ImgViewMouseMove(pos); }); });
  connect(EraseCursorsButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { EraseCursorsButtonClick(); }); });
  connect(PlotTicksButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { PlotTicksButtonClick(); }); });
}

Tgraph2DForm::~Tgraph2DForm() {
  if (graph2DForm == this) graph2DForm = nullptr;
  delete ui;
}

void Tgraph2DForm::BuildMenus() {
  MenuBar = EmbedMenuBar(this);
  QMenu* title = MenuBar->addMenu(style()->standardIcon(QStyle::SP_DesktopIcon), "Graph2D :");
  title->setEnabled(false);
  // The file commands and the other operations take their places here; they
  // are not wired yet and stay disabled.
  const auto placeholder = [](QMenu* menu, const char* text) {
    menu->addAction(text)->setEnabled(false);
  };
  FileMenu = MenuBar->addMenu("&File");
  for (const char* text : {"Read from NeXus", "Read from Nex QNL", "Save to NeXus", "Save to HDF",
                           "Open", "Save2D", "Save3D"})
    placeholder(FileMenu, text);
  QMenu* readFrom = FileMenu->addMenu("Read from File");
  for (const char* text :
       {"Read 3 columns file (X,Y,Z)", "Read free (X,Y,Z)", "Read 4 columns file (X,Y,t,Z)",
        "Read from KEVO", "Read from KEVA", "Lecture NUV (*.image)", "Lecture NUV Options",
        "Read HADAS PSD image", "Read HADAS glatt (after smoothing)", "Read ZELM calculation",
        "Lecture LAMP D17", "Read from Matlab"})
    placeholder(readFrom, text);
  QMenu* saveTo = FileMenu->addMenu("Save to File");
  for (const char* text :
       {"Save to ASCII", "Save To Binary (signed 32 bits)", "Save to Bitmap", "Save to KEVO"})
    placeholder(saveTo, text);
  QMenu* old = FileMenu->addMenu("Old version");
  placeholder(old, "Lire un spectre (old version)");
  placeholder(old, "Sauver le spectre (old version)");
  placeholder(FileMenu, "Copy Bitmap To Clipboard");

  OperationMenu = MenuBar->addMenu("&Operation");
  Extractselection1 = OperationMenu->addAction("Extract selection");
  connect(Extractselection1, &QAction::triggered, this,
          [this] { Guarded([this] { Extractselection1Click(); }); });
  QMenu* scalar = OperationMenu->addMenu("Scalar");
  QMenu* between = OperationMenu->addMenu("Between spectra");
  for (QMenu* m : {scalar, between})
    for (const char* text : {"Addition", "Soustraction", "Multiplication", "Division"})
      placeholder(m, text);
  for (const char* text : {"/ Moniteur", "Delete2D", "Delete3D", "Rotation", "Circular sum"})
    placeholder(OperationMenu, text);
  PrintMenu = MenuBar->addMenu("Print");
  PrintMenu->setEnabled(false);
}

void Tgraph2DForm::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    Messages().Show(MsgKind::Error, e.what());
  }
}

// --- Creation and redraw ---

void Tgraph2DForm::FormCreate() {
  move(521, 0);
  resize(495, 670);
  setWindowState(Qt::WindowMinimized);
  ColorBarMap = graph2d::ColorBarMap();
  UpdateChoixSpectre();
  UpdateChoixSpectre3D();
  BuildPalettes();
  FillByteMap(ChoixSpectre->currentText().toStdString());
  RenderImage();
  {
    const bool old = palettecombo->blockSignals(true);
    palettecombo->setCurrentIndex(3);
    palettecombo->blockSignals(old);
  }
  ZoomScale = 1.0;
  Cursors = TCursorState{};
  if (spectre* s = ChosenSpectrum()) {
    AutoScaleZ(*s);
    FillByteMap(s->Name);
    RenderImage();
    CursorsReplot();
  }
  StretchImage(1, 1);
}

bool Tgraph2DForm::event(QEvent* event) {
  // The image window redraws on WM_GRAPHREDRAW and does not act on
  // WM_GRAPHCLOSE.
  if (WindowMessageOf(event) == WM_GRAPHREDRAW) {
    Guarded([this] { WMGraphRedraw(); });
    return true;
  }
  return QWidget::event(event);
}

void Tgraph2DForm::WMGraphRedraw() {
  spectre* s = ChosenSpectrum();
  if (s == nullptr) return;
  AutoScaleZ(*s);
  FillByteMap(ChoixSpectre->currentText().toStdString());
  // The overlays render the image first.
  DrawOverlays();
}

spectre* Tgraph2DForm::ChosenSpectrum() const {
  return GetSpectrum(Spectres2D, ChoixSpectre->currentText().toStdString());
}

double Tgraph2DForm::Sx() const { return ScaleSx->value() / 100.0; }
double Tgraph2DForm::Sy() const { return ScaleSy->value() / 100.0; }

const TPalette& Tgraph2DForm::CurrentPalette() const {
  return Palettes[PaletteOfItem(palettecombo->currentIndex())];
}

namespace {
void FillChooser(QComboBox* chooser, const spectlist& store) {
  const QString text = chooser->currentText();
  const bool old = chooser->blockSignals(true);
  chooser->clear();
  for (int n = 1; n <= spectlist::kSlots; ++n)
    if (const spectre* s = store.Slot(n)) chooser->addItem(Q(s->Name));
  chooser->setEditText(text);
  chooser->blockSignals(old);
}
}  // namespace

void Tgraph2DForm::UpdateChoixSpectre() { FillChooser(ChoixSpectre, Spectres2D); }
void Tgraph2DForm::UpdateChoixSpectre3D() { FillChooser(ChoixSpectre3D, Spectres3D); }

void Tgraph2DForm::AutoScaleZ(const spectre& s) {
  if (!AutoScaleCheckBox->isChecked()) return;
  double lo = 0, hi = 0;
  AutoScaleBounds(s, ZlogCheckBox->isChecked(), lo, hi);
  ZminBox->SetValue(lo);
  ZmaxBox->SetValue(hi);
}

void Tgraph2DForm::BuildPalettes() {
  TCustomHsl c;
  c.h = HGaugeBar->value() / 100.0;
  c.s = SGaugeBar->value() / 100.0;
  c.l = LGaugeBar->value() / 100.0;
  c.h2 = H2GaugeBar->value() / 100.0;
  c.s2 = S2GaugeBar->value() / 100.0;
  c.l2 = L2GaugeBar->value() / 100.0;
  Palettes = graph2d::BuildPalettes(InvertCheckBox->isChecked(), c);
}

void Tgraph2DForm::FillByteMap(const std::string& name) {
  AddHint(ChoixSpectre, Spectres2D);
  const spectre* s = GetSpectrum(Spectres2D, name);
  if (s == nullptr) return;
  graph2d::FillByteMap(*s, ZminBox->GetValue(), ZmaxBox->GetValue(), ZlogCheckBox->isChecked(),
                       DataMap);
  moniteur->SetValue(s->MonitorCount);
  sommetotal->SetValue(SumSpectrum(*s));
  const TCursorBoxes b = ReadBoxes();
  if (CursorsInsideData(*s, b)) {
    somme->SetValue(SumInWindow(*s, std::min(b.Xpos1, b.Xpos2), std::min(b.Ypos1, b.Ypos2),
                                std::max(b.Xpos1, b.Xpos2), std::max(b.Ypos1, b.Ypos2)));
  } else {
    somme->SetValue(0);
  }
}

void Tgraph2DForm::RenderImage() {
  const TPalette& pal = CurrentPalette();
  if (!DataMap.isNull()) {
    DataMap.setColorTable(QList<QRgb>(pal.begin(), pal.end()));
    DstBitmap = WritePalette(DataMap, pal);
  }
  StretchImage(Sx(), Sy());
  if (!ColorBarMap.isNull()) ColorScale->SetBar(WritePalette(ColorBarMap, pal));
  const TScaleLabels l =
      ScaleLabels(ZminBox->GetValue(), ZmaxBox->GetValue(), ZlogCheckBox->isChecked(),
                  ColorScale->BarTop(), ColorScale->BarHeight());
  QLabel* labels[] = {scale5, scale2, scale3, scale4, scale1};
  for (int k = 0; k < 5; ++k) {
    labels[k]->setText(Q(l.Texts[k]));
    labels[k]->adjustSize();
    labels[k]->move(TColorScale::kBarWidth + 2, l.Tops[k]);
  }
}

void Tgraph2DForm::StretchImage(double sx, double sy) {
  const spectre* s = ChosenSpectrum();
  if (s == nullptr || DstBitmap.isNull()) return;
  const int w = StretchedSize(s->Nx, sx), h = StretchedSize(s->Ny, sy);
  if (w <= 0 || h <= 0 || static_cast<double>(w) * h > kMaxStretchedPixels) return;
  const Qt::TransformationMode mode =
      ImageInterpolate->isChecked() ? Qt::SmoothTransformation : Qt::FastTransformation;
  QImage img = (w == DstBitmap.width() && h == DstBitmap.height())
                   ? DstBitmap
                   : DstBitmap.scaled(w, h, Qt::IgnoreAspectRatio, mode);
  if (img.isNull()) return;
  stretched_ = img;
  ImgView->Bitmap() = stretched_;
  ImgView->Changed();
}

void Tgraph2DForm::DrawOverlays() {
  ImgView->Bitmap().fill(Qt::white);
  RenderImage();
  QImage& bmp = ImgView->Bitmap();
  if (bmp.isNull()) return;
  if (bmp.format() != QImage::Format_ARGB32) bmp = bmp.convertToFormat(QImage::Format_ARGB32);
  QPainter p(&bmp);
  p.setRenderHint(QPainter::Antialiasing, false);
  const auto draw = [&p](const QPolygonF& line, const QColor& c) {
    if (line.size() < 2) return;
    p.setPen(QPen(c, 0));
    p.drawPolyline(line);
  };
  draw(Cursors.Cursor1HLine, QColor(127, 0, 0));
  draw(Cursors.Cursor1VLine, QColor(255, 0, 0));
  draw(Cursors.Cursor2HLine, QColor(0, 0, 127));
  draw(Cursors.Cursor2VLine, QColor(0, 0, 255));
  draw(Cursors.DiagonalLine, QColor(0, 127, 0));
  p.end();
  ImgView->Changed();
}

void Tgraph2DForm::Refresh() {
  FillByteMap(ChoixSpectre->currentText().toStdString());
  RenderImage();
}

// --- Handlers of the view ---

void Tgraph2DForm::choixspectreChange() {
  spectre* s = ChosenSpectrum();
  if (s == nullptr) return;
  AutoScaleZ(*s);
  Refresh();
  CursorsReplot();
}

void Tgraph2DForm::ZlogCheckBoxClick() {
  const double zmin = ZminBox->GetValue(), zmax = ZmaxBox->GetValue();
  const double next = ZminAfterLogToggle(zmin, zmax);
  if (next != zmin || !(zmin > 0 && zmax > 0)) ZminBox->SetValue(next);
  Refresh();
}

void Tgraph2DForm::ZBoundExit() {
  Refresh();
  CursorsReplot();
}

void Tgraph2DForm::ZBoundEnter() { AutoScaleCheckBox->setChecked(false); }

void Tgraph2DForm::AutoScaleCheckBoxClick() {
  if (!AutoScaleCheckBox->isChecked()) return;
  spectre* s = ChosenSpectrum();
  if (s == nullptr) return;
  AutoScaleZ(*s);
  Refresh();
  CursorsReplot();
}

void Tgraph2DForm::palettecomboChange() { RenderImage(); }

void Tgraph2DForm::LivePaletteUpdate() {
  BuildPalettes();
  RenderImage();
}

void Tgraph2DForm::ImageInterpolateClick() { ImgView->SetSmooth(ImageInterpolate->isChecked()); }

void Tgraph2DForm::SpeedButton2Click() { RenderImage(); }

void Tgraph2DForm::ScaleSxChange() {
  StretchImage(Sx(), Sy());
  CursorsReplot();
}

void Tgraph2DForm::SetZoom(double zoom) {
  ImgView->SetScale(zoom);
  ZoomScale = ImgView->Scale();
}

void Tgraph2DForm::ScaleBarChange() {
  SetZoom(SliderZoom(ScaleBar->value()));
  ImgView->ScrollToCenter(Cursors.LastI, Cursors.LastJ);
}

void Tgraph2DForm::ScaleComboChange() {
  const TComboZoom z = ComboZoom(ScaleCombo->currentText().toStdString(), ImgView->Scale());
  if (!z.Act) return;
  if (z.ChangesZoom) SetZoom(z.Zoom);
  SetTextQuietly(ScaleCombo, Q(z.Text));
  if (QLineEdit* edit = ScaleCombo->lineEdit()) edit->setCursorPosition(edit->text().size() - 1);
  // The slider's own rule sets the zoom last, also when it does not move.
  const int position = SliderPositionOfPercent(z.Percent);
  if (ScaleBar->value() != position)
    ScaleBar->setValue(position);
  else if (z.ChangesZoom)
    ScaleBarChange();
}

void Tgraph2DForm::StretchButtonClick() {
  const spectre* s = ChosenSpectrum();
  if (s == nullptr) return;
  const QSize vp = ImgView->ViewportSize();
  SetZoom(FitZoom(vp.width(), vp.height(), s->Nx, s->Ny));
}

void Tgraph2DForm::ImgViewMouseWheel(int delta) {
  if (delta == 0) return;
  // Upward: 1.1 times the slider's zoom per notch; downward: the slider's
  // zoom again.
  SetZoom(delta > 0 ? WheelZoom(ScaleBar->value(), delta) : SliderZoom(ScaleBar->value()));
}

bool Tgraph2DForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ZminBox || watched == ZmaxBox) {
    switch (event->type()) {
      case QEvent::FocusIn:
        ZBoundEnter();
        break;
      case QEvent::FocusOut:
        Guarded([this] { ZBoundExit(); });
        break;
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Up ||
            key == Qt::Key_Down) {
          // The box steps its value first; the image follows the new value.
          watched->event(event);
          Guarded([this] { ZBoundExit(); });
          return true;
        }
        break;
      }
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// --- Cursors ---

TCursorBoxes Tgraph2DForm::ReadBoxes() const {
  TCursorBoxes b;
  b.Xpos1 = Xpos1->GetValue();
  b.Ypos1 = Ypos1->GetValue();
  b.Zval1 = Zval1->GetValue();
  b.Xpos2 = Xpos2->GetValue();
  b.Ypos2 = Ypos2->GetValue();
  b.Zval2 = Zval2->GetValue();
  // A box shows its number to a few digits; while its text is the one
  // written last, the exact number behind it is used.
  const auto exact = [](TEditReal* box, double shown) {
    const QVariant v = box->property("exactValue");
    const QVariant t = box->property("exactText");
    return (v.isValid() && t.toString() == box->text()) ? v.toDouble() : shown;
  };
  b.Xpos1 = exact(Xpos1, b.Xpos1);
  b.Ypos1 = exact(Ypos1, b.Ypos1);
  b.Zval1 = exact(Zval1, b.Zval1);
  b.Xpos2 = exact(Xpos2, b.Xpos2);
  b.Ypos2 = exact(Ypos2, b.Ypos2);
  b.Zval2 = exact(Zval2, b.Zval2);
  return b;
}

void Tgraph2DForm::WriteBoxes(const TCursorBoxes& b) {
  const auto write = [](TEditReal* box, double v) {
    box->SetValue(v);
    box->setProperty("exactValue", v);
    box->setProperty("exactText", box->text());
  };
  write(Xpos1, b.Xpos1);
  write(Ypos1, b.Ypos1);
  write(Zval1, b.Zval1);
  write(Xpos2, b.Xpos2);
  write(Ypos2, b.Ypos2);
  write(Zval2, b.Zval2);
}

void Tgraph2DForm::AfterCursorChange(const TCursorResult& r) {
  if (r.Projected) somme->SetValue(r.BoxSum);
}

void Tgraph2DForm::RedrawAllGraphs() {
  QWidget* top = window();
  if (top != nullptr && top != this)
    SendWindowMessage(top, WM_REDRAWALLGRAPHS);
  else
    WMGraphRedraw();
}

void Tgraph2DForm::ImgViewMouseDown(QPointF pos, Qt::MouseButton button) {
  if (button != Qt::LeftButton && button != Qt::RightButton) return;
  const spectre* s = ChosenSpectrum();
  if (s == nullptr) return;
  const TMapPosition p = ViewToMap(pos.x(), pos.y(), ImgView->OffsetHorz(), ImgView->OffsetVert(),
                                   ZoomScale, Sx(), Sy());
  TCursorBoxes b = ReadBoxes();
  const TCursorResult r =
      PlaceCursor(*s, button == Qt::LeftButton, p, Sx(), Sy(),
                  TypeGraphCombo->currentText().toStdString(), Cursors, b, Spectres1D);
  WriteBoxes(b);
  AfterCursorChange(r);
  RedrawAllGraphs();
  if (CheckBoxMasks->isChecked()) {
    ParamBox1->SetValue(b.Xpos1);
    ParamBox2->SetValue(b.Ypos1);
    paramBox3->SetValue(b.Xpos2);
    ParamBox4->SetValue(b.Ypos2);
  }
}

void Tgraph2DForm::ImgViewMouseMove(QPointF pos) {
  const spectre* s = ChosenSpectrum();
  if (s == nullptr) return;
  const TMapPosition p = ViewToMap(pos.x(), pos.y(), ImgView->OffsetHorz(), ImgView->OffsetVert(),
                                   ZoomScale, Sx(), Sy());
  if (p.u >= 0 && p.u < s->Nx && p.v >= 0 && p.v < s->Ny && s->Points.contains(p.i, p.j, 0)) {
    const TSpectrumPoint& q = s->Points(p.i, p.j, 0);
    XcrtBox->SetValue(q.X);
    YCrtBox->SetValue(q.Y);
    ZCrtBox->SetValue(q.Value);
  } else {
    XcrtBox->SetValue(0);
    YCrtBox->SetValue(0);
  }
}

void Tgraph2DForm::FormKeyPress(QChar key) {
  if (key != 'j' && key != 'k') return;
  const spectre* s = ChosenSpectrum();
  if (s == nullptr) return;
  // Cursor 1 moves one map column on its row: the placement at the centre of
  // the neighbouring map pixel.
  TMapPosition p;
  p.i = Cursors.LastI + (key == 'j' ? -1 : 1);
  p.j = Cursors.Cursor1J;
  p.u = p.i + 0.5;
  p.v = p.j + 0.5;
  TCursorBoxes b = ReadBoxes();
  const TCursorResult r = PlaceCursor(
      *s, true, p, Sx(), Sy(), TypeGraphCombo->currentText().toStdString(), Cursors, b, Spectres1D);
  WriteBoxes(b);
  AfterCursorChange(r);
  RedrawAllGraphs();
  if (CheckBoxMasks->isChecked()) {
    ParamBox1->SetValue(b.Xpos1);
    ParamBox2->SetValue(b.Ypos1);
    paramBox3->SetValue(b.Xpos2);
    ParamBox4->SetValue(b.Ypos2);
  }
}

void Tgraph2DForm::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  if (text.size() == 1 && (text[0] == 'j' || text[0] == 'k')) {
    Guarded([this, c = text[0]] { FormKeyPress(c); });
    return;
  }
  QWidget::keyPressEvent(event);
}

void Tgraph2DForm::CursorsReplot() {
  if (const spectre* s = ChosenSpectrum()) {
    TCursorBoxes b = ReadBoxes();
    const TCursorResult r = ReplotCursors(
        *s, Sx(), Sy(), TypeGraphCombo->currentText().toStdString(), Cursors, b, Spectres1D);
    WriteBoxes(b);
    AfterCursorChange(r);
    RedrawAllGraphs();
  }
  if (TicksCheckBox->isChecked()) UpdateTicks();
}

void Tgraph2DForm::EraseCursorsButtonClick() {
  spectre* s = ChosenSpectrum();
  if (s == nullptr) return;
  AutoScaleZ(*s);
  Refresh();
}

void Tgraph2DForm::Extractselection1Click() {
  if (ChosenSpectrum() == nullptr) return;
  const std::string why =
      ExtractSelection(Spectres2D, ChoixSpectre->currentText().toStdString(), ReadBoxes(), Cursors);
  if (!why.empty()) Messages().Show(MsgKind::Warning, why);
}

void Tgraph2DForm::UpdateTicks() {
  const spectre* s = ChosenSpectrum();
  if (s == nullptr || s->Nx < 1 || s->Ny < 1 || !s->Points.contains(s->Nx - 1, s->Ny - 1, 0))
    return;
  const TSpectrumPoint& first = s->Points(0, 0, 0);
  const TSpectrumPoint& last = s->Points(s->Nx - 1, s->Ny - 1, 0);
  const QRect r = ImgView->BitmapRect();
  ImgView->SetTicks(
      TickPositions(first.X, last.X, XTickStepBox->GetValue(), r.left(), r.left() + r.width()),
      TickPositions(first.Y, last.Y, YtickStepBox->GetValue(), r.top(), r.top() + r.height()));
}

void Tgraph2DForm::PlotTicksButtonClick() { UpdateTicks(); }
