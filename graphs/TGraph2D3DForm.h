// TGraph2D3DForm: the contour and surface window "Graph2D3D", a child window
// of the frame. It shows one spectrum of Spectres2D as a false-colour contour
// map (page "Contour Plots") and as a shaded surface (page "Surface Plot").
// Every window of this kind shares the view state of ContourView.h: a load
// in one window is what all of them draw at their next drawing. The first
// window is made at start-up; the frame's New > "2D3D" adds up to four more
// through the constructor with two integers (ignored).
//
// The mouse on the contour view places two cursors (left and right button),
// cutting the spectrum along their rows and columns into Spectres1D, and
// drives the mouse tools (ruler, Ctrl zoom, Shift cross-section). The menus
// read spectra from files, reach the print and copy dialog and write the
// current picture as a bitmap. WM_GRAPHREDRAW clears the cursors and reloads
// the chooser's spectrum.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "graphs/CursorCoordinate.h"
#include "graphs/core/ContourMouseTool.h"
#include "graphs/core/ContourRenderer.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollBar;
class QSlider;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QToolButton;
class TDropDownComboBox;
class TEditReal;
class spectlist;
class spectre;

namespace Ui {
class TGraph2D3DForm;
}
namespace graph2d {
class ITwoDimHost;
}

// A drawing surface of the window: shows the picture it was last given and
// hands its mouse events and size changes to the window.
class TPaintBox : public QWidget {
 public:
  explicit TPaintBox(QWidget* parent = nullptr);
  QImage Picture;  // what the box shows (cross-hairs included)
  std::function<void(QMouseEvent*)> OnMouseDown, OnMouseMove, OnMouseUp;
  std::function<void()> OnResize;
  // An overlay of the mouse tools (rubber band or cross-section line).
  QRectF Band;
  QLineF Line;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent*) override;
};

// Settings of one of the window's file dialogs, kept between uses.
struct TContourFileDialog {
  std::string DefaultExt;
  std::string Filter;
  std::string InitialDir;
  std::string FileName;
};

class TGraph2D3DForm : public QWidget {
  Q_OBJECT
 public:
  explicit TGraph2D3DForm(QWidget* owner = nullptr);
  // The constructor of the New menu; both integers are ignored.
  TGraph2D3DForm(QWidget* owner, int, int);
  ~TGraph2D3DForm() override;

  // The creation handler: minimised at (521, 0), 495 x 670, the chooser
  // filled, the light source at 105 / 0, "ACUP" loaded.
  void FormCreate();

  // --- Operations other windows call ---
  // Refills the chooser's list with the names of the store's spectra (slot
  // order); the chooser's text is not changed.
  void MiseAjourChoixSpectre(const spectlist& store);
  // Loads the named spectrum of Spectres2D into the shared grids and draws
  // the view of the visible page before it returns (the hidden page's view
  // is drawn when its page is shown); shows the monitor and the sum. A name
  // that is not in the store keeps the view as it was.
  void LoadSpectrum(const std::string& name);
  // WM_GRAPHREDRAW: cursors cleared, the chooser's spectrum reloaded.
  void redessiner();
  // Puts the picture chosen in the print and copy dialog (or, when there is
  // no buffer of that number, the picture drawn last) on the clipboard.
  void CopyGraphToClipboard();
  // The picture drawn last (or the buffer made current), as an image.
  QImage CurrentPicture() const;

  // --- Views ---
  void RepaintContour();
  void RepaintSurface();
  TContourSettings ContourSettings() const;
  TSurfaceSettings SurfaceSettings();
  const TPlotMapping& ContourMapping() const { return mapping_; }

  // --- Handlers ---
  void ChoixSpectreChange();
  void ChoixSpectreDropDown();
  void redessinerButtonClick() { redessiner(); }
  void ZlogCheckBoxClick();
  void AutoScaleCheckBoxClick();
  void ColorScaleCheckBoxClick();
  void palettecomboChange();
  void CheckBox2Click() { RepaintContour(); }
  void HeightLineCheckBoxClick() { RepaintContour(); }
  void ScaleSyContourChange() { RepaintContour(); }
  void OrthoButtonClick();
  void ZBoxEnter();
  void ContrastEnter() { RepaintSurface(); }
  void ScrollBarHautBasChange() { RepaintSurface(); }
  void UpDown2Click(bool right);
  void UpDown3Click(bool up);
  void UpdateLightSourceText();
  void LabelSetButtonClick();
  void MiniParserEnter();
  void PageControl1Change();
  void FormActivate() { UpdateLightSourceText(); }
  // The status bar shows the application's current hint.
  void ApplicationEvents1Hint(const QString& hint);

  // Mouse (the contour view's cursors, cuts and tools).
  void PaintBoxContourMouseDown(Qt::MouseButton button, QPointF pos, bool ctrl, bool shift);
  void PaintBoxContourMouseMove(QPointF pos);
  void PaintBoxContourMouseUp(Qt::MouseButton button, QPointF pos, bool shift);
  void PaintBoxSurfaceMouseDown();
  void Extractselection1Click();

  // File menu, Get button, Edit menu.
  void FileTypeButtonClick();
  void GetFileButtonClick();
  void OpenFile2D(const std::string& file);
  void OpenFileNeXus(const std::string& file);
  void OpenFileKEVO(const std::string& file);
  void WorkingDirectoryMenuClick();
  void CopyToClipboardMenuClick() { CopyGraphToClipboard(); }
  void Copygraph1Click();
  void Font1Click();
  void Savetobitmap1Click();
  void ReadMcStasfile1Click();
  // The readers of the "Open" menu, by caption.
  void ReadMenuClick(const std::string& caption);

