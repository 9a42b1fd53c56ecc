/*
 * Implements the commands that the two-dimensional windows share, each working through an
 * ITwoDimHost. Most commands first look up the shown spectrum with HostSpectrum (the Spectres2D
 * entry named by the chooser text) and return quietly when there is none. The save entries follow
 * one order: fill in the host's save-dialog state, run RunSaveDialog (which prepends the folder,
 * adds the default extension and writes the chosen folder and name back), then call the writer.
 * Masks and rotation build new spectra from the shown one and put them into the store; mask
 * combination goes through StoreMask's "_Z" rule. The arithmetic entries pick a store function by
 * the operator text.
 */
#include "graphs/core/TwoDimCommands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/Services.h"
#include "spectra/AsciiTables.h"
#include "spectra/DetectorImages.h"
#include "spectra/MapImporters.h"
#include "spectra/SpectrumArithmetic.h"
#include "spectra/SpectrumCuts.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumFiles.h"
#include "spectra/nexus/NexusFiles.h"

namespace fs = std::filesystem;

namespace graph2d {

namespace {

// The largest result grid the rotation builds.
constexpr double kMaxRotatedPoints = 1.0e8;

// The extension a DefaultExt names ("*.2D" gives ".2D").
std::string ExtensionOf(const std::string& defaultExt) {
  // Example: "*.2D|*.2D" is cut at the bar to "*.2D", loses its leading '*' and '.' to become
  // "2D", and gives ".2D". "bmp" gives ".bmp", and "*.*" is stripped to nothing and gives "".
  std::string e = defaultExt;
  const std::size_t bar = e.find('|');
  if (bar != std::string::npos) e.resize(bar);
  while (!e.empty() && (e.front() == '*' || e.front() == '.')) e.erase(e.begin());
  // An empty result means no extension is added; this also covers a pattern that still holds a
  // wildcard, such as "*.d*".
  return e.empty() || e.find('*') != std::string::npos ? std::string() : "." + e;
}

bool SameExtension(const std::string& a, const std::string& b) {
  // Differing lengths are unequal; otherwise the characters are compared after tolower, so ".2d"
  // matches ".2D".
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The extensions of the files the save entries of the two-dimensional
// windows write, compared without regard to case.
bool IsSaveEntryExtension(const std::string& ext) {
  // The set of extensions that CarriedSaveName treats as belonging to another save entry.
  static const char* const kExtensions[] = {".2D",  ".3D",  ".dat", ".nxs", ".txt",
                                            ".bmp", ".hdf", ".spe", ".raw"};
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&ext](const char* known) { return SameExtension(known, ext); });
}

bool RunDialog(ITwoDimHost& host, TFileDialogState& d, std::string& file, bool save,
               const std::string& caption, ReplaceQuestion question = ReplaceQuestion::Ask) {
  // An empty InitialDir means the experiment folder, so the dialog opens there on its first use.
  const std::string folder = d.InitialDir.empty() ? host.ExperimentFolder() : d.InitialDir;
  file = d.FileName;
  // A wildcard pattern left over as a name is dropped, so the dialog starts in the folder with no
  // name filled in.
  if (file.find('*') != std::string::npos) file.clear();
  if (!folder.empty()) file = file.empty() ? folder : (fs::path(folder) / file).string();
  const bool ok = save ? Dialogs().SaveFile(caption, d.Filter, file, question)
                       : Dialogs().OpenFile(caption, d.Filter, file);
  // Both a cancelled dialog and a confirmed empty name count as no choice, and the state is left
  // unchanged.
  if (!ok || file.empty()) return false;
  fs::path p(file);
  // The extension is added only for saves and only when the typed name has none; a name that
  // already ends in ".txt" keeps it even in a ".2D" dialog.
  if (save && !p.has_extension()) {
    const std::string ext = ExtensionOf(d.DefaultExt);
    if (!ext.empty()) {
      file += ext;
      p = fs::path(file);
    }
  }
  // The state is taken from the final path, so the next use of this dialog starts in the folder
  // just chosen.
  d.InitialDir = p.parent_path().string();
  d.FileName = p.filename().string();
  return true;
}

// The masks of one name: a "sector" step combines N + "a" .. N + "d".
void FinishSectors(spectlist& store, const std::string& N) {
  // Sums a+b into e, then c+d into f, then e+f into N, so N ends up as the union of the four
  // quadrant sectors; the six partial spectra are then deleted.
  AddSpectra(store, N + "a", N + "b", N + "e");
  AddSpectra(store, N + "c", N + "d", N + "f");
  AddSpectra(store, N + "e", N + "f", N);
  for (const char* suffix : {"a", "b", "c", "d", "e", "f"}) DeleteSpectrum(store, N + suffix);
}

}  // namespace

