// The commands that the two-dimensional windows (the image window and the
// contour window) share on the spectrum they show: masks, rotation, circular
// sum and cut, deletion, the entries of the arithmetic dialogs, the writers
// and the image-plate entries. A window takes part by implementing
// ITwoDimHost; the commands read its controls through it and write into the
// stores. Messages go through the message service, file dialogs through the
// dialog service. A window's handlers call the commands below with itself as
// host (Tgraph2DForm shows how); its RestoreDialog can forward to
// RestoreTwoDimDialog of graphs/TwoDimDialogs.h.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/Services.h"
#include "spectra/Spectrum.h"

namespace graph2d {

// The settings one of a window's file dialogs keeps between uses. An empty
// InitialDir before the first use means the experiment folder.
struct TFileDialogState {
  std::string InitialDir;
  std::string DefaultExt;  // "*.2D", "bmp", ...: added to a name without extension
  std::string Filter;      // "*.2D|*.2D" style
  std::string FileName;
};

// The values of a window's "Masks" page.
struct TMaskPanel {
  std::string Type = "rectangle";  // text of TypeMaskCombo
  bool UseCursors = true;          // "use graphical cursors"
  std::array<double, 6> P{};       // ParamBox1 .. ParamBox6 (P5, P6 unused)
  int Symmetry = 0;                // 0 "none", 1 "2", 2 "4"
  std::string Name = "Masque1";    // NomMaskEdit
};

// The two cursors' data coordinates (Xpos1, Ypos1, Xpos2, Ypos2).
struct TCursorCorners {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// The child windows the commands restore from their minimised state.
enum class TTwoDimDialog { ScalarArithmetic, SpectraArithmetic, NuvOptions };

// What a two-dimensional window supplies to the shared commands.
class ITwoDimHost {
 public:
  virtual ~ITwoDimHost() = default;
  // The text of the chooser ChoixSpectre (S is the Spectres2D spectrum of
  // that name) and its update without running the change handler.
  virtual std::string ChooserText() const = 0;
  virtual void SetChooserText(const std::string& text) = 0;
  // Removes the chooser's selected list entry (nothing when none is).
  virtual void RemoveChooserSelection() = 0;
  // The window's chooser refresh and its chooser-change handler.
  virtual void RefreshChooser() = 0;
  virtual void ChooserChanged() = 0;
  virtual TCursorCorners CursorCorners() const = 0;
  virtual TMaskPanel MaskPanel() const = 0;
  // Enables or disables the mask parameter boxes ParamBox1 .. ParamBox6.
  virtual void EnableMaskParams(bool enabled) = 0;
  // Xcen, Ycen, BinningStepBox, CircularCutBox (degrees for the rotation).
  virtual double CentreX() const = 0;
  virtual double CentreY() const = 0;
  virtual double BinningStep() const = 0;
  virtual double CircularCutRadius() const = 0;
  virtual double RotationAngle() const = 0;
  // The experiment folder (the logbook window's folder box).
  virtual std::string ExperimentFolder() const = 0;
  // The window's own open and save dialogs.
  virtual TFileDialogState& OpenDialogState() = 0;
  virtual TFileDialogState& SaveDialogState() = 0;
  // WM_REDRAWALLGRAPHS to the frame.
  virtual void RedrawAllGraphs() = 0;
  // Restores a dialog; for the arithmetic dialogs its operation text := op.
  virtual void RestoreDialog(TTwoDimDialog which, const std::string& op) = 0;
};

// Runs a file dialog with the given caption through the dialog service with
// the state's settings; on confirmation stores the folder and name in the
// state and returns true. A save dialog adds the default extension to a name
// without one, none when DefaultExt is empty, and asks before it takes an
// existing file as `question` says.
bool RunOpenDialog(ITwoDimHost& host, TFileDialogState& d, std::string& file,
                   const std::string& caption);
bool RunSaveDialog(ITwoDimHost& host, TFileDialogState& d, std::string& file,
                   const std::string& caption, ReplaceQuestion question = ReplaceQuestion::Ask);

// The name an earlier entry left in a window's save dialog, as proposed to an
// entry whose default extension is `ownDefaultExt` ("*.txt", "bmp", "" for
// none): a name that ends with the extension of another of the windows' save
// entries (".2D", ".dat", ".txt", ".bmp", ".spe", ...) gets the entry's own
// instead, or none; any other name is kept. So Enter never writes one kind of
// data under another kind's extension.
std::string CarriedSaveName(const std::string& name, const std::string& ownDefaultExt);
// The state's name made the proposal of an entry that does not set one itself.
void ProposeCarriedSaveName(TFileDialogState& d);

// The filter of a dialog that offers every file ("Tout (*.*)|*.*"): the
// desktop dialog then adds no extension of its own.
inline constexpr const char* kAnyFileFilter = "Tout (*.*)|*.*";

// The spectrum S the window shows, or nullptr.
spectre* HostSpectrum(const ITwoDimHost& host);

// Stores the free-standing mask under its own name and combines it with an
// earlier mask named N (the N + "_Z" rule): the earlier mask is renamed
// N + "_Z" and multiplied into the new one when the new one is named N.
void StoreMask(spectlist& store, const std::string& N, const spectre& mask);

// "Set Mask" with the window's mask panel and cursors.
void SetMaskCommand(ITwoDimHost& host);
// "use graphical cursors": checked disables the parameter boxes, unchecked
// enables them.
void MaskCursorsCommand(ITwoDimHost& host);

// The rotated copy of s by `degrees` about the centre of its corner box,
// named `name`, on a grid of whole-number bounds. Throws ESpectrumError for a
// spectrum with Nx or Ny below 2, an axis without extent, or a result too
// large to hold.
std::unique_ptr<spectre> RotateSpectrum(const spectre& s, const std::string& name, double degrees);
// "Rotation": chooser text + "_r" in Spectres2D.
void RotationCommand(ITwoDimHost& host);

// "Calculate Circular Sum" ("SC") and "Circular cut" ("CC") into Spectres1D,
// then every graph window redraws.
void CircularSumCommand(ITwoDimHost& host);
void CircularCutCommand(ITwoDimHost& host);

// "Delete2D": frees S, removes the chooser entry, shows the spectrum of the
// highest occupied slot 1..100 (an empty chooser when there is none).
void Delete2DCommand(ITwoDimHost& host);

// The Scalar and Between-spectra menu entries: op is "+", "-", "*" or "/".
void ArithmeticEntry(ITwoDimHost& host, bool scalar, const std::string& op);

// The writers.
void Save2DCommand(ITwoDimHost& host);
void SaveKevoCommand(ITwoDimHost& host);
void SaveNexusCommand(ITwoDimHost& host);
void SaveAsciiCommand(ITwoDimHost& host);
void SaveBinary32Command(ITwoDimHost& host);
// The headerless file of little-endian signed 32-bit records, point (i, j)
// of the first plane at record i Ny + j, each the value rounded halves to
// even (its low 32 bits; NaN, infinities and |v| >= 2^63 give 0). Throws
// ESpectrumError when the file cannot be written.
void WriteSigned32File(const spectre& s, const std::string& file);
// The 32-bit record of one value.
std::int32_t Signed32Record(double v);

// "Read HADAS PSD image" and the image-plate options entry.
void ReadHadasCommand(ITwoDimHost& host);
void NuvOptionsCommand(ITwoDimHost& host);

// The two arithmetic dialogs' "Calculate": A op B into C over Spectres2D,
// and A op x into B. Any other op text does nothing. False when nothing was
// computed.
bool SpectraOperation(spectlist& store, const std::string& A, const std::string& op,
                      const std::string& B, const std::string& C);
bool ScalarOperation(spectlist& store, const std::string& A, const std::string& op, double x,
                     const std::string& B);

}  // namespace graph2d