  // The cursors' data coordinates X1, Y1, X2, Y2: where the clicks placed
  // them, or what the user typed into their boxes since.
  std::array<double, 4> CursorPositions() const;

  // --- Controls ---
  QMenuBar* MainMenu = nullptr;
  QLabel* SpectrumLabel = nullptr;
  TDropDownComboBox* ChoixSpectre = nullptr;
  QPushButton* GetFileButton = nullptr;
  QSpinBox* FileNrSpinEdit = nullptr;
  QPushButton* FileTypeButton = nullptr;
  QToolButton* redessinerButton = nullptr;
  QTabWidget* PageControl1 = nullptr;
  TPaintBox* PaintBoxContour = nullptr;
  TPaintBox* PaintBoxSurface = nullptr;
  QScrollBar* ScrollBarGaucheDroite = nullptr;
  QScrollBar* ScrollBarHautBas = nullptr;
  // Cursor Positions.
  TEditReal *Xpos1 = nullptr, *Ypos1 = nullptr, *Xpos2 = nullptr, *Ypos2 = nullptr;
  TEditReal *Zval1 = nullptr, *Zval2 = nullptr;
  QCheckBox* DisplayCursorsCheckBox = nullptr;
  QLineEdit* MiniParserBox = nullptr;
  // Settings pages "Scale", "Color", "Surface", "Contour".
  QTabWidget* SettingsPages = nullptr;
  TEditReal *ZminBox = nullptr, *ZmaxBox = nullptr;
  QCheckBox *ZlogCheckBox = nullptr, *AutoScaleCheckBox = nullptr, *ColorScaleCheckBox = nullptr;
  QComboBox* palettecombo = nullptr;
  QCheckBox* InvertedColor = nullptr;
  QToolButton *UpDown2Left = nullptr, *UpDown2Right = nullptr;
  QToolButton *UpDown3Up = nullptr, *UpDown3Down = nullptr;
  QLineEdit* Edit1 = nullptr;
  TEditReal* ContrastBox = nullptr;
  QSlider *ScaleBar = nullptr, *ScaleSy = nullptr, *ScaleSz = nullptr;
  QComboBox *ComboStyle = nullptr, *ComboFrame = nullptr;
  QCheckBox* PerspectiveCheckBox = nullptr;
  QCheckBox *CheckBox7 = nullptr, *CheckBox2 = nullptr, *HeightLineCheckBox = nullptr;
  TEditReal* HeightLine = nullptr;
  QSlider* ScaleSyContour = nullptr;
  QPushButton* OrthoButton = nullptr;
  // Pages "Sums", "Masks", "Legends".
  QTabWidget* InfoPages = nullptr;
  TEditReal *moniteur = nullptr, *sommetotal = nullptr, *somme = nullptr;
  QComboBox* TypeMaskCombo = nullptr;
  QCheckBox* CheckBoxMasks = nullptr;
  TEditReal *ParamBox1 = nullptr, *ParamBox2 = nullptr, *paramBox3 = nullptr, *ParamBox4 = nullptr,
            *ParamBox5 = nullptr, *ParamBox6 = nullptr;
  QComboBox* SymmetryBox = nullptr;
  QLineEdit* NomMaskEdit = nullptr;
  QPushButton* MaskButton = nullptr;
  TEditReal *Xcen = nullptr, *Ycen = nullptr, *BinningStepBox = nullptr, *CircularCutBox = nullptr,
            *RotationAngleBox = nullptr;
  QPushButton *CalculateCircularSumButton = nullptr, *CircularCutButton = nullptr;
  QLineEdit* IOtextBox = nullptr;
  QPushButton* LabelSetButton = nullptr;
  QComboBox* SetAsCombo = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  // Menu entries of the commands shared with the Graph2D window.
  std::vector<QAction*> SharedCommandEntries;
  QAction* ExtractSelectionEntry = nullptr;

  // The file dialogs' settings.
  TContourFileDialog OpenDialog1, SaveDialog1;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  // The two-dimensional commands shared with the image window, bound to this
  // window's chooser, cursors, mask page and dialogs.
  void BindSharedCommands();
  std::unique_ptr<graph2d::ITwoDimHost> twoDimHost_;
  // Runs a handler; an error is shown once in the standard error box.
  void Guarded(const std::function<void()>& handler);
  spectre* ShownSpectrum() const;
  std::string LogbookFolder() const;
  bool RunOpenDialog(TContourFileDialog& d, std::string& file, const std::string& caption);
  // Reads into a spectrum named after the file (the stored one, or a new
  // nx x ny one) and stores it only when the read succeeds; then shows it.
  void ReadMenu(const std::string& caption);
  void ReadPreallocated(const std::string& file, int nx, int ny,
                        const std::function<bool(spectre&, const std::string&)>& reader);
  void ShowLoaded(const std::string& name);
  // Erases this window's cross-hair of cursor 1 or 2 when it is drawn.
  void ToggleCursor(int cursor);
  // Erases both cross-hairs and sets the cursor positions to NoCursor.
  void EraseCursors();

  std::unique_ptr<Ui::TGraph2D3DForm> ui_;
  QObject* activationSource_ = nullptr;
  TPlotMapping mapping_;
  // The cross-hairs drawn on this window's picture (NoCursor when none).
  QPoint drawn_[2] = {QPoint(NoCursor, NoCursor), QPoint(NoCursor, NoCursor)};
  TContourSettings zoom_;  // holds only the zoom window of the mouse tool
  TContourMouseTool tool_;
  // Xpos1, Ypos1, Xpos2, Ypos2.
  TCursorCoordinate* coordinates_[4] = {};
};

extern TGraph2D3DForm* Graph2D3DForm;
