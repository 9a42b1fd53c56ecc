// Tgraph2DForm: the image window "Graph2D", a child window of the frame. It
// shows one spectrum of Spectres2D as a false-colour image: its values mapped
// to 256 colour indices (linear or logarithmic between two bounds) drawn
// through one of eight palettes, stretched along X and Y, zoomed, with a
// colour bar and its value labels. Two cursors (left and right button) show
// the point under them, write their row and column cuts and the projections
// of the rectangle between them into Spectres1D, and draw their lines over
// the image. The first window is made at start-up; the frame's New > "2D"
// adds up to four more. WM_GRAPHREDRAW redraws the chosen spectrum with its
// cursors; WM_GRAPHCLOSE has no effect on it. Its Operation and File menus
// and the pages "Masks", "Sums", "Tests" and "Proj3D" act on the spectra; the
// commands it shares with the contour window run through ITwoDimHost.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

#include "graphs/CursorCoordinate.h"
#include "graphs/core/ImageCursors.h"
#include "graphs/core/ImageMap.h"
#include "graphs/core/TwoDimCommands.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QPrinter;
class QRadioButton;
class QSlider;
class QSpinBox;
class TColorScale;
class TDropDownComboBox;
class TEditReal;
class TImgView;
class spectre;

namespace Ui {
class Tgraph2DForm;
}

class Tgraph2DForm : public QWidget, public graph2d::ITwoDimHost {
  Q_OBJECT
 public:
  // Create1: builds the form (start-up and the frame's New > "2D"); a click
  // gives the image view the keyboard.
  explicit Tgraph2DForm(QWidget* owner = nullptr);
  ~Tgraph2DForm() override;

  // The creation steps: minimised at (521, 0), 495 x 670; the colour bar's
  // map; the chooser's list; palettes; the chooser's spectrum shown with its
  // cursors; palette "Red", zoom 1.
  void FormCreate();

  // --- View ---
  void WMGraphRedraw();
  void UpdateChoixSpectre();
  void UpdateChoixSpectre3D();
  void AutoScaleZ(const spectre& s);
  void BuildPalettes();
  void FillByteMap(const std::string& name);
  void RenderImage();
  void StretchImage(double sx, double sy);
  void DrawOverlays();

  // --- Handlers ---
  void choixspectreChange();
  void ZlogCheckBoxClick();
  void ZBoundExit();   // ZminBoxExit, ZmaxBoxExit
  void ZBoundEnter();  // ZminBoxEnter, ZmaxBoxEnter
  void AutoScaleCheckBoxClick();
  void palettecomboChange();
  void LivePaletteUpdate();  // and InvertCheckBoxClick
  void ImageInterpolateClick();
  void SpeedButton2Click();
  void ScaleSxChange();
  void ScaleBarChange();
  void ScaleComboChange();
  void StretchButtonClick();
  void ImgViewMouseWheel(int delta);

  // --- Cursors ---
  // A press at a view position (viewport pixels).
  void ImgViewMouseDown(QPointF pos, Qt::MouseButton button);
  void ImgViewMouseMove(QPointF pos);
  // "j" and "k": cursor 1 one map column left or right on its row.
  void FormKeyPress(QChar key);
  void CursorsReplot();
  void EraseCursorsButtonClick();
  void Extractselection1Click();
  void UpdateTicks();
  void PlotTicksButtonClick();

  // --- Operations (the shared ones run the commands of TwoDimCommands.h) ---
  void Addition1Click();  // Scalar > "Addition"
  void Soustraction2Click();
  void Multiplication1Click();
  void Division1Click();
  void AdditionClick();  // Between spectra > "Addition"
  void Soustraction1Click();
  void MultiplicationClick();
  void DivisionClick();
  void surmoniteurClick();
  void Supprimer2DClick();
  void Supprimer3DClick();
  void Rotation1Click();
  void Circularsum1Click();
  void CalculateCircularSumButtonClick();
  void XcenExit();  // and YcenExit
  void MaskButtonClick();
  void CheckBoxMasksClick();
  void TypeMaskComboChange();
  // "Print": the print dialog, then the window's picture on the page.
  void PrintFormClick();
  // The window's picture scaled to the printer's page.
  bool PrintForm(QPrinter& printer);
  // Enter in the mini parser: the box's line over Spectres2D.
  void traitchaine();
  void ReplotButtonClick();
  void ChoixSpectre3DChange();
  void SliceNumberChange();

