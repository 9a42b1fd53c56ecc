/*
 * Implements the image window's commands over the spectrum stores Spectres2D and Spectres3D: mask
 * labels chosen by type text, division by a monitor count, summing a 3D spectrum along one axis
 * into a 2D one, slice bounds, the file-type caption cycle and reading files into named spectra.
 * The readers share one pattern. A spectrum of the name is reused; otherwise a full store is
 * refused, a fresh grid is allocated and reset, and the load goes into it. That grid is stored
 * only after the load succeeds, and a refusal at that point throws.
 */
#include "graphs/core/Graph2DCommands.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "spectra/DetectorImages.h"
#include "spectra/FileHelpers.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumFiles.h"

namespace fs = std::filesystem;

namespace graph2d {

bool MaskParamLabels(const std::string& type, std::array<std::string, 6>& labels) {
  if (type == "rectangle" || type == "rectangle (slit)")
    labels = {"Xmin", "Ymin", "Xmax", "Ymax", "", ""};
  else if (type == "circle" || type == "circle (hole)")
    labels = {"Xcenter", "Ycenter", "Radius", "", "", ""};
  else if (type == "ring")
    labels = {"Xcenter", "Ycenter", "Rmin", "Rmax", "", ""};
  else if (type == "sector")
    labels = {"Xcenter", "Ycenter", "Ang. pos. (°)", "Opening (°)", "", ""};
  else if (type == "ringed-sector")
    labels = {"Xcenter", "Ycenter", "Amin", "Amax", "Rmin", "Rmax"};
  else
    return false;
  return true;
}

std::string DivideByMonitor(spectre& s, double m) {
  if (m == 0.0 || !std::isfinite(m))
    return "The monitor count is 0 or not a number: the spectrum " + s.Name + " is left as it was";
  // Every point of the raw grid is divided in place; e.g. a Value of 500 with m = 250 becomes 2.
  for (TSpectrumPoint& p : s.Points.raw()) p.Value /= m;
  s.MonitorCount = 1.0;
  return {};
}

namespace {
double Coord(const TSpectrumPoint& p, int axis) { return axis == 0 ? p.X : axis == 1 ? p.Y : p.Z; }
}  // namespace

bool Project3D(spectlist& store2D, const std::string& D, const spectre& T, const TProjection& p) {
  // D must already exist, even though the projection below builds a new spectrum under the same
  // name.
  if (FindSpectrumByName(store2D, D) < 1) return false;
  const int a = p.Abscissa, b = p.Ordinate;
  // Both axes must differ and lie in 0..2; the remaining axis is then c = 3 - a - b, e.g. a = 0, b
  // = 2 gives c = 1 (Y summed).
  if (a != b && a >= 0 && a <= 2 && b >= 0 && b <= 2) {
    // Sizes are clipped to the grid's real extents, so indexing stays within the stored points
    // even when Nx, Ny, Nz declare more.
    const int n[3] = {std::min(T.Nx, T.Points.nx()), std::min(T.Ny, T.Points.ny()),
                      std::min(T.Nz, T.Points.nz())};
    const int c = 3 - a - b;  // the summed axis
    const double lo[3] = {p.Xa, p.Ya, p.Za}, hi[3] = {p.Xb, p.Yb, p.Zb};
    spectre out;
    out.Name = D;
    out.Allocate(n[a], n[b], 1);
    ResetSpectrumPoints(out);
    int idx[3] = {0, 0, 0};
    for (int u = 0; u < n[a]; ++u)
      for (int v = 0; v < n[b]; ++v) {
        idx[a] = u;
        idx[b] = v;
        idx[c] = 0;
        TSpectrumPoint& q = out.Points(u, v, 0);
        // The output point takes its a and b coordinates from the source point at index 0 of the
        // summed axis; with n[c] = 0 they keep their reset values and Value is 0.
        if (n[c] > 0) {
          const TSpectrumPoint& first = T.Points(idx[0], idx[1], idx[2]);
          q.X = Coord(first, a);
          q.Y = Coord(first, b);
        }
        double sum = 0.0;
        for (int w = 0; w < n[c]; ++w) {
          idx[c] = w;
          const TSpectrumPoint& t = T.Points(idx[0], idx[1], idx[2]);
          const double x = Coord(t, c);
          // Points are chosen by the coordinate they store, not by index, with both bounds
          // included; e.g. with Z range 0..30 a plane at Z = 30 counts, one at 30.5 does not.
          if (x >= lo[c] && x <= hi[c]) sum += t.Value;
        }
        q.Value = sum;
      }
    if (StoreNewSpectrum(store2D, std::move(out)) < 1) return false;
  }
  // This also runs when the same axis was chosen twice, so D then keeps its points but still takes
  // T's MonitorCount.
  if (spectre* d = GetSpectrum(store2D, D)) d->MonitorCount = T.MonitorCount;
  return true;
}

bool SliceRange(const spectre& T, int slice, double& lo, double& hi) {
  const int s = slice - 1;
  if (s < 0 || s >= T.Nz || !T.Points.contains(0, 0, s)) return false;
  // The lower bound is the previous plane's Z plus 0.01, so [lo, hi] holds plane s alone when
  // planes rise in Z by more than 0.01; e.g. planes at Z 1, 2, 3 and slice 2 give 1.01..2. The
  // first slice starts at 0.
  lo = s > 0 ? T.Points(0, 0, s - 1).Z + 0.01 : 0.0;
  hi = T.Points(0, 0, s).Z;
  return true;
}

std::string NextFileType(const std::string& caption) {
  if (caption == ".2D") return ".nex";
  if (caption == ".nex") return ".nxs";
  if (caption == ".nxs") return ".dat";
  if (caption == ".dat") return ".2D";
  return caption;
}

namespace {
// The count is compared with the fixed slot total before anything is read, so a full store fails
// without opening a file.
void RefuseFullStore(const spectlist& store) {
  if (store.Count() >= spectlist::kSlots)
    throw ESpectrumError("The store of spectra is full: nothing was read");
}
}  // namespace

bool ReadIntoNamed(spectlist& store, const std::string& name, int nx, int ny, int nz,
                   const std::function<bool(spectre&)>& load) {
  // An existing spectrum is loaded as it stands; nx, ny and nz size only a new one.
  if (spectre* s = GetSpectrum(store, name)) return load(*s);
  RefuseFullStore(store);
  spectre fresh;
  fresh.Name = name;
  fresh.Allocate(nx, ny, nz);
  ResetSpectrumPoints(fresh);
  if (!load(fresh)) return false;
  // The store can still refuse after a successful load; that case throws instead of returning
  // false.
  if (StoreNewSpectrum(store, std::move(fresh)) < 1)
    throw ESpectrumError("The store of spectra is full: nothing was read");
  return true;
}

bool ReadDetectorImageNamed(const std::string& name, const std::string& file, int n) {
  const auto load = [&](spectre& s) {
    TDetectorImageHeader header;
    // The size picks the reader: 64 uses the 64-point reader and any other n the 128-point one.
    return n == 64 ? LoadDetectorImage64(s, file, header) : LoadDetectorImage128(s, file, header);
  };
  spectre* s = GetSpectrum(Spectres2D, name);
  // A spectrum of that name is reused only at exactly n x n x 1. A same-named one of another size
  // takes no new slot, so the full-store check is skipped for it.
  if (s != nullptr && s->Nx == n && s->Ny == n && s->Nz == 1) return load(*s);
  if (s == nullptr) RefuseFullStore(Spectres2D);
  spectre fresh;
  fresh.Name = name;
  fresh.Allocate(n, n, 1);
  ResetSpectrumPoints(fresh);
  if (!load(fresh)) return false;
  if (StoreNewSpectrum(Spectres2D, std::move(fresh)) < 1)
    throw ESpectrumError("The store of spectra is full: nothing was read");
  return true;
}

int OpenSpectrumFile(const std::string& path) {
  const std::string name = ExtractBaseName(path);
  const std::string ext = ExtractExtension(path);
  // The character after the dot picks the store, e.g. "run.2D" goes to Spectres2D; an extension
  // shorter than two characters or with another digit reads nothing.
  if (ext.size() < 2 || (ext[1] != '2' && ext[1] != '3')) return 0;
  spectlist& store = ext[1] == '2' ? Spectres2D : Spectres3D;
  // The lambda reports success once LoadSpectrumBinary returns; the 1 x 1 x 1 sizes apply only to
  // a new spectrum.
  ReadIntoNamed(store, name, 1, 1, 1, [&](spectre& s) {
    LoadSpectrumBinary(s, path);
    return true;
  });
  return ext[1] == '2' ? 2 : 3;
}

}  // namespace graph2d
