/*
 * Shows a 2D spectrum from Spectres2D as a palette-coloured picture with a colour scale, two
 * cursors, zoom and stretch, masks, circular sums and projections of a 3D spectrum from
 * Spectres3D; its menus read, save and combine spectra. Drawing runs in one order: AutoScaleZ sets
 * the Z bounds when auto-scaling is on, FillByteMap turns the chosen spectrum into DataMap and
 * fills the sums, RenderImage colours it, stretches it into ImgView and places the scale labels,
 * and CursorsReplot or DrawOverlays paint the cursor lines over it. Every signal and menu handler
 * runs through Guarded, so an exception never leaves through Qt's signal dispatch and is shown as
 * an error message instead. Cursors, ZoomScale, DataMap, DstBitmap, stretched_ and the kept
 * stretch keptSx_/keptSy_ are shared by the handlers. The graph2d commands receive the form itself
 * and call back through its chooser, cursor, mask and dialog accessors.
 */
#include "graphs/Tgraph2DForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "graphs/ChooserHint.h"
#include "graphs/NarrowPanel.h"
#include "graphs/TImgView.h"
#include "graphs/TwoDimDialogs.h"
#include "graphs/core/Graph2DCommands.h"
#include "graphs/core/NumberedFile.h"
#include "parser/ui/NumberBoxRoom.h"
#include "parser/ui/TEditReal.h"
#include "platform/Services.h"
#include "platform/qt/ChildWindowSize.h"
#include "platform/qt/Shortcuts.h"
#include "platform/qt/WaitCursor.h"
#include "platform/qt/WindowMessages.h"
#include "spectra/FileHelpers.h"
#include "spectra/FourColumnFiles.h"
#include "spectra/LogbookFile.h"
#include "spectra/MapImporters.h"
#include "spectra/SmoothedMapFiles.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumCuts.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumExpressions.h"
#include "spectra/SpectrumFiles.h"
#include "spectra/StoredSpectra.h"
#include "spectra/nexus/NexusFiles.h"
#include "spectra/ui/TDropDownComboBox.h"
#include "spectra/ui/Tboitnoir.h"
#include "ui_Tgraph2DForm.h"

// The window the rest of the program reaches; the destructor resets it only while it still points
// at the window being destroyed.
Tgraph2DForm* graph2DForm = nullptr;

using namespace graph2d;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Sets a combo's edit text without running its change handler.
void SetTextQuietly(QComboBox* combo, const QString& text) {
  // blockSignals returns the previous state, and restoring that state rather than false keeps a
  // combo that a caller had already blocked still blocked.
  const bool old = combo->blockSignals(true);
  combo->setEditText(text);
  combo->blockSignals(old);
}

}  // namespace