std::string CarriedSaveName(const std::string& name, const std::string& ownDefaultExt) {
  // Names containing a wildcard are kept unchanged. Examples: with own "*.txt", "run1.2D" becomes
  // "run1.txt"; with own "", it becomes "run1"; with own "*.dat", "run1.DAT" stays "run1.DAT";
  // "notes.log" is kept because ".log" is not in the list.
  if (name.empty() || name.find('*') != std::string::npos) return name;
  const fs::path p(name);
  const std::string ext = p.extension().string();
  if (ext.empty() || !IsSaveEntryExtension(ext)) return name;
  const std::string own = ExtensionOf(ownDefaultExt);
  if (SameExtension(own, ext)) return name;  // the entry's own, as typed
  return name.substr(0, name.size() - ext.size()) + own;
}

void ProposeCarriedSaveName(TFileDialogState& d) {
  d.FileName = CarriedSaveName(d.FileName, d.DefaultExt);
}

bool RunOpenDialog(ITwoDimHost& host, TFileDialogState& d, std::string& file,
                   const std::string& caption) {
  return RunDialog(host, d, file, false, caption);
}

bool RunSaveDialog(ITwoDimHost& host, TFileDialogState& d, std::string& file,
                   const std::string& caption, ReplaceQuestion question) {
  return RunDialog(host, d, file, true, caption, question);
}

spectre* HostSpectrum(const ITwoDimHost& host) {
  return GetSpectrum(Spectres2D, host.ChooserText());
}

void StoreMask(spectlist& store, const std::string& N, const spectre& mask) {
  // Order matters: the old "_Z" is deleted first, so renaming the current N to N + "_Z" cannot
  // create a duplicate name.
  const int idx = FindSpectrumByName(store, N);
  DeleteSpectrum(store, N + "_Z");
  if (idx != -1) {
    if (spectre* old = store.Slot(idx)) old->Name = N + "_Z";
  }
  StoreSpectrumCopy(store, mask);
  // The product is written back into N, so an earlier mask named N restricts the new one to their
  // overlap.
  if (FindSpectrumByName(store, N + "_Z") != -1) MultiplySpectra(store, N + "_Z", N, N);
}