  // --- File menu ---
  void ReadfromNeXus1Click();
  void ReadfromNeXusQNL1Click();
  void SavetoNeXuS1Click();
  void SavetoHDF1Click();
  void openClick();
  void save2DClick();
  void save3DClick();
  void Read3columnsfileXYI1Click();
  void ReadfreeXYZ1Click();
  void LectureFichier4Colonnes1Click();
  void ReadfromKEVO1Click();
  void ReadfromKEVA1Click();
  void LectureNUV1Click();
  void LectureNUVOptions1Click();
  void LectureFichierHADAS1Click();
  void ReadHADASglatt1Click();
  void Read3columnsXYZZELM1Click();
  void LectureLAMPD171Click();
  void ReadformMatlab1Click();
  void SavetoASCII1Click();
  void SaveToBinarysigned32bits1Click();
  void SavetoBitmap1Click();
  void SavetoKEVO1Click();
  void Lireunspectreoldversion1Click();
  void Sauverlespectreoldversion1Click();
  void CopyBitmapToClipboard1Click();
  void FileTypeButtonClick();
  void GetFileButtonClick();
  // Reads a binary spectrum file by its extension (".2..." or ".3...").
  void OpenSpectrumFile(const std::string& path);
  // The three ways of showing a spectrum after a read.
  void ShowPlain(const std::string& name);
  void ShowWithCursors(const std::string& name);
  void ShowWithAutoScale(const std::string& name);

  // The window's open and save dialogs.
  graph2d::TFileDialogState OpenDialog1, SaveDialog1;

  // --- ITwoDimHost ---
  std::string ChooserText() const override;
  void SetChooserText(const std::string& text) override;
  void RemoveChooserSelection() override;
  void RefreshChooser() override;
  void ChooserChanged() override;
  graph2d::TCursorCorners CursorCorners() const override;
  graph2d::TMaskPanel MaskPanel() const override;
  void EnableMaskParams(bool enabled) override;
  double CentreX() const override;
  double CentreY() const override;
  double BinningStep() const override;
  double CircularCutRadius() const override;
  double RotationAngle() const override;
  std::string ExperimentFolder() const override;
  graph2d::TFileDialogState& OpenDialogState() override;
  graph2d::TFileDialogState& SaveDialogState() override;
  void RedrawAllGraphs() override;
  void RestoreDialog(graph2d::TTwoDimDialog which, const std::string& op) override;

  // --- State ---
  double ZoomScale = 1.0;
  QImage DataMap;      // 8-bit indices, Nx x Ny
  QImage ColorBarMap;  // 1 x 256
  QImage DstBitmap;    // the unstretched image (the hidden view's bitmap)
  graph2d::TPalettes Palettes{};
  graph2d::TCursorState Cursors;
  // The current palette (by the combo's item).
  const graph2d::TPalette& CurrentPalette() const;
  // The stretch factors of the two bars.
  double Sx() const;
  double Sy() const;
  // The largest stretched bitmap made (pixels).
  double MaxStretchedPixels = 1.0e8;
  // The last status text (also shown in the frame's status bar).
  QString StatusText;
  void ShowStatus(const QString& text);
  // The chooser's spectrum in Spectres2D, or nullptr.
  spectre* ChosenSpectrum() const;