Tgraph2DForm::Tgraph2DForm(QWidget* owner) : QWidget(owner), ui(new Ui::Tgraph2DForm) {
  // setupUi must run first: every pointer copied below comes from the widgets it creates.
  ui->setupUi(this);
  setObjectName("graph2DForm");
  setWindowTitle("Graph2D");

  // The fields mirror the designer's widgets, so handlers and the shared commands can reach each
  // control by a name of its own.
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
  {
    TEditReal* boxes[6] = {Xpos1, Ypos1, Zval1, Xpos2, Ypos2, Zval2};
    // The order X1, Y1, Z1, X2, Y2, Z2 is the order ReadBoxes and WriteBoxes index coordinates_
    // by; changing it here would swap the cursors' fields.
    for (int k = 0; k < 6; ++k) coordinates_[k] = new TCursorCoordinate(boxes[k]);
  }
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
  ParamBox5 = ui->ParamBox5;
  ParamBox6 = ui->ParamBox6;
  ParamLabel1 = ui->ParamLabel1;
  ParamLabel2 = ui->ParamLabel2;
  ParamLabel3 = ui->ParamLabel3;
  ParamLabel4 = ui->ParamLabel4;
  ParamLabel5 = ui->ParamLabel5;
  ParamLabel6 = ui->ParamLabel6;
  TypeMaskCombo = ui->TypeMaskCombo;
  SymmetryBox[0] = ui->SymmetryBox_0;
  SymmetryBox[1] = ui->SymmetryBox_1;
  SymmetryBox[2] = ui->SymmetryBox_2;
  NomMaskEdit = ui->NomMaskEdit;
  MaskButton = ui->MaskButton;
  MiniParserBox = ui->MiniParserBox;
  Xcen = ui->Xcen;
  Ycen = ui->Ycen;
  BinningStepBox = ui->BinningStepBox;
  CalculateCircularSumButton = ui->CalculateCircularSumButton;
  RotationAngleBox = ui->RotationAngleBox;
  Xprojection[0] = ui->Xprojection_0;
  Xprojection[1] = ui->Xprojection_1;
  Xprojection[2] = ui->Xprojection_2;
  Yprojection[0] = ui->Yprojection_0;
  Yprojection[1] = ui->Yprojection_1;
  Yprojection[2] = ui->Yprojection_2;
  XminProj = ui->XminProj;
  XmaxProj = ui->XmaxProj;
  YminProj = ui->YminProj;
  YmaxProj = ui->YmaxProj;
  ltMinProj = ui->ltMinProj;
  ltMaxProj = ui->ltMaxProj;
  SliceNumber = ui->SliceNumber;
  ReplotButton = ui->ReplotButton;
  // Descriptions and patterns alternate, separated by "|"; most read handlers replace this filter
  // before they open the dialog.
  OpenDialog1.Filter = "Tout (*.*)|*.*|fichier 2D|*.2D*|fichier 3D |*.3D*|KEVO|*.dat";

  // The coordinate boxes in the colours of the cursor lines.
  const auto colour = [](TEditReal* box, const QColor& back, const QColor& text) {
    box->setStyleSheet(QString("background-color: %1; color: %2;").arg(back.name(), text.name()));
  };
  // Box X1 takes the red of cursor 1's vertical line (255, 0, 0) and Y1 the dark red of its
  // horizontal line (127, 0, 0); the second cursor's boxes take the blues of its lines, as
  // DrawOverlays draws them.
  colour(Xpos1, QColor(255, 0, 0), Qt::black);
  colour(Ypos1, QColor(127, 0, 0), Qt::white);
  colour(Zval1, Qt::black, Qt::white);
  colour(Xpos2, QColor(0, 0, 255), Qt::white);
  colour(Ypos2, QColor(0, 0, 127), Qt::white);
  colour(Zval2, Qt::black, Qt::white);
  // The right panel keeps its narrow width: a smaller font, and controls that
  // may give up width rather than widen the panel.
  QFont small = ui->RightPanel->font();
  // One and a half points smaller, but never below 6: a 9-point font becomes 7.5 and a 7-point one
  // 6. A font set in pixels reports -1 points, so it also becomes 6.
  small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1.5));
  ui->RightPanel->setFont(small);
  for (QComboBox* c : ui->RightPanel->findChildren<QComboBox*>()) {
    // The combo no longer widens to its longest entry; it stays at least four characters wide.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(4);
  }
  for (QWidget* c : ui->RightPanel->findChildren<QWidget*>()) {
    // An Ignored horizontal policy lets the layout make buttons and line edits narrower than their
    // size hints.
    if (qobject_cast<QAbstractButton*>(c) != nullptr || qobject_cast<QLineEdit*>(c) != nullptr) {
      QSizePolicy policy = c->sizePolicy();
      policy.setHorizontalPolicy(QSizePolicy::Ignored);
      c->setSizePolicy(policy);
    }
  }
  // Small tabs, as in the contour window, so that the three page controls
  // and every tab fit the panel at the window's first size.
  for (QTabWidget* pages : {ui->Scale, ui->SumsPages, ui->LegendPages}) CompactPageTabs(pages);
  // Buttons side by side on a row share it in the proportion of the widths
  // their captions need, so that each caption is whole wherever the row has
  // room for all of them.
  for (QHBoxLayout* row : ui->RightPanel->findChildren<QHBoxLayout*>()) {
    // A row counts only when it holds more than one item and every item is a button; a spacer or
    // nested layout has no widget, so the cast yields null and the row is skipped.
    bool buttons = row->count() > 1;
    for (int i = 0; i < row->count() && buttons; ++i)
      buttons = qobject_cast<QAbstractButton*>(row->itemAt(i)->widget()) != nullptr;
    if (!buttons) continue;
    // Two buttons whose captions need 60 and 90 pixels get stretch factors 60 and 90, so the space
    // of the row is shared between them in the ratio 2:3.
    for (int i = 0; i < row->count(); ++i)
      row->setStretch(i, row->itemAt(i)->widget()->minimumSizeHint().width());
  }
  QFont labelFont = ColorScale->font();
  // Two points smaller than the panel font, again with a 6-point floor.
  labelFont.setPointSizeF(std::max(6.0, labelFont.pointSizeF() - 2));
  ColorScale->setFont(labelFont);
  // The five labels of the colour scale stand a quarter of the bar apart,
  // the second 9 pixels above its quarter: a bar at least this high keeps
  // them clear of one another however low the window is made.
  scale1->setText(QStringLiteral("0"));
  // With a one-line label 14 pixels high, the bar must be at least 4 × (14 + 9) = 92 pixels high.
  ColorScale->setMinimumHeight(4 * (scale1->sizeHint().height() + 9));
  // The digit only measured a line of text; RenderImage writes the scale's real values.
  scale1->clear();
  ui->SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  // Starting bounds; AutoScaleZ replaces them whenever auto-scaling is checked.
  ZminBox->SetValue(1);
  ZmaxBox->SetValue(2);
  // NoInsert keeps typed text out of the lists, which FillChooser rebuilds from the stores alone.
  ChoixSpectre->setInsertPolicy(QComboBox::NoInsert);
  ChoixSpectre3D->setInsertPolicy(QComboBox::NoInsert);
  ScaleCombo->setInsertPolicy(QComboBox::NoInsert);
  SetTextQuietly(ScaleCombo, "100%");
  // The chooser starts on the name ACUP; FormCreate shows that spectrum if Spectres2D holds one of
  // that name.
  SetTextQuietly(ChoixSpectre, "ACUP");

  BuildMenus();

  // Opening a list refills it from its store, so it holds the spectra stored since the last
  // opening.
  ChoixSpectre->OnDropDown = [this] { UpdateChoixSpectre(); };
  ChoixSpectre3D->OnDropDown = [this] { UpdateChoixSpectre3D(); };
  // Every change of the chooser's text, typed or picked, redraws the spectrum it names.
  connect(ChoixSpectre, &QComboBox::editTextChanged, this,
          [this] { Guarded([this] { choixspectreChange(); }); });
  connect(ZlogCheckBox, &QCheckBox::clicked, this,
          [this] { Guarded([this] { ZlogCheckBoxClick(); }); });
  connect(AutoScaleCheckBox, &QCheckBox::clicked, this,
          [this] { Guarded([this] { AutoScaleCheckBoxClick(); }); });
  // The filter turns auto-scaling off when a Z box gains focus, and redraws when it loses focus or
  // takes Enter or an arrow key.
  for (TEditReal* box : {ZminBox, ZmaxBox}) box->installEventFilter(this);
  connect(palettecombo, &QComboBox::currentIndexChanged, this,
          [this] { Guarded([this] { palettecomboChange(); }); });
  connect(InvertCheckBox, &QCheckBox::clicked, this,
          [this] { Guarded([this] { LivePaletteUpdate(); }); });
  for (QSlider* bar : {HGaugeBar, SGaugeBar, LGaugeBar, H2GaugeBar, S2GaugeBar, L2GaugeBar})
    connect(bar, &QSlider::valueChanged, this,
            [this] { Guarded([this] { LivePaletteUpdate(); }); });
  // Connected without Guarded: the handler only switches the view's smoothing.
  connect(ImageInterpolate, &QCheckBox::clicked, this, &Tgraph2DForm::ImageInterpolateClick);
  // The label positions depend on the bar's top and height, so any resize of the scale lays them
  // out again.
  connect(ColorScale, &TColorScale::Resized, this, [this] { Guarded([this] { RenderImage(); }); });
  connect(ui->SpeedButton2, &QToolButton::clicked, this,
          [this] { Guarded([this] { SpeedButton2Click(); }); });
  // Both sliders run the same handler, which reads the two stretches together.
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

  // Binds a pointer-to-member handler to a button's click, wrapped in Guarded like every other
  // connection.
  const auto on_click = [this](QAbstractButton* b, void (Tgraph2DForm::*handler)()) {
    connect(b, &QAbstractButton::clicked, this,
            [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
  };
  on_click(MaskButton, &Tgraph2DForm::MaskButtonClick);
  on_click(CheckBoxMasks, &Tgraph2DForm::CheckBoxMasksClick);
  on_click(CalculateCircularSumButton, &Tgraph2DForm::CalculateCircularSumButtonClick);
  on_click(ReplotButton, &Tgraph2DForm::ReplotButtonClick);
  on_click(FileTypeButton, &Tgraph2DForm::FileTypeButtonClick);
  on_click(GetFileButton, &Tgraph2DForm::GetFileButtonClick);
  connect(TypeMaskCombo, &QComboBox::currentTextChanged, this,
          [this] { Guarded([this] { TypeMaskComboChange(); }); });
  connect(ChoixSpectre3D, &QComboBox::editTextChanged, this,
          [this] { Guarded([this] { ChoixSpectre3DChange(); }); });
  // activated is emitted even when the user picks the item already shown, where the text does not
  // change, so picking it again still replots.
  connect(ChoixSpectre3D, &QComboBox::activated, this,
          [this] { Guarded([this] { ChoixSpectre3DChange(); }); });
  // Each slice number sets the projection's t range and replots.
  connect(SliceNumber, &QSpinBox::valueChanged, this,
          [this] { Guarded([this] { SliceNumberChange(); }); });
  // Leaving Xcen or Ycen computes a circular sum; Enter in MiniParserBox evaluates its expression.
  for (QWidget* box : {static_cast<QWidget*>(Xcen), static_cast<QWidget*>(Ycen),
                       static_cast<QWidget*>(MiniParserBox)})
    box->installEventFilter(this);
  // The column is as wide as its panel needs with every number box holding
  // the widest number of its format, beside the scroll bar a low window gives
  // it; the pages that scroll within the panel scroll only up and down.
  GiveNumberBoxesTheirRoom(this);
  for (QScrollArea* area : {ui->SumsScroll, ui->MasksScroll, ui->ProjScroll})
    FitScrollAreaToContents(area);
  // The scroll column never grows wider than the width the fit returns for it.
  ui->RightScroll->setMaximumWidth(FitScrollAreaToContents(ui->RightScroll));
}

Tgraph2DForm::~Tgraph2DForm() {
  if (graph2DForm == this) graph2DForm = nullptr;
  // The widgets themselves are children of the window and go with it; only the ui object is
  // deleted here.
  delete ui;
}

void Tgraph2DForm::BuildMenus() {
  MenuBar = EmbedMenuBar(this);
  // A disabled menu with an icon serves as the bar's title; it has no items.
  QMenu* title = MenuBar->addMenu(style()->standardIcon(QStyle::SP_DesktopIcon), "Graph2D :");
  title->setEnabled(false);
  // Adds an action whose trigger runs the handler through Guarded, with an optional tooltip, and
  // returns the action so that the caller can bind a key to it or keep it.
  const auto item = [this](QMenu* menu, const char* text, void (Tgraph2DForm::*handler)(),
                           const char* hint = nullptr) {
    QAction* a = menu->addAction(text);
    if (hint != nullptr) a->setToolTip(hint);
    connect(a, &QAction::triggered, this,
            [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    return a;
  };
  FileMenu = MenuBar->addMenu("&File");
  // A QMenu shows action tooltips only when this is set, which the Read from File hints need.
  FileMenu->setToolTipsVisible(true);
  item(FileMenu, "Read from NeXus", &Tgraph2DForm::ReadfromNeXus1Click);
  item(FileMenu, "Read from Nex QNL", &Tgraph2DForm::ReadfromNeXusQNL1Click);
  item(FileMenu, "Save to NeXus", &Tgraph2DForm::SavetoNeXuS1Click);
  item(FileMenu, "Save to HDF", &Tgraph2DForm::SavetoHDF1Click);
  // The window's keys act wherever the focus is in it (the window owns them).
  BindWindowShortcut(this, item(FileMenu, "Open", &Tgraph2DForm::openClick),
                     QKeySequence("Ctrl+O"));
  BindWindowShortcut(this, item(FileMenu, "Save2D", &Tgraph2DForm::save2DClick),
                     QKeySequence("Ctrl+S"));
  item(FileMenu, "Save3D", &Tgraph2DForm::save3DClick);
  QMenu* readFrom = FileMenu->addMenu("Read from File");
  readFrom->setToolTipsVisible(true);
  item(readFrom, "Read 3 columns file (X,Y,Z)", &Tgraph2DForm::Read3columnsfileXYI1Click,
       "Header : comment, Xsize, Ysize");
  item(readFrom, "Read free (X,Y,Z)", &Tgraph2DForm::ReadfreeXYZ1Click,
       "Header : comment, 2nd line : Xmin, Xstep, Xmax, 3rd line : Ymin, Ystep, Ymax");
  item(readFrom, "Read 4 columns file (X,Y,t,Z)", &Tgraph2DForm::LectureFichier4Colonnes1Click,
       "Header : comment, Xsize, Ysize, LTsise");
  item(readFrom, "Read from KEVO", &Tgraph2DForm::ReadfromKEVO1Click, ".dat format only");
  item(readFrom, "Read from KEVA", &Tgraph2DForm::ReadfromKEVA1Click, ".dat format only");
  item(readFrom, "Lecture NUV (*.image)", &Tgraph2DForm::LectureNUV1Click);
  item(readFrom, "Lecture NUV Options", &Tgraph2DForm::LectureNUVOptions1Click);
  item(readFrom, "Read HADAS PSD image", &Tgraph2DForm::LectureFichierHADAS1Click,
       "Reads the PSD image from the HADAS detector");
  item(readFrom, "Read HADAS glatt (after smoothing)", &Tgraph2DForm::ReadHADASglatt1Click,
       "Reads the data glued  and smoothed ; ONLY GIVE THE BASE NAME (no .dat extension!)");
  item(readFrom, "Read ZELM calculation", &Tgraph2DForm::Read3columnsXYZZELM1Click,
       "Reads 2D files produced by ZELM");
  item(readFrom, "Lecture LAMP D17", &Tgraph2DForm::LectureLAMPD171Click);
  item(readFrom, "Read from Matlab", &Tgraph2DForm::ReadformMatlab1Click);
  QMenu* saveTo = FileMenu->addMenu("Save to File");
  item(saveTo, "Save to ASCII", &Tgraph2DForm::SavetoASCII1Click);
  item(saveTo, "Save To Binary (signed 32 bits)", &Tgraph2DForm::SaveToBinarysigned32bits1Click);
  item(saveTo, "Save to Bitmap", &Tgraph2DForm::SavetoBitmap1Click);
  item(saveTo, "Save to KEVO", &Tgraph2DForm::SavetoKEVO1Click);
  QMenu* old = FileMenu->addMenu("Old version");
  item(old, "Lire un spectre (old version)", &Tgraph2DForm::Lireunspectreoldversion1Click);
  item(old, "Sauver le spectre (old version)", &Tgraph2DForm::Sauverlespectreoldversion1Click);
  item(FileMenu, "Copy Bitmap To Clipboard", &Tgraph2DForm::CopyBitmapToClipboard1Click);

  OperationMenu = MenuBar->addMenu("&Operation");
  // The action is kept in a field so that other code can reach this item.
  Extractselection1 =
      item(OperationMenu, "Extract selection", &Tgraph2DForm::Extractselection1Click);
  QMenu* scalar = OperationMenu->addMenu("Scalar");
  item(scalar, "Addition", &Tgraph2DForm::Addition1Click);
  item(scalar, "Soustraction", &Tgraph2DForm::Soustraction2Click);
  item(scalar, "Multiplication", &Tgraph2DForm::Multiplication1Click);
  item(scalar, "Division", &Tgraph2DForm::Division1Click);
  QMenu* between = OperationMenu->addMenu("Between spectra");
  item(between, "Addition", &Tgraph2DForm::AdditionClick);
  item(between, "Soustraction", &Tgraph2DForm::Soustraction1Click);
  item(between, "Multiplication", &Tgraph2DForm::MultiplicationClick);
  item(between, "Division", &Tgraph2DForm::DivisionClick);
  item(OperationMenu, "/ Moniteur", &Tgraph2DForm::surmoniteurClick);
  BindWindowShortcut(this, item(OperationMenu, "Delete2D", &Tgraph2DForm::Supprimer2DClick),
                     QKeySequence("Ctrl+Del"));
  item(OperationMenu, "Delete3D", &Tgraph2DForm::Supprimer3DClick);
  item(OperationMenu, "Rotation", &Tgraph2DForm::Rotation1Click);
  item(OperationMenu, "Circular sum", &Tgraph2DForm::Circularsum1Click);
  // Print is an action placed straight on the menu bar, not a menu.
  QAction* print = PrintItem = MenuBar->addAction("Print");
  connect(print, &QAction::triggered, this, [this] { Guarded([this] { PrintFormClick(); }); });
  // WidgetWithChildrenShortcut limits each key to this window and its children, so the same keys
  // in another Graph2D window or in the frame do not trigger it.
  for (QAction* a : MenuBar->actions())
    if (QMenu* m = a->menu())
      for (QAction* sub : m->actions()) sub->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // The loop above reaches only the items of each top-level menu; the items of the submenus need
  // their own pass.
  for (QMenu* m : {scalar, between, readFrom, saveTo, old})
    for (QAction* sub : m->actions()) sub->setShortcutContext(Qt::WidgetWithChildrenShortcut);
}

void Tgraph2DForm::Guarded(const std::function<void()>& handler) {
  // The report is made before the handler runs and is destroyed after it, also when the handler
  // throws.
  TStoredSpectraReport report;
  try {
    handler();
  } catch (const std::exception& e) {
    // Only exceptions derived from std::exception are caught; the message is their what() text.
    Messages().Show(MsgKind::Error, e.what());
  }
}

// --- Creation and redraw ---

void Tgraph2DForm::FormCreate() {
  // Placed at (521, 0) at 640 x 670 and minimised.
  move(521, 0);
  resize(640, 670);
  setWindowState(Qt::WindowMinimized);
  // The colour bar map is built before the palettes and the first rendering, which colour it.
  ColorBarMap = graph2d::ColorBarMap();
  UpdateChoixSpectre();
  UpdateChoixSpectre3D();
  BuildPalettes();
  // A first rendering of the chooser's spectrum with whatever palette the combo holds at this
  // point.
  FillByteMap(ChoixSpectre->currentText().toStdString());
  RenderImage();
  {
    const bool old = palettecombo->blockSignals(true);
    // Palette item 3 is set with signals blocked so palettecomboChange does not render; the next
    // RenderImage uses it, which happens below only when a spectrum is chosen.
    palettecombo->setCurrentIndex(3);
    palettecombo->blockSignals(old);
  }
  // Zoom back at 1 and the cursors in their default state, before anything is placed on the
  // picture.
  ZoomScale = 1.0;
  Cursors = TCursorState{};
  // When the chooser names a stored spectrum: auto-scale, map, render, then draw the cursors over
  // it.
  if (spectre* s = ChosenSpectrum()) {
    AutoScaleZ(*s);
    FillByteMap(s->Name);
    RenderImage();
    CursorsReplot();
  }
  // Draws at 100% x 100%; this also sets the kept stretch to 1 x 1 without moving the sliders, and
  // does nothing without a spectrum or a coloured bitmap.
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
  // Without a stored spectrum of the chooser's name the picture is left unchanged.
  if (s == nullptr) return;
  AutoScaleZ(*s);
  FillByteMap(ChoixSpectre->currentText().toStdString());
  // The overlays render the image first.
  DrawOverlays();
}

spectre* Tgraph2DForm::ChosenSpectrum() const {
  // Null when Spectres2D holds no spectrum of the chooser's name; the handlers test this before
  // drawing.
  return GetSpectrum(Spectres2D, ChoixSpectre->currentText().toStdString());
}

// The sliders hold percentages: 150 gives a stretch of 1.5.
double Tgraph2DForm::Sx() const { return ScaleSx->value() / 100.0; }
double Tgraph2DForm::Sy() const { return ScaleSy->value() / 100.0; }

const TPalette& Tgraph2DForm::CurrentPalette() const {
  // The combo's item index goes through PaletteOfItem, so item n need not be palette n.
  return Palettes[PaletteOfItem(palettecombo->currentIndex())];
}

namespace {
void FillChooser(QComboBox* chooser, const spectlist& store) {
  // clear() would empty the edit text, so it is saved first and put back afterwards, with signals
  // blocked so no change handler runs.
  const QString text = chooser->currentText();
  const bool old = chooser->blockSignals(true);
  chooser->clear();
  // Empty slots are skipped, so an item's index is not its slot number: with slots 1 and 3 filled,
  // slot 3's name is item 1.
  for (int n = 1; n <= spectlist::kSlots; ++n)
    if (const spectre* s = store.Slot(n)) chooser->addItem(Q(s->Name));
  chooser->setEditText(text);
  chooser->blockSignals(old);
}
}  // namespace

void Tgraph2DForm::UpdateChoixSpectre() { FillChooser(ChoixSpectre, Spectres2D); }
void Tgraph2DForm::UpdateChoixSpectre3D() { FillChooser(ChoixSpectre3D, Spectres3D); }

void Tgraph2DForm::AutoScaleZ(const spectre& s) {
  // With auto-scaling off the bounds the user typed are kept.
  if (!AutoScaleCheckBox->isChecked()) return;
  double lo = 0, hi = 0;
  AutoScaleBounds(s, ZlogCheckBox->isChecked(), lo, hi);
  ZminBox->SetValue(lo);
  ZmaxBox->SetValue(hi);
}

void Tgraph2DForm::BuildPalettes() {
  TCustomHsl c;
  // The gauges run in hundredths: a gauge at 50 gives 0.5; the palettes are rebuilt from the
  // invert flag and the two HSL triples.
  c.h = HGaugeBar->value() / 100.0;
  c.s = SGaugeBar->value() / 100.0;
  c.l = LGaugeBar->value() / 100.0;
  c.h2 = H2GaugeBar->value() / 100.0;
  c.s2 = S2GaugeBar->value() / 100.0;
  c.l2 = L2GaugeBar->value() / 100.0;
  Palettes = graph2d::BuildPalettes(InvertCheckBox->isChecked(), c);
}

void Tgraph2DForm::FillByteMap(const std::string& name) {
  // The chooser's hint is updated even when the name matches no stored spectrum.
  AddHint(ChoixSpectre, Spectres2D);
  const spectre* s = GetSpectrum(Spectres2D, name);
  if (s == nullptr) return;
  // DataMap receives the spectrum mapped between the Z bounds, linearly or logarithmically as the
  // box says.
  graph2d::FillByteMap(*s, ZminBox->GetValue(), ZmaxBox->GetValue(), ZlogCheckBox->isChecked(),
                       DataMap);
  moniteur->SetValue(s->MonitorCount);
  sommetotal->SetValue(SumSpectrum(*s));
  const TCursorBoxes b = ReadBoxes();
  if (CursorsInsideData(*s, b)) {
    // min and max order the corners, so either cursor may be the left or the upper one: X1 = 10,
    // X2 = 4 sums from 4 to 10.
    somme->SetValue(SumInWindow(*s, std::min(b.Xpos1, b.Xpos2), std::min(b.Ypos1, b.Ypos2),
                                std::max(b.Xpos1, b.Xpos2), std::max(b.Ypos1, b.Ypos2)));
  } else {
    // Cursors outside the data give a sum of 0.
    somme->SetValue(0);
  }
}

void Tgraph2DForm::RenderImage() {
  const TPalette& pal = CurrentPalette();
  // With no DataMap yet, DstBitmap keeps its previous picture.
  if (!DataMap.isNull()) {
    // The palette becomes the indexed map's colour table before WritePalette produces the coloured
    // bitmap.
    DataMap.setColorTable(QList<QRgb>(pal.begin(), pal.end()));
    DstBitmap = WritePalette(DataMap, pal);
  }
  StretchImage(Sx(), Sy());
  if (!ColorBarMap.isNull()) ColorScale->SetBar(WritePalette(ColorBarMap, pal));
  const TScaleLabels l =
      ScaleLabels(ZminBox->GetValue(), ZmaxBox->GetValue(), ZlogCheckBox->isChecked(),
                  ColorScale->BarTop(), ColorScale->BarHeight());
  // The texts run from the top of the bar down: Texts[0] goes to scale5 and Texts[4] to scale1,
  // each set just right of the bar at its computed top.
  QLabel* labels[] = {scale5, scale2, scale3, scale4, scale1};
  for (int k = 0; k < 5; ++k) {
    labels[k]->setText(Q(l.Texts[k]));
    labels[k]->adjustSize();
    labels[k]->move(TColorScale::kBarWidth + 2, l.Tops[k]);
  }
}

void Tgraph2DForm::StretchImage(double sx, double sy) {
  const spectre* s = ChosenSpectrum();
  // Nothing is drawn before there is a spectrum and a coloured bitmap to stretch.
  if (s == nullptr || DstBitmap.isNull()) return;
  const auto fits = [&](double fx, double fy) {
    const int w = StretchedSize(s->Nx, fx), h = StretchedSize(s->Ny, fy);
    // The product is taken in double so that a huge stretch cannot overflow int before it is
    // compared.
    return w > 0 && h > 0 && static_cast<double>(w) * h <= MaxStretchedPixels;
  };
  if (!fits(sx, sy)) {
    // The sliders and the cursors always use the stretch on screen: a
    // stretch that is too large returns to the one kept, or, for a picture
    // that does not fit that either, to the largest one that fits.
    const QString refused =
        QString("A stretch of %1% x %2% would make a bitmap of %3 x %4 pixels, more than %5")
            .arg(std::lround(sx * 100))
            .arg(std::lround(sy * 100))
            .arg(StretchedSize(s->Nx, sx))
            .arg(StretchedSize(s->Ny, sy))
            .arg(static_cast<qint64>(MaxStretchedPixels));
    // The kept stretch is the last one drawn; it is used again whenever it still fits this
    // spectrum.
    if (fits(keptSx_, keptSy_)) {
      sx = keptSx_;
      sy = keptSy_;
    } else {
      int px = static_cast<int>(std::lround(sx * 100)),
          py = static_cast<int>(std::lround(sy * 100));
      // The larger percentage steps down, the two alternating once they are equal: 400 x 200 falls
      // to 200 x 200 first, then both come down together; the search stops once both are at 100 or
      // below.
      while ((px > 100 || py > 100) && !fits(px / 100.0, py / 100.0)) {
        if (px >= py)
          --px;
        else
          --py;
      }
      sx = px / 100.0;
      sy = py / 100.0;
    }
    {
      // The blockers keep ScaleSxChange from running again while the sliders show the stretch
      // actually used.
      const QSignalBlocker bx(ScaleSx), by(ScaleSy);
      ScaleSx->setValue(static_cast<int>(std::lround(sx * 100)));
      ScaleSy->setValue(static_cast<int>(std::lround(sy * 100)));
    }
    ShowStatus(
        refused +
        QString(": the image is drawn at %1% x %2%").arg(ScaleSx->value()).arg(ScaleSy->value()));
  }
  const int w = StretchedSize(s->Nx, sx), h = StretchedSize(s->Ny, sy);
  if (w <= 0 || h <= 0) return;
  const Qt::TransformationMode mode =
      ImageInterpolate->isChecked() ? Qt::SmoothTransformation : Qt::FastTransformation;
  // A bitmap already at the target size is used as it is; otherwise it is scaled, smoothly or not
  // as ImageInterpolate says.
  QImage img = (w == DstBitmap.width() && h == DstBitmap.height())
                   ? DstBitmap
                   : DstBitmap.scaled(w, h, Qt::IgnoreAspectRatio, mode);
  // A scaling that yields no image leaves the view and the kept stretch unchanged.
  if (img.isNull()) return;
  stretched_ = img;
  keptSx_ = sx;
  keptSy_ = sy;
  // The view gets the clean stretched picture; stretched_ is never painted on, so each redraw
  // starts free of cursor lines.
  ImgView->Bitmap() = stretched_;
  ImgView->Changed();
}

void Tgraph2DForm::ShowStatus(const QString& text) {
  // The text is kept in StatusText even when the window sits in no main window and so has no
  // status bar to show it.
  StatusText = text;
  // The names of what the command stores after this follow the text.
  NoteCommandNotice(text.toStdString());
  if (auto* frame = qobject_cast<QMainWindow*>(window())) frame->statusBar()->showMessage(text);
}

void Tgraph2DForm::DrawOverlays() {
  // The white fill stays on screen when RenderImage has nothing to stretch.
  ImgView->Bitmap().fill(Qt::white);
  RenderImage();
  QImage& bmp = ImgView->Bitmap();
  if (bmp.isNull()) return;
  // QPainter cannot paint on an indexed image, so the picture becomes 32-bit ARGB first.
  if (bmp.format() != QImage::Format_ARGB32) bmp = bmp.convertToFormat(QImage::Format_ARGB32);
  QPainter p(&bmp);
  p.setRenderHint(QPainter::Antialiasing, false);
  const auto draw = [&p](const QPolygonF& line, const QColor& c) {
    // An empty or single-point line, such as an unplaced cursor, is not drawn.
    if (line.size() < 2) return;
    // A pen of width 0 is cosmetic: one pixel wide at every zoom.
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
  // A name matching no stored spectrum changes nothing, so half-typed names leave the picture as
  // it is.
  if (s == nullptr) return;
  AutoScaleZ(*s);
  Refresh();
  CursorsReplot();
}

void Tgraph2DForm::ZlogCheckBoxClick() {
  const double zmin = ZminBox->GetValue(), zmax = ZmaxBox->GetValue();
  const double next = ZminAfterLogToggle(zmin, zmax);
  // Zmin is written when the new value differs or when either bound is not positive.
  if (next != zmin || !(zmin > 0 && zmax > 0)) ZminBox->SetValue(next);
  Refresh();
}

void Tgraph2DForm::ZBoundExit() {
  Refresh();
  CursorsReplot();
}

// Focusing a Z box turns auto-scaling off so a typed bound survives the next redraw; setChecked
// does not emit clicked, so AutoScaleCheckBoxClick does not run.
void Tgraph2DForm::ZBoundEnter() { AutoScaleCheckBox->setChecked(false); }

void Tgraph2DForm::AutoScaleCheckBoxClick() {
  // Turning auto-scaling off keeps the current bounds; only turning it on recomputes them.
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
  // ZoomScale is read back from the view, so it holds the zoom the view actually uses, which the
  // mouse mapping needs.
  ZoomScale = ImgView->Scale();
}

void Tgraph2DForm::ScaleBarChange() {
  SetZoom(SliderZoom(ScaleBar->value()));
  // The view recentres on the last cursor's column and row.
  ImgView->ScrollToCenter(Cursors.LastI, Cursors.LastJ);
}

void Tgraph2DForm::ScaleComboChange() {
  // When ComboZoom does not act on the text, the typed text is left as it is and nothing changes.
  const TComboZoom z = ComboZoom(ScaleCombo->currentText().toStdString(), ImgView->Scale());
  if (!z.Act) return;
  if (z.ChangesZoom) SetZoom(z.Zoom);
  SetTextQuietly(ScaleCombo, Q(z.Text));
  // The caret goes just before the text's last character.
  if (QLineEdit* edit = ScaleCombo->lineEdit()) edit->setCursorPosition(edit->text().size() - 1);
  // The slider's own rule sets the zoom last, also when it does not move.
  const int position = SliderPositionOfPercent(z.Percent);
  // A slider that moves runs ScaleBarChange through its signal; one already in place is called
  // directly when the zoom changed, so the slider's zoom always applies last.
  if (ScaleBar->value() != position)
    ScaleBar->setValue(position);
  else if (z.ChangesZoom)
    ScaleBarChange();
}

void Tgraph2DForm::StretchButtonClick() {
  const spectre* s = ChosenSpectrum();
  if (s == nullptr) return;
  const QSize vp = ImgView->ViewportSize();
  // The zoom that fits the spectrum's Nx x Ny points in the visible viewport.
  SetZoom(FitZoom(vp.width(), vp.height(), s->Nx, s->Ny));
}

void Tgraph2DForm::ImgViewMouseWheel(int delta) {
  if (delta == 0) return;
  // Upward: 1.1 times the slider's zoom per notch; downward: the slider's
  // zoom again.
  SetZoom(delta > 0 ? WheelZoom(ScaleBar->value(), delta) : SliderZoom(ScaleBar->value()));
}

bool Tgraph2DForm::eventFilter(QObject* watched, QEvent* event) {
  // Leaving Xcen or Ycen computes a circular sum; the focus event is not consumed and carries on
  // to the box.
  if ((watched == Xcen || watched == Ycen) && event->type() == QEvent::FocusOut)
    Guarded([this] { XcenExit(); });
  if (watched == MiniParserBox && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Enter evaluates the expression and is consumed, so the line edit does not act on it as well.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Guarded([this] { traitchaine(); });
      return true;
    }
  }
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
  b.Xpos1 = coordinates_[0]->Value();
  b.Ypos1 = coordinates_[1]->Value();
  b.Zval1 = coordinates_[2]->Value();
  b.Xpos2 = coordinates_[3]->Value();
  b.Ypos2 = coordinates_[4]->Value();
  b.Zval2 = coordinates_[5]->Value();
  return b;
}

void Tgraph2DForm::WriteBoxes(const TCursorBoxes& b, bool byClick) {
  // Same order as coordinates_: cursor 1's X, Y, Z, then cursor 2's.
  const double v[6] = {b.Xpos1, b.Ypos1, b.Zval1, b.Xpos2, b.Ypos2, b.Zval2};
  // A box whose position the click did not change keeps the user's text.
  for (int k = 0; k < 6; ++k) coordinates_[k]->Place(v[k], byClick);
}

void Tgraph2DForm::AfterCursorChange(const TCursorResult& r) {
  // The box sum is written only when the placement computed a projection.
  if (r.Projected) somme->SetValue(r.BoxSum);
}

void Tgraph2DForm::RedrawAllGraphs() {
  QWidget* top = window();
  // Inside the frame the message goes to the top window so that every graph redraws; a window on
  // its own redraws only itself.
  if (top != nullptr && top != this)
    SendWindowMessage(top, WM_REDRAWALLGRAPHS);
  else
    WMGraphRedraw();
}

void Tgraph2DForm::ImgViewMouseDown(QPointF pos, Qt::MouseButton button) {
  // Only the left and right buttons place cursors: the left places cursor 1, the right cursor 2.
  if (button != Qt::LeftButton && button != Qt::RightButton) return;
  const spectre* s = ChosenSpectrum();
  if (s == nullptr) return;
  // The widget position becomes a map position through the view's scroll offsets, ZoomScale and
  // the two stretches.
  const TMapPosition p = ViewToMap(pos.x(), pos.y(), ImgView->OffsetHorz(), ImgView->OffsetVert(),
                                   ZoomScale, Sx(), Sy());
  TCursorBoxes b = ReadBoxes();
  const TCursorResult r =
      PlaceCursor(*s, button == Qt::LeftButton, p, Sx(), Sy(),
                  TypeGraphCombo->currentText().toStdString(), Cursors, b, Spectres1D);
  WriteBoxes(b, true);
  AfterCursorChange(r);
  RedrawAllGraphs();
  // With CheckBoxMasks checked, the first four mask parameters follow the cursor corners X1, Y1,
  // X2, Y2.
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
  // A position outside the map, or on a point the data lacks, zeroes X and Y but leaves Z at its
  // last value.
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
  // From LastI = 10, 'j' places the cursor at column 9 with u = 9.5, the centre of that pixel, on
  // cursor 1's row.
  p.i = Cursors.LastI + (key == 'j' ? -1 : 1);
  p.j = Cursors.Cursor1J;
  p.u = p.i + 0.5;
  p.v = p.j + 0.5;
  TCursorBoxes b = ReadBoxes();
  const TCursorResult r = PlaceCursor(
      *s, true, p, Sx(), Sy(), TypeGraphCombo->currentText().toStdString(), Cursors, b, Spectres1D);
  WriteBoxes(b, true);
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
  // Only a lower-case j or k moves the cursor; every other key goes to QWidget.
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
    // false: a box whose position the replot did not change keeps the user's text.
    WriteBoxes(b, false);
    AfterCursorChange(r);
    RedrawAllGraphs();
  }
  // Ticks are redrawn even without a spectrum; UpdateTicks then returns at once.
  if (TicksCheckBox->isChecked()) UpdateTicks();
}

void Tgraph2DForm::EraseCursorsButtonClick() {
  spectre* s = ChosenSpectrum();
  if (s == nullptr) return;
  // The picture is rebuilt from the clean stretched image, so the cursor lines vanish from view
  // while Cursors and the boxes keep their values.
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
  // The first and last points must both exist: their X and Y give the values at the edges of the
  // bitmap.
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

// --- ITwoDimHost ---

std::string Tgraph2DForm::ChooserText() const { return ChoixSpectre->currentText().toStdString(); }

void Tgraph2DForm::SetChooserText(const std::string& text) {
  SetTextQuietly(ChoixSpectre, Q(text));
}

void Tgraph2DForm::RemoveChooserSelection() {
  const int idx = ChoixSpectre->currentIndex();
  // The item is removed only when it matches the edit text; a typed name that is not in the list
  // leaves the list alone.
  if (idx < 0 || ChoixSpectre->itemText(idx) != ChoixSpectre->currentText()) return;
  const bool old = ChoixSpectre->blockSignals(true);
  ChoixSpectre->removeItem(idx);
  ChoixSpectre->blockSignals(old);
}

void Tgraph2DForm::RefreshChooser() { UpdateChoixSpectre(); }
void Tgraph2DForm::ChooserChanged() { choixspectreChange(); }

TCursorCorners Tgraph2DForm::CursorCorners() const {
  const TCursorBoxes b = ReadBoxes();
  return {b.Xpos1, b.Ypos1, b.Xpos2, b.Ypos2};
}

TMaskPanel Tgraph2DForm::MaskPanel() const {
  TMaskPanel m;
  m.Type = TypeMaskCombo->currentText().toStdString();
  m.UseCursors = CheckBoxMasks->isChecked();
  const TEditReal* boxes[6] = {ParamBox1, ParamBox2, paramBox3, ParamBox4, ParamBox5, ParamBox6};
  for (int k = 0; k < 6; ++k) m.P[k] = boxes[k]->GetValue();
  // Box 2 wins over box 1; neither checked gives symmetry 0.
  m.Symmetry = SymmetryBox[2]->isChecked() ? 2 : SymmetryBox[1]->isChecked() ? 1 : 0;
  m.Name = NomMaskEdit->text().toStdString();
  return m;
}

double Tgraph2DForm::CentreX() const { return Xcen->GetValue(); }
double Tgraph2DForm::CentreY() const { return Ycen->GetValue(); }
double Tgraph2DForm::BinningStep() const { return BinningStepBox->GetValue(); }
// The image window has no circular cut of its own.
double Tgraph2DForm::CircularCutRadius() const { return 20; }
double Tgraph2DForm::RotationAngle() const { return RotationAngleBox->GetValue(); }

std::string Tgraph2DForm::ExperimentFolder() const {
  // While the logbook window exists its folder box is used, otherwise the logbook file's folder.
  if (boitnoir != nullptr) return boitnoir->repertoiremanip->text().toStdString();
  return Logbook().ExperimentFolder();
}

TFileDialogState& Tgraph2DForm::OpenDialogState() { return OpenDialog1; }
TFileDialogState& Tgraph2DForm::SaveDialogState() { return SaveDialog1; }

void Tgraph2DForm::RestoreDialog(TTwoDimDialog which, const std::string& op) {
  RestoreTwoDimDialog(which, op);
}

// --- Operations ---

void Tgraph2DForm::Addition1Click() { ArithmeticEntry(*this, true, "+"); }
void Tgraph2DForm::Soustraction2Click() { ArithmeticEntry(*this, true, "-"); }
void Tgraph2DForm::Multiplication1Click() { ArithmeticEntry(*this, true, "*"); }
void Tgraph2DForm::Division1Click() { ArithmeticEntry(*this, true, "/"); }
void Tgraph2DForm::AdditionClick() { ArithmeticEntry(*this, false, "+"); }
void Tgraph2DForm::Soustraction1Click() { ArithmeticEntry(*this, false, "-"); }
void Tgraph2DForm::MultiplicationClick() { ArithmeticEntry(*this, false, "*"); }
void Tgraph2DForm::DivisionClick() { ArithmeticEntry(*this, false, "/"); }

void Tgraph2DForm::surmoniteurClick() {
  spectre* s = ChosenSpectrum();
  if (s == nullptr) return;
  // The divisor is the monitor box's value, which FillByteMap fills from MonitorCount and the user
  // may have edited.
  const std::string why = DivideByMonitor(*s, moniteur->GetValue());
  if (!why.empty()) Messages().Show(MsgKind::Warning, why);
}

void Tgraph2DForm::Supprimer2DClick() { Delete2DCommand(*this); }

void Tgraph2DForm::Supprimer3DClick() {
  const int idx = FindSpectrumByName(Spectres3D, ChoixSpectre3D->currentText().toStdString());
  // Slots count from 1, so an index above 0 means a spectrum of that name was found and its slot
  // is freed.
  if (idx > 0) FreeSpectrumSlot(Spectres3D, idx);
  const bool old = ChoixSpectre3D->blockSignals(true);
  const int sel = ChoixSpectre3D->currentIndex();
  if (sel >= 0 && ChoixSpectre3D->itemText(sel) == ChoixSpectre3D->currentText())
    ChoixSpectre3D->removeItem(sel);
  // The chooser moves to the first stored 3D spectrum; with none left the text stays as it was.
  for (int n = 1; n <= spectlist::kSlots; ++n)
    if (const spectre* t = Spectres3D.Slot(n)) {
      ChoixSpectre3D->setEditText(Q(t->Name));
      break;
    }
  ChoixSpectre3D->blockSignals(old);
  // Called directly because signals were blocked; it returns at once when the text names no stored
  // 3D spectrum.
  ChoixSpectre3DChange();
}

void Tgraph2DForm::Rotation1Click() { RotationCommand(*this); }
void Tgraph2DForm::Circularsum1Click() { CircularSumCommand(*this); }
void Tgraph2DForm::CalculateCircularSumButtonClick() { CircularSumCommand(*this); }

void Tgraph2DForm::XcenExit() {
  const spectre* s = ChosenSpectrum();
  if (s == nullptr) return;
  // The centre is rounded to whole points, to nearest with ties to even: 12.5 gives 12.
  const auto sum = CircularSum(*s, "SC", std::nearbyint(Xcen->GetValue()),
                               std::nearbyint(Ycen->GetValue()), BinningStepBox->GetValue());
  // A full 1D store raises an error, which Guarded shows.
  if (!StoreSpectrumCopy(Spectres1D, *sum)) throw ESpectrumError("The store of 1D spectra is full");
  // Every graph redraws, so a curve window can show the new sum.
  RedrawAllGraphs();
}

void Tgraph2DForm::MaskButtonClick() { SetMaskCommand(*this); }

void Tgraph2DForm::CheckBoxMasksClick() { MaskCursorsCommand(*this); }

void Tgraph2DForm::EnableMaskParams(bool enabled) {
  for (TEditReal* box : {ParamBox1, ParamBox2, paramBox3, ParamBox4, ParamBox5, ParamBox6})
    box->setEnabled(enabled);
}

void Tgraph2DForm::TypeMaskComboChange() {
  std::array<std::string, 6> labels;
  // An unknown mask type leaves the six labels as they were.
  if (!MaskParamLabels(TypeMaskCombo->currentText().toStdString(), labels)) return;
  QLabel* boxes[6] = {ParamLabel1, ParamLabel2, ParamLabel3, ParamLabel4, ParamLabel5, ParamLabel6};
  for (int k = 0; k < 6; ++k) boxes[k]->setText(Q(labels[k]));
}

bool Tgraph2DForm::PrintForm(QPrinter& printer) {
  const QPixmap picture = grab();
  if (picture.isNull()) return false;
  QPainter p;
  if (!p.begin(&printer)) return false;
  const QRectF page = printer.pageRect(QPrinter::DevicePixel);
  // The grab fits the page with its proportions kept: 800 x 1000 pixels on a 4800 x 6600 page
  // gives a scale of min(6, 6.6) = 6, so 4800 x 6000.
  const double scale = std::min(page.width() / picture.width(), page.height() / picture.height());
  const QSizeF size(picture.width() * scale, picture.height() * scale);
  p.drawPixmap(QRectF(QPointF(0, 0), size), picture, QRectF(picture.rect()));
  // The print succeeds only when the painter ends cleanly.
  return p.end();
}

void Tgraph2DForm::PrintFormClick() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (!PrintForm(printer)) Messages().Show(MsgKind::Error, "The window could not be printed");
}

void Tgraph2DForm::traitchaine() {
  // The result is stored in Spectres2D; the chooser's list is refilled at its next opening.
  EvaluateSpectrumExpression(Spectres2D, MiniParserBox->text().toStdString());
}

void Tgraph2DForm::ReplotButtonClick() {
  const spectre* T = GetSpectrum(Spectres3D, ChoixSpectre3D->currentText().toStdString());
  const std::string D = ChooserText();
  // Projects only when the 3D spectrum exists and the chooser names a 2D spectrum already in the
  // store, which receives the result.
  if (T == nullptr || FindSpectrumByName(Spectres2D, D) < 1) return;
  TProjection p;
  for (int k = 0; k < 3; ++k) {
    // Each axis takes the index 0 to 2 of its checked box; should several be checked, the last one
    // counts.
    if (Xprojection[k]->isChecked()) p.Abscissa = k;
    if (Yprojection[k]->isChecked()) p.Ordinate = k;
  }
  p.Xa = XminProj->GetValue();
  p.Xb = XmaxProj->GetValue();
  p.Ya = YminProj->GetValue();
  p.Yb = YmaxProj->GetValue();
  p.Za = ltMinProj->GetValue();
  p.Zb = ltMaxProj->GetValue();
  // A failed projection leaves the picture unchanged; otherwise it is scaled and redrawn without
  // replotting the cursors.
  if (!Project3D(Spectres2D, D, *T, p)) return;
  if (const spectre* d = GetSpectrum(Spectres2D, D)) AutoScaleZ(*d);
  FillByteMap(D);
  RenderImage();
}

void Tgraph2DForm::ChoixSpectre3DChange() {
  const spectre* T = GetSpectrum(Spectres3D, ChoixSpectre3D->currentText().toStdString());
  if (T == nullptr) return;
  {
    const bool old = SliceNumber->blockSignals(true);
    // The maximum is at least 1, even for a spectrum with no slices; signals are blocked so the
    // clamping of the value does not run SliceNumberChange.
    SliceNumber->setMaximum(std::max(1, T->Nz));
    SliceNumber->blockSignals(old);
  }
  // Scaled on the 3D spectrum first; ReplotButtonClick scales the projected 2D result again.
  AutoScaleZ(*T);
  ReplotButtonClick();
}

void Tgraph2DForm::SliceNumberChange() {
  const spectre* T = GetSpectrum(Spectres3D, ChoixSpectre3D->currentText().toStdString());
  if (T == nullptr) return;
  double lo = 0, hi = 0;
  // An invalid slice number leaves the range boxes and the picture unchanged.
  if (!SliceRange(*T, SliceNumber->value(), lo, hi)) return;
  ltMinProj->SetValue(lo);
  ltMaxProj->SetValue(hi);
  ReplotButtonClick();
}

// --- File menu ---

bool Tgraph2DForm::AskOpen(const std::string& caption, std::string& file) {
  // Every open in this window shares OpenDialog1, so its folder and name carry from one read to
  // the next.
  return RunOpenDialog(*this, OpenDialog1, file, caption);
}

void Tgraph2DForm::UseAnyFile(TFileDialogState& d) {
  d.DefaultExt.clear();
  d.Filter = kAnyFileFilter;
}

QImage Tgraph2DForm::VisibleBitmap() const { return ImgView->Bitmap(); }

void Tgraph2DForm::ShowPlain(const std::string& name) {
  // The list is refilled first, so the name is among its items when the text is set quietly; no
  // auto-scaling is applied.
  UpdateChoixSpectre();
  SetChooserText(name);
  FillByteMap(name);
  RenderImage();
}

void Tgraph2DForm::ShowWithCursors(const std::string& name) {
  ShowPlain(name);
  CursorsReplot();
}

void Tgraph2DForm::ShowWithAutoScale(const std::string& name) {
  UpdateChoixSpectre();
  SetChooserText(name);
  // Unlike ShowPlain, the Z bounds follow the new spectrum and the cursors are replotted.
  if (const spectre* s = GetSpectrum(Spectres2D, name)) AutoScaleZ(*s);
  FillByteMap(name);
  RenderImage();
  CursorsReplot();
}

namespace {
void RefuseUnreadable(bool ok, const std::string& file) {
  // A reader's false return becomes an error naming the file, shown by Guarded.
  if (!ok) throw ESpectrumError("The file " + file + " could not be read");
}
}  // namespace

void Tgraph2DForm::ReadfromNeXus1Click() {
  OpenDialog1.InitialDir = ExperimentFolder();
  OpenDialog1.DefaultExt = "*.nxs";
  OpenDialog1.Filter = "*.nxs|*.nxs";
  std::string file;
  if (!AskOpen("Read from NeXus", file)) return;
  const std::string name = ExtractBaseName(file);
  TWaitCursor wait;  // the file is checked in a process of its own first
  // The spectrum is shown only when the read into the named spectrum succeeds.
  if (ReadIntoNamed(Spectres2D, name, 1, 1, 1,
                    [&](spectre& s) { return LoadSpectrumNeXus(s, file); }))
    ShowWithCursors(name);
}

void Tgraph2DForm::ReadfromNeXusQNL1Click() {
  OpenDialog1.InitialDir = ExperimentFolder();
  std::string file;
  if (!AskOpen("Read from Nex QNL", file)) return;
  const std::string name = ExtractBaseName(file);
  TWaitCursor wait;
  if (ReadIntoNamed(Spectres2D, name, 1, 1, 1,
                    [&](spectre& s) { return LoadSpectrumNeXusLab(s, file); }))
    ShowWithCursors(name);
}

void Tgraph2DForm::SavetoNeXuS1Click() { SaveNexusCommand(*this); }

void Tgraph2DForm::SavetoHDF1Click() {
  const spectre* s = ChosenSpectrum();
  // Without a chosen spectrum the menu does nothing.
  if (s == nullptr) return;
  SaveDialog1.InitialDir = ExperimentFolder();
  SaveDialog1.DefaultExt = "*.hdf";
  SaveDialog1.Filter = "*.hdf|*.hdf";
  ProposeCarriedSaveName(SaveDialog1);
  std::string file;
  // The save writes into an existing file, never replaces it: no question.
  if (!RunSaveDialog(*this, SaveDialog1, file, "Save to HDF", ReplaceQuestion::DontAsk)) return;
  // A save onto an existing file is checked and compared in processes of
  // their own, which takes about as long as reading the file a few times.
  TWaitCursor wait;
  SaveSpectrumHdf(*s, file);  // a refusal shows its own message
}

void Tgraph2DForm::OpenSpectrumFile(const std::string& path) {
  const int store = graph2d::OpenSpectrumFile(path);
  // Result 2 shows the spectrum, auto-scaled; 0 reports that nothing was read; any other result
  // shows no spectrum. RenderImage runs in every case.
  if (store == 2) ShowWithAutoScale(ExtractBaseName(path));
  if (store == 0)
    Messages().Show(MsgKind::Information,
                    "Only files whose extension starts with .2 or .3 are opened: nothing was read");
  RenderImage();
}

void Tgraph2DForm::openClick() {
  // Both the 2D and 3D patterns are given as the default extension.
  OpenDialog1.DefaultExt = "*.2D*|*.3D*";
  OpenDialog1.Filter = "Fichiers 2D (*.2Du, *.2Dd)|*.2D*";
  std::string file;
  if (AskOpen("Open", file)) OpenSpectrumFile(file);
}

void Tgraph2DForm::save2DClick() { Save2DCommand(*this); }

void Tgraph2DForm::save3DClick() {
  const spectre* t = GetSpectrum(Spectres3D, ChoixSpectre3D->currentText().toStdString());
  // Without a 3D spectrum named in its chooser nothing is saved.
  if (t == nullptr) return;
  SaveDialog1.DefaultExt = "3D";
  SaveDialog1.Filter = "fichier 3D (*.3D)|*.3D";
  ProposeCarriedSaveName(SaveDialog1);
  std::string file;
  if (RunSaveDialog(*this, SaveDialog1, file, "Save3D")) SaveSpectrumBinary(*t, file);
}

// The text readers shown plainly; a cancelled dialog still renders.
#define VELTRANE_PLAIN_READER(Handler, Reader, Caption) \
  void Tgraph2DForm::Handler() {                        \
    std::string file;                                   \
    if (!AskOpen(Caption, file)) {                      \
      RenderImage();                                    \
      return;                                           \
    }                                                   \
    const std::string name = ExtractBaseName(file);     \
    Reader(file, name);                                 \
    ShowPlain(name);                                    \
  }
// Each expansion opens the dialog, reads into a spectrum named after the file and shows it
// plainly; an error from a reader propagates to Guarded.
VELTRANE_PLAIN_READER(Read3columnsfileXYI1Click, ReadThreeColumnMap, "Read 3 columns file (X,Y,Z)")
VELTRANE_PLAIN_READER(ReadfreeXYZ1Click, ReadFreeXYZ, "Read free (X,Y,Z)")
VELTRANE_PLAIN_READER(ReadHADASglatt1Click, ReadHadasSmoothed, "Read HADAS glatt (after smoothing)")
VELTRANE_PLAIN_READER(Read3columnsXYZZELM1Click, ReadCalcOutput3Columns, "Read ZELM calculation")
VELTRANE_PLAIN_READER(ReadformMatlab1Click, ReadMatlabAsciiMatrix, "Read from Matlab")
#undef VELTRANE_PLAIN_READER

void Tgraph2DForm::LectureLAMPD171Click() {
  std::string file;
  // Unlike the macro's readers, a cancelled dialog here renders nothing.
  if (!AskOpen("Lecture LAMP D17", file)) return;
  const std::string name = ExtractBaseName(file);
  ReadD17LampFile(file, name);
  ShowPlain(name);
}

void Tgraph2DForm::LectureFichier4Colonnes1Click() {
  std::string file;
  // The four-column reader is not followed by any redraw here.
  if (AskOpen("Read 4 columns file (X,Y,t,Z)", file)) ReadFourColumnFile(file);
}

void Tgraph2DForm::ReadfromKEVO1Click() {
  OpenDialog1.InitialDir = ExperimentFolder();
  OpenDialog1.DefaultExt = "*.dat";
  OpenDialog1.Filter = "*.dat|*.dat";
  std::string file;
  if (!AskOpen("Read from KEVO", file)) return;
  const std::string name = ExtractBaseName(file);
  // The same reader as KEVA's, with 128 in place of 64.
  RefuseUnreadable(ReadDetectorImageNamed(name, file, 128), file);
  ShowWithCursors(name);
}

void Tgraph2DForm::ReadfromKEVA1Click() {
  OpenDialog1.InitialDir = ExperimentFolder();
  OpenDialog1.DefaultExt = "*.dat";
  OpenDialog1.Filter = "*.dat|*.dat";
  std::string file;
  if (!AskOpen("Read from KEVA", file)) return;
  const std::string name = ExtractBaseName(file);
  RefuseUnreadable(ReadDetectorImageNamed(name, file, 64), file);
  ShowWithCursors(name);
}

void Tgraph2DForm::LectureNUV1Click() {
  OpenDialog1.DefaultExt = "*.image";
  OpenDialog1.Filter = "*.image|*.image";
  std::string file;
  if (!AskOpen("Lecture NUV (*.image)", file)) return;
  const std::string name = ExtractBaseName(file);
  // Shown only when the reader reports success.
  if (ReadImagePlateFile(file, name)) ShowPlain(name);
}

void Tgraph2DForm::LectureNUVOptions1Click() { NuvOptionsCommand(*this); }

void Tgraph2DForm::LectureFichierHADAS1Click() { ReadHadasCommand(*this); }

void Tgraph2DForm::SavetoASCII1Click() { SaveAsciiCommand(*this); }
void Tgraph2DForm::SaveToBinarysigned32bits1Click() { SaveBinary32Command(*this); }
void Tgraph2DForm::SavetoKEVO1Click() { SaveKevoCommand(*this); }

void Tgraph2DForm::SavetoBitmap1Click() {
  SaveDialog1.DefaultExt = "bmp";
  SaveDialog1.Filter = "Bitmap (*.bmp)|*.bmp";
  ProposeCarriedSaveName(SaveDialog1);
  std::string file;
  if (!RunSaveDialog(*this, SaveDialog1, file, "Save to Bitmap")) return;
  // The view's current picture, with whatever cursor lines DrawOverlays painted on it.
  const QImage picture = VisibleBitmap();
  if (picture.isNull()) throw ESpectrumError("There is no picture to save");
  if (!picture.save(Q(file), "BMP")) throw ESpectrumError("Cannot write the file " + file);
}

void Tgraph2DForm::CopyBitmapToClipboard1Click() {
  const QImage picture = VisibleBitmap();
  // An empty view copies nothing and raises no error.
  if (!picture.isNull()) QApplication::clipboard()->setImage(picture);
}

void Tgraph2DForm::Lireunspectreoldversion1Click() {
  OpenDialog1.InitialDir = ExperimentFolder();
  std::string file;
  if (!AskOpen("Lire un spectre (old version)", file)) {
    RenderImage();
    return;
  }
  const std::string name = ExtractBaseName(file);
  // After the read every point takes its indices as coordinates: the point (3, 5, k) gets X = 3
  // and Y = 5.
  ReadIntoNamed(Spectres2D, name, 1, 1, 1, [&](spectre& s) {
    LoadSpectrumSpe(s, file);
    for (int i = 0; i < s.Points.nx(); ++i)
      for (int j = 0; j < s.Points.ny(); ++j)
        for (int k = 0; k < s.Points.nz(); ++k) {
          s.Points(i, j, k).X = i;
          s.Points(i, j, k).Y = j;
        }
    return true;
  });
  ShowPlain(name);
}

void Tgraph2DForm::Sauverlespectreoldversion1Click() {
  const spectre* s = ChosenSpectrum();
  if (s == nullptr) return;
  SaveDialog1.InitialDir = ExperimentFolder();
  SaveDialog1.FileName = s->Name;
  // The writer adds ".spe" (or ".raw") itself and never overwrites a file:
  // the dialog adds nothing to the name.
  UseAnyFile(SaveDialog1);
  std::string file;
  if (!RunSaveDialog(*this, SaveDialog1, file, "Sauver le spectre (old version)")) return;
  // A typed ".spe" or ".raw" is the writer's own: it is not doubled.
  std::filesystem::path base(file);
  QString ext = Q(base.extension().string()).toLower();
  // The extension is compared in lower case: "run7.SPE" is passed as "run7", while "run7.dat" is
  // passed whole.
  if (ext == ".spe" || ext == ".raw") base.replace_extension();
  SaveSpectrumSpe(*s, base.string());
}

void Tgraph2DForm::FileTypeButtonClick() {
  FileTypeButton->setText(Q(NextFileType(FileTypeButton->text().toStdString())));
}

void Tgraph2DForm::GetFileButtonClick() {
  // Looks up the file with the spin box's number in the experiment folder; an empty path means
  // none was found.
  const std::string path = FindNumberedFile(ExperimentFolder(), FileNrSpinEdit->value());
  if (path.empty()) {
    Messages().Show(MsgKind::Information,
                    "File not Found. Make sure you have defined the path in the LogFile window.");
    return;
  }
  const std::string type = FileTypeButton->text().toStdString();
  const std::string name = ExtractBaseName(path);
  // The type text picks the reader; any type other than those tested below reads nothing.
  if (type == ".2D") {
    OpenSpectrumFile(path);
  } else if (type == ".nxs" || type == ".nex") {
    const bool lab = type == ".nex";
    TWaitCursor wait;
    if (ReadIntoNamed(Spectres2D, name, 1, 1, 1, [&](spectre& s) {
          return lab ? LoadSpectrumNeXusLab(s, path) : LoadSpectrumNeXus(s, path);
        }))
      ShowWithAutoScale(name);
  } else if (type == ".dat") {
    RefuseUnreadable(ReadDetectorImageNamed(name, path, 128), path);
    ShowWithCursors(name);
  }
}