void SetMaskCommand(ITwoDimHost& host) {
  const spectre* shown = HostSpectrum(host);
  if (shown == nullptr) return;
  // The masks are made from a copy: a mask named like the shown spectrum
  // renames and may delete it on the way.
  const spectre S = *shown;
  const TMaskPanel m = host.MaskPanel();
  const std::string& N = m.Name;
  spectlist& store = Spectres2D;
  const auto store_mask = [&](const std::unique_ptr<spectre>& mask) { StoreMask(store, N, *mask); };
  // With cursors, the two cursor points are the corners of a rectangle or the two points passed to
  // the disc makers; the ring and sector types make nothing in this mode.
  if (m.UseCursors) {
    const TCursorCorners c = host.CursorCorners();
    if (m.Type == "rectangle")
      store_mask(MakeRectangleMask(S, N, c.X1, c.Y1, c.X2, c.Y2));
    else if (m.Type == "rectangle (slit)")
      store_mask(MakeRectangleHoleMask(S, N, c.X1, c.Y1, c.X2, c.Y2));
    else if (m.Type == "circle")
      store_mask(MakeDiscMask(S, N, c.X1, c.Y1, c.X2, c.Y2));
    else if (m.Type == "circle (hole)")
      store_mask(MakeDiscHoleMask(S, N, c.X1, c.Y1, c.X2, c.Y2));
    return;
  }
  const auto& P = m.P;
  if (m.Type == "rectangle") {
    store_mask(MakeRectangleMask(S, N, P[0], P[1], P[2], P[3]));
  } else if (m.Type == "rectangle (slit)") {
    store_mask(MakeRectangleHoleMask(S, N, P[0], P[1], P[2], P[3]));
  } else if (m.Type == "circle") {
    // A circle is given by its centre (P0, P1) and a rim point one radius P2 to the right,
    // matching the two-point form the cursors supply.
    store_mask(MakeDiscMask(S, N, P[0], P[1], P[0] + P[2], P[1]));
  } else if (m.Type == "circle (hole)") {
    store_mask(MakeDiscHoleMask(S, N, P[0], P[1], P[0] + P[2], P[1]));
  } else if (m.Type == "ring") {
    // Ring: the disc with a hole of radius P2 is stored first, and the disc of radius P3 is then
    // multiplied with it by the "_Z" rule, leaving the band between the two radii. The "_Z" helper
    // is deleted afterwards.
    store_mask(MakeDiscHoleMask(S, N, P[0], P[1], P[0] + P[2], P[1]));
    store_mask(MakeDiscMask(S, N, P[0], P[1], P[0] + P[3], P[1]));
    DeleteSpectrum(store, N + "_Z");
  } else if (m.Type == "sector") {
    if (m.Symmetry == 0) {
      store_mask(MakeSectorMask(S, N, P[0], P[1], P[2], P[3]));
    } else if (m.Symmetry == 1) {
      // Two-fold symmetry adds the sector rotated by 180 degrees.
      store_mask(MakeSectorMask(S, N + "a", P[0], P[1], P[2], P[3]));
      store_mask(MakeSectorMask(S, N + "b", P[0], P[1], P[2] + 180, P[3]));
      AddSpectra(store, N + "a", N + "b", N);
      DeleteSpectrum(store, N + "a");
      DeleteSpectrum(store, N + "b");
    } else {
      // Four-fold symmetry makes sectors at P2, P2+90, P2+180 and P2+270, which FinishSectors then
      // sums into N.
      const char* suffix[] = {"a", "b", "c", "d"};
      for (int q = 0; q < 4; ++q)
        store_mask(MakeSectorMask(S, N + suffix[q], P[0], P[1], P[2] + 90.0 * q, P[3]));
    }
    FinishSectors(store, N);
  }
}

// A checked "use cursors" box disables the parameter boxes, and unchecking it enables them.
void MaskCursorsCommand(ITwoDimHost& host) { host.EnableMaskParams(!host.MaskPanel().UseCursors); }