  // --- Controls ---
  TDropDownComboBox* ChoixSpectre = nullptr;
  TDropDownComboBox* ChoixSpectre3D = nullptr;
  QPushButton *GetFileButton = nullptr, *FileTypeButton = nullptr;
  QSpinBox* FileNrSpinEdit = nullptr;
  TImgView* ImgView = nullptr;
  TColorScale* ColorScale = nullptr;
  QLabel *scale1 = nullptr, *scale2 = nullptr, *scale3 = nullptr, *scale4 = nullptr,
         *scale5 = nullptr;
  TEditReal *ZminBox = nullptr, *ZmaxBox = nullptr;
  QCheckBox *ZlogCheckBox = nullptr, *AutoScaleCheckBox = nullptr;
  QComboBox* ScaleCombo = nullptr;
  QSlider *ScaleBar = nullptr, *ScaleSx = nullptr, *ScaleSy = nullptr;
  QPushButton* StretchButton = nullptr;
  QComboBox* palettecombo = nullptr;
  QCheckBox *ImageInterpolate = nullptr, *InvertCheckBox = nullptr;
  QSlider *HGaugeBar = nullptr, *SGaugeBar = nullptr, *LGaugeBar = nullptr;
  QSlider *H2GaugeBar = nullptr, *S2GaugeBar = nullptr, *L2GaugeBar = nullptr;
  TEditReal *moniteur = nullptr, *sommetotal = nullptr, *somme = nullptr;
  TEditReal *Xpos1 = nullptr, *Ypos1 = nullptr, *Zval1 = nullptr;
  TEditReal *Xpos2 = nullptr, *Ypos2 = nullptr, *Zval2 = nullptr;
  TEditReal *XcrtBox = nullptr, *YCrtBox = nullptr, *ZCrtBox = nullptr;
  QComboBox* TypeGraphCombo = nullptr;
  QPushButton* EraseCursorsButton = nullptr;
  QCheckBox* TicksCheckBox = nullptr;
  TEditReal *XTickStepBox = nullptr, *YtickStepBox = nullptr;
  QPushButton* PlotTicksButton = nullptr;
  QCheckBox* CheckBoxMasks = nullptr;
  TEditReal *ParamBox1 = nullptr, *ParamBox2 = nullptr, *paramBox3 = nullptr, *ParamBox4 = nullptr,
            *ParamBox5 = nullptr, *ParamBox6 = nullptr;
  QLabel *ParamLabel1 = nullptr, *ParamLabel2 = nullptr, *ParamLabel3 = nullptr,
         *ParamLabel4 = nullptr, *ParamLabel5 = nullptr, *ParamLabel6 = nullptr;
  QComboBox* TypeMaskCombo = nullptr;
  QRadioButton* SymmetryBox[3] = {};
  QLineEdit* NomMaskEdit = nullptr;
  QPushButton* MaskButton = nullptr;
  QLineEdit* MiniParserBox = nullptr;
  TEditReal *Xcen = nullptr, *Ycen = nullptr, *BinningStepBox = nullptr;
  QPushButton* CalculateCircularSumButton = nullptr;
  TEditReal* RotationAngleBox = nullptr;
  QRadioButton* Xprojection[3] = {};
  QRadioButton* Yprojection[3] = {};
  TEditReal *XminProj = nullptr, *XmaxProj = nullptr, *YminProj = nullptr, *YmaxProj = nullptr,
            *ltMinProj = nullptr, *ltMaxProj = nullptr;
  QSpinBox* SliceNumber = nullptr;
  QPushButton* ReplotButton = nullptr;
  QMenuBar* MenuBar = nullptr;
  QMenu *FileMenu = nullptr, *OperationMenu = nullptr;
  QAction* PrintItem = nullptr;  // the menu bar's "Print"
  QAction* Extractselection1 = nullptr;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildMenus();
  // The cursors' positions and values: where they were placed, or what the
  // user typed into their boxes since.
  graph2d::TCursorBoxes ReadBoxes() const;
  // The cursors placed; byClick: by the user's click or key (see
  // TCursorCoordinate::Place).
  void WriteBoxes(const graph2d::TCursorBoxes& b, bool byClick);
  void AfterCursorChange(const graph2d::TCursorResult& r);
  void SetZoom(double zoom);
  void Refresh();
  void Guarded(const std::function<void()>& handler);
  // Runs the open dialog with the settings and caption; false when cancelled.
  bool AskOpen(const std::string& caption, std::string& file);
  // A dialog that offers every file and adds no extension.
  static void UseAnyFile(graph2d::TFileDialogState& d);
  // The visible bitmap of the image view as last drawn.
  QImage VisibleBitmap() const;

  Ui::Tgraph2DForm* ui;
  // Xpos1, Ypos1, Zval1, Xpos2, Ypos2, Zval2.
  TCursorCoordinate* coordinates_[6] = {};
  QImage stretched_;                // the stretched image before the lines
  double keptSx_ = 1, keptSy_ = 1;  // the stretch of the bitmap on screen
};

extern Tgraph2DForm* graph2DForm;