std::unique_ptr<spectre> RotateSpectrum(const spectre& s, const std::string& name, double degrees) {
  const int Nx = s.Nx, Ny = s.Ny;
  // Checking that the last point exists keeps the corner read below inside the allocated points.
  if (Nx < 2 || Ny < 2 || !s.Points.contains(Nx - 1, Ny - 1, 0))
    throw ESpectrumError("The rotation needs a spectrum of at least 2 x 2 points");
  const double a = degrees * M_PI / 180.0;
  const TSpectrumPoint& p0 = s.Points(0, 0, 0);
  const TSpectrumPoint& p1 = s.Points(Nx - 1, Ny - 1, 0);
  // The corner box comes from the first and last points, so axes running downwards are handled by
  // min and max.
  const double xlo = std::min(p0.X, p1.X), xhi = std::max(p0.X, p1.X);
  const double ylo = std::min(p0.Y, p1.Y), yhi = std::max(p0.Y, p1.Y);
  const double xc = (xhi + xlo) / 2, yc = (yhi + ylo) / 2;
  const double ca = std::cos(a), sa = std::sin(a);
  double bx1 = HUGE_VAL, bx2 = -HUGE_VAL, by1 = HUGE_VAL, by2 = -HUGE_VAL;
  const double corners[4][2] = {{xlo, ylo}, {xhi, ylo}, {xhi, yhi}, {xlo, yhi}};
  for (const auto& c : corners) {
    // Rotating the four corners about the centre gives the bounding box of the result. Example:
    // for 0..10 by 0..10 at 45 degrees, the corners land at 5 ± 7.07, so the bounds round to -2
    // and 12.
    const double x = xc + ca * (c[0] - xc) - sa * (c[1] - yc);
    const double y = yc + sa * (c[0] - xc) + ca * (c[1] - yc);
    bx1 = std::min(bx1, x);
    bx2 = std::max(bx2, x);
    by1 = std::min(by1, y);
    by2 = std::max(by2, y);
  }
  const double BX1 = std::nearbyint(bx1), BX2 = std::nearbyint(bx2);
  const double BY1 = std::nearbyint(by1), BY2 = std::nearbyint(by2);
  const double dx = (xhi - xlo) / (Nx - 1), dy = (yhi - ylo) / (Ny - 1);
  if (!(dx > 0) || !(dy > 0) || !std::isfinite(dx) || !std::isfinite(dy))
    throw ESpectrumError("The rotation needs axes that change from the first to the last point");
  // The result keeps the source steps. In the example with dx = 1, the axis has (12 - (-2)) / 1 +
  // 1 = 15 points. The size is tested as a double before the int casts, so a huge count cannot
  // overflow.
  const double nd = std::nearbyint((BX2 - BX1) / dx + 1), md = std::nearbyint((BY2 - BY1) / dy + 1);
  if (!(nd >= 1) || !(md >= 1) || nd * md > kMaxRotatedPoints)
    throw ESpectrumError("The rotated spectrum would be too large");
  const int n = static_cast<int>(nd), m = static_cast<int>(md);
  auto r = std::make_unique<spectre>();
  r->Name = name;
  r->Allocate(n, m, 1);
  ResetSpectrumPoints(*r);
  r->MonitorCount = 1.0;
  r->TypeX = s.TypeX;
  r->TypeY = s.TypeY;
  // The back-rotation uses the whole-number centre of the rounded box, which can lie up to half a
  // unit from (xc, yc).
  const double xc2 = std::nearbyint((BX2 + BX1) / 2), yc2 = std::nearbyint((BY2 + BY1) / 2);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) {
      const double x = BX1 + dx * i, y = BY1 + dy * j;
      TSpectrumPoint& q = r->Points(i, j, 0);
      q.X = x;
      q.Y = y;
      // This is the inverse rotation (angle -a), taking each result point back into source
      // coordinates; points that land outside the source box get 0.
      const double xs = xc2 + ca * (x - xc2) + sa * (y - yc2);
      const double ys = yc2 - sa * (x - xc2) + ca * (y - yc2);
      q.Value = (xlo <= xs && xs <= xhi && ylo <= ys && ys <= yhi)
                    ? InterpolateSpectrum2D(s, xs, ys)
                    : 0.0;
    }
  return r;
}

void RotationCommand(ITwoDimHost& host) {
  const spectre* S = HostSpectrum(host);
  if (S == nullptr) return;
  auto r = RotateSpectrum(*S, host.ChooserText() + "_r", host.RotationAngle());
  // A negative slot from StoreNewSpectrum means the store had no free slot.
  if (StoreNewSpectrum(Spectres2D, std::move(*r)) < 0)
    throw ESpectrumError("The store of 2D spectra is full");
}

namespace {
// The spectrum is moved into Spectres1D, which is the store shared by the circular sum and the
// circular cut.
void StoreOneDim(std::unique_ptr<spectre> r) {
  if (StoreNewSpectrum(Spectres1D, std::move(*r)) < 0)
    throw ESpectrumError("The store of 1D spectra is full");
}
}  // namespace

void CircularSumCommand(ITwoDimHost& host) {
  const spectre* S = HostSpectrum(host);
  if (S == nullptr) return;
  StoreOneDim(CircularSum(*S, "SC", host.CentreX(), host.CentreY(), host.BinningStep()));
  host.RedrawAllGraphs();
}

void CircularCutCommand(ITwoDimHost& host) {
  const spectre* S = HostSpectrum(host);
  if (S == nullptr) return;
  StoreOneDim(CircularCut(*S, "CC", host.CentreX(), host.CentreY(), host.CircularCutRadius()));
  host.RedrawAllGraphs();
}

void Delete2DCommand(ITwoDimHost& host) {
  const int idx = FindSpectrumByName(Spectres2D, host.ChooserText());
  // Only a match in slot 1 or above is freed; a name that is not found (-1) frees nothing.
  if (idx > 0) FreeSpectrumSlot(Spectres2D, idx);
  host.RemoveChooserSelection();
  std::string next;
  // The scan runs from slot 100 down to slot 1 and takes the first occupied one, so the chooser
  // shows the highest remaining spectrum, or an empty text when none is left.
  for (int n = 100; n >= 1; --n)
    if (const spectre* s = Spectres2D.Slot(n)) {
      next = s->Name;
      break;
    }
  host.SetChooserText(next);
  host.ChooserChanged();
}

void ArithmeticEntry(ITwoDimHost& host, bool scalar, const std::string& op) {
  host.RestoreDialog(scalar ? TTwoDimDialog::ScalarArithmetic : TTwoDimDialog::SpectraArithmetic,
                     op);
}

void Save2DCommand(ITwoDimHost& host) {
  const spectre* S = HostSpectrum(host);
  if (S == nullptr) return;
  TFileDialogState& d = host.SaveDialogState();
  d.DefaultExt = "*.2D";
  d.Filter = "*.2D|*.2D";
  d.FileName = host.ChooserText();
  std::string file;
  if (RunSaveDialog(host, d, file, "Save .2D")) SaveSpectrumBinary(*S, file);
}

void SaveKevoCommand(ITwoDimHost& host) {
  const spectre* S = HostSpectrum(host);
  if (S == nullptr) return;
  TFileDialogState& d = host.SaveDialogState();
  d.InitialDir = host.ExperimentFolder();
  d.DefaultExt = "*.dat";
  d.Filter = "*.dat|*.dat";
  // The KEVO entry keeps the name left by an earlier entry but swaps a foreign save extension for
  // ".dat".
  ProposeCarriedSaveName(d);
  std::string file;
  if (RunSaveDialog(host, d, file, "Save .dat (KEVO)")) SaveDetectorImage128(*S, file);
}

void SaveNexusCommand(ITwoDimHost& host) {
  const spectre* S = HostSpectrum(host);
  if (S == nullptr) return;
  TFileDialogState& d = host.SaveDialogState();
  d.InitialDir = host.ExperimentFolder();
  d.DefaultExt = "*.nxs";
  d.Filter = "*.nxs|*.nxs";
  d.FileName = host.ChooserText();
  std::string file;
  // The save never replaces a file, so the dialog does not offer to.
  if (!RunSaveDialog(host, d, file, "Save .nxs (NeXuS)", ReplaceQuestion::DontAsk)) return;
  // The error_code form of exists does not throw; when the check fails it returns false and the
  // save goes ahead.
  std::error_code ec;
  if (fs::exists(file, ec)) {
    Messages().Show(MsgKind::Warning, "The file already exists");
    return;
  }
  SaveSpectrumNeXus(*S, file);  // a refusal shows its own message
}

void SaveAsciiCommand(ITwoDimHost& host) {
  spectre* S = HostSpectrum(host);
  if (S == nullptr) return;
  TFileDialogState& d = host.SaveDialogState();
  d.InitialDir = host.ExperimentFolder();
  d.DefaultExt = "*.txt";
  d.Filter = "*.txt|*.txt";
  ProposeCarriedSaveName(d);
  // The comment is set before the dialog runs, so it changes even when the dialog is cancelled.
  S->Comment = host.ChooserText();
  std::string file;
  if (RunSaveDialog(host, d, file, "Save to ASCII")) SaveSpectrumAscii2D(*S, file);
}

std::int32_t Signed32Record(double v) {
  // nearbyint follows the current rounding mode, which by default rounds halves to even: 2.5 gives
  // 2 and 3.5 gives 4.
  const double r = std::nearbyint(v);
  // 2^63: the first value no signed 64-bit integer holds.
  constexpr double kLimit = 9223372036854775808.0;
  // The range test keeps the int64 cast defined; anything outside it, and any non-finite value,
  // gives 0.
  if (!std::isfinite(r) || r >= kLimit || r < -kLimit) return 0;
  const auto whole = static_cast<std::int64_t>(r);
  // Going through the unsigned types keeps the low 32 bits by modular conversion. Example:
  // 4294967297 gives 1, and -1 keeps all its bits set and reads back as -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
}

void WriteSigned32File(const spectre& s, const std::string& file) {
  // Taking the smaller of the declared size and the allocated size keeps every read inside the
  // stored points.
  const int nx = std::min(s.Nx, s.Points.nx()), ny = std::min(s.Ny, s.Points.ny());
  std::string bytes;
  if (nx > 0 && ny > 0 && s.Points.nz() > 0) {
    bytes.reserve(static_cast<std::size_t>(nx) * ny * 4);
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        const auto u = static_cast<std::uint32_t>(Signed32Record(s.Points(i, j, 0).Value));
        // The bytes are emitted low first by shifting, so the file is little-endian on any host.
        // The loop order puts point (i, j) at record i·ny + j.
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((u >> (8 * b)) & 0xFF));
      }
  }
  // The file is created or truncated even when there is nothing to write; a failed open or write
  // then raises the error.
  std::ofstream out(fs::path(file), std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw ESpectrumError("Cannot write the file " + file);
}

void SaveBinary32Command(ITwoDimHost& host) {
  // S is looked up before the file is made, so a missing spectrum never
  // empties an existing file.
  const spectre* S = HostSpectrum(host);
  if (S == nullptr) return;
  // The file is written under the name as typed: no extension is added.
  TFileDialogState& d = host.SaveDialogState();
  d.DefaultExt.clear();
  d.Filter = kAnyFileFilter;
  ProposeCarriedSaveName(d);
  std::string file;
  if (RunSaveDialog(host, d, file, "Save to binary (signed 32 bits)")) WriteSigned32File(*S, file);
}

void ReadHadasCommand(ITwoDimHost& host) {
  std::string file;
  // The destructor refreshes the chooser however the command ends, whether the dialog is
  // cancelled, the read succeeds or the reader throws.
  struct Refresh {
    ITwoDimHost& h;
    ~Refresh() { h.RefreshChooser(); }
  } refresh{host};
  TFileDialogState& d = host.OpenDialogState();
  d.DefaultExt.clear();
  d.Filter = "HADAS PSD image (*.*)|*.*";
  if (RunOpenDialog(host, d, file, "Read HADAS PSD image")) ReadHadasPsdImage(file);
}

void NuvOptionsCommand(ITwoDimHost& host) { host.RestoreDialog(TTwoDimDialog::NuvOptions, ""); }

bool SpectraOperation(spectlist& store, const std::string& A, const std::string& op,
                      const std::string& B, const std::string& C) {
  // Each branch hands its result back as given; an unknown operator computes nothing and returns
  // false.
  if (op == "+") return AddSpectra(store, A, B, C);
  if (op == "-") return SubtractSpectra(store, A, B, C);
  if (op == "*") return MultiplySpectra(store, A, B, C);
  if (op == "/") return DivideSpectra(store, A, B, C);
  return false;
}

bool ScalarOperation(spectlist& store, const std::string& A, const std::string& op, double x,
                     const std::string& B) {
  if (op == "+") return AddScalarToSpectrum(store, A, B, x);
  if (op == "-") return SubtractScalarFromSpectrum(store, A, B, x);
  if (op == "*") return MultiplySpectrumByScalar(store, A, B, x);
  if (op == "/") return DivideSpectrumByScalar(store, A, B, x);
  return false;
}

}  // namespace graph2d
