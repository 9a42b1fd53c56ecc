/*
 * Turns mouse positions on the image into cursor indices, copies the pointed grid points into the
 * cursor boxes, and keeps the cuts C1H, C1V, C2H, C2V, PV and PH up to date in the cuts store.
 * PlaceCursor and ReplotCursors first set the boxes through SetCursorFromPoint. They then call
 * ProjectBetweenCursors, which reads those boxes, so the boxes must be updated before it. The
 * lines drawn over the image and the diagonal are rebuilt last. ExtractSelection copies the
 * selected rectangle into a new spectrum, and TickPositions lays out axis ticks independently of
 * the cursors.
 */
#include "graphs/core/ImageCursors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "graphs/core/SelectionGrid.h"
#include "platform/NumberText.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumCuts.h"

namespace graph2d {

namespace {

// Both the declared sizes and the grid are checked, since the grid may hold fewer points than Nx
// and Ny declare.
bool HasPoint(const spectre& s, int i, int j) {
  return i >= 0 && j >= 0 && i < s.Nx && j < s.Ny && s.Points.contains(i, j, 0);
}

// X and Y of the first and last points; false when the spectrum has none.
bool Corners(const spectre& s, double& x0, double& y0, double& xl, double& yl) {
  // The ranges come from the two corners alone; Between orders each pair, so grids running
  // downward in X or Y work too.
  if (!HasPoint(s, 0, 0) || !HasPoint(s, s.Nx - 1, s.Ny - 1)) return false;
  x0 = s.Points(0, 0, 0).X;
  y0 = s.Points(0, 0, 0).Y;
  xl = s.Points(s.Nx - 1, s.Ny - 1, 0).X;
  yl = s.Points(s.Nx - 1, s.Ny - 1, 0).Y;
  return true;
}

bool Between(double v, double a, double b) { return std::min(a, b) <= v && v <= std::max(a, b); }

// Stores a cut under its fixed name with the given TypeX. A cut the spectrum
// cannot give (its row or column lies outside the grid) leaves the old one.
template <class Cut>
void StoreCut(spectlist& cuts, const std::string& typeX, Cut&& make) {
  std::unique_ptr<spectre> cut;
  try {
    cut = make();
  } catch (const ESpectrumError&) {
    return;
  }
  if (!cut) return;
  if (!StoreSpectrumCopy(cuts, *cut)) return;
  // TypeX is set on the spectrum found in the store by name after storing, so it applies to what
  // the store holds; a row cut gets the source's TypeX, a column cut its TypeY.
  if (spectre* stored = GetSpectrum(cuts, cut->Name)) stored->TypeX = typeX;
}

QPolygonF Segment(double x1, double y1, double x2, double y2) {
  QPolygonF p;
  p << QPointF(x1, y1) << QPointF(x2, y2);
  return p;
}

}  // namespace

TMapPosition ViewToMap(double x, double y, double offsetHorz, double offsetVert, double zoom,
                       double sx, double sy) {
  TMapPosition p;
  // Example: x = 250, offset 50, zoom 2 and sx 4 give u = 25.
  p.u = (x - offsetHorz) / zoom / sx;
  p.v = (y - offsetVert) / zoom / sy;
  const auto index = [](double w) {
    const double f = std::floor(w);
    // NaN and floors outside the int range give index -1, which HasPoint rejects.
    if (!(f > std::numeric_limits<int>::min() && f < std::numeric_limits<int>::max())) return -1;
    return static_cast<int>(f);
  };
  p.i = index(p.u);
  p.j = index(p.v);
  return p;
}

bool CursorsInsideData(const spectre& s, const TCursorBoxes& b) {
  double x0 = 0, y0 = 0, xl = 0, yl = 0;
  if (!Corners(s, x0, y0, xl, yl)) return false;
  return Between(b.Xpos1, x0, xl) && Between(b.Xpos2, x0, xl) && Between(b.Ypos1, y0, yl) &&
         Between(b.Ypos2, y0, yl);
}

void SetCursorFromPoint(const spectre& s, int cursor, int i, int j, TCursorBoxes& b,
                        spectlist& cuts) {
  if (!HasPoint(s, i, j)) return;
  const TSpectrumPoint& p = s.Points(i, j, 0);
  // These references pick which cursor's boxes are written; any cursor number other than 1 writes
  // cursor 2.
  double& x = cursor == 1 ? b.Xpos1 : b.Xpos2;
  double& y = cursor == 1 ? b.Ypos1 : b.Ypos2;
  double& z = cursor == 1 ? b.Zval1 : b.Zval2;
  x = p.X;
  y = p.Y;
  z = p.Value;
  const std::string h = cursor == 1 ? "C1H" : "C2H";
  const std::string v = cursor == 1 ? "C1V" : "C2V";
  // The row cut is taken at the point's Y and the column cut at its X, using the values just
  // written to the boxes.
  StoreCut(cuts, s.TypeX, [&] { return ExtractRowAtY(s, h, y); });
  StoreCut(cuts, s.TypeY, [&] { return ExtractColumnAtX(s, v, x); });
}

TCursorResult ProjectBetweenCursors(const spectre& s, const TCursorBoxes& b, spectlist& cuts) {
  TCursorResult r;
  if (!CursorsInsideData(s, b)) return r;
  // Ordering each pair lets the cursors sit in any corner order; e.g. cursors at X 5 and 2 project
  // over 2..5.
  const double x1 = std::min(b.Xpos1, b.Xpos2), x2 = std::max(b.Xpos1, b.Xpos2);
  const double y1 = std::min(b.Ypos1, b.Ypos2), y2 = std::max(b.Ypos1, b.Ypos2);
  StoreCut(cuts, s.TypeY, [&] { return ProjectOntoY(s, "PV", x1, x2); });
  StoreCut(cuts, s.TypeX, [&] { return ProjectOntoX(s, "PH", y1, y2); });
  r.Projected = true;
  r.BoxSum = SumInWindow(s, x1, y1, x2, y2);
  return r;
}

void SetDiagonal(TCursorState& st, const std::string& cutType) {
  st.DiagonalLine.clear();
  if (cutType == "DiagonaleX" || cutType == "DiagonaleY")
    st.DiagonalLine << QPointF(st.Cursor1I, st.Cursor1J) << QPointF(st.Cursor2I, st.Cursor2J);
}

TCursorResult PlaceCursor(const spectre& s, bool left, const TMapPosition& p, double sx, double sy,
                          const std::string& cutType, TCursorState& st, TCursorBoxes& b,
                          spectlist& cuts) {
  const double nx = s.Nx, ny = s.Ny;
  // The indices and LastI, LastJ move even for a click off the map; only the boxes and cuts wait
  // for a click inside.
  st.LastI = p.i;
  st.LastJ = p.j;
  if (left) {
    st.Cursor1I = p.i;
    st.Cursor1J = p.j;
    if (p.u >= 0 && p.u < nx && p.v >= 0 && p.v < ny) SetCursorFromPoint(s, 1, p.i, p.j, b, cuts);
  } else {
    st.Cursor2I = p.i;
    st.Cursor2J = p.j;
    // The strict u > 0 and v > 0 mean a click in the first pixel row or column moves cursor 2's
    // indices and lines but not its boxes.
    if (p.u > 0 && p.u < nx && p.v > 0 && p.v < ny) SetCursorFromPoint(s, 2, p.i, p.j, b, cuts);
  }
  // The projection runs after this cursor's boxes change, with the other cursor's boxes as they
  // were.
  const TCursorResult r = ProjectBetweenCursors(s, b, cuts);
  if (left) {
    // Cursor 1's lines sit half a pixel before u and v, while cursor 2's pass through u and v,
    // both in stretched pixels; e.g. v = 10 and sy = 3 put cursor 1's horizontal line at 28.5 and
    // cursor 2's at 30.
    st.Cursor1HLine = Segment(0, (p.v - 0.5) * sy, nx * sx, (p.v - 0.5) * sy);
    st.Cursor1VLine = Segment((p.u - 0.5) * sx, 0, (p.u - 0.5) * sx, ny * sy);
  } else {
    st.Cursor2HLine = Segment(0, p.v * sy, nx * sx, p.v * sy);
    st.Cursor2VLine = Segment(p.u * sx, 0, p.u * sx, ny * sy);
  }
  SetDiagonal(st, cutType);
  return r;
}

TCursorResult ReplotCursors(const spectre& s, double sx, double sy, const std::string& cutType,
                            TCursorState& st, TCursorBoxes& b, spectlist& cuts) {
  if (st.Cursor1I >= 0 && st.Cursor1I < s.Nx && st.Cursor1J >= 0 && st.Cursor1J < s.Ny)
    SetCursorFromPoint(s, 1, st.Cursor1I, st.Cursor1J, b, cuts);
  // Cursor 2 is re-read only with both indices above 0, as in placement; otherwise its boxes keep
  // their old values.
  if (st.Cursor2I > 0 && st.Cursor2I < s.Nx && st.Cursor2J > 0 && st.Cursor2J < s.Ny)
    SetCursorFromPoint(s, 2, st.Cursor2I, st.Cursor2J, b, cuts);
  const TCursorResult r = ProjectBetweenCursors(s, b, cuts);
  const double w = s.Nx * sx, h = s.Ny * sy;
  // These lines go at index times stretch with no half-pixel shift; e.g. Cursor1J = 10 and sy = 3
  // give y = 30.
  st.Cursor1HLine = Segment(0, st.Cursor1J * sy, w, st.Cursor1J * sy);
  st.Cursor1VLine = Segment(st.Cursor1I * sx, 0, st.Cursor1I * sx, h);
  st.Cursor2HLine = Segment(0, st.Cursor2J * sy, w, st.Cursor2J * sy);
  st.Cursor2VLine = Segment(st.Cursor2I * sx, 0, st.Cursor2I * sx, h);
  SetDiagonal(st, cutType);
  return r;
}

std::string ExtractSelection(spectlist& store, const std::string& name, const TCursorBoxes& b,
                             TCursorState& st) {
  const spectre* src = GetSpectrum(store, name);
  if (src == nullptr) return "No spectrum named " + name;
  if (src->Nx < 2 || src->Ny < 2)
    return "Extract selection needs at least two points along X and along Y: " + name + " has " +
           std::to_string(src->Nx) + " x " + std::to_string(src->Ny);
  double x0 = 0, y0 = 0, xl = 0, yl = 0;
  if (!Corners(*src, x0, y0, xl, yl)) return "The spectrum " + name + " holds no points";
  // Every selected point goes to its own column and row of the new grid, so
  // no step is needed and uneven or downward grids lose nothing. The new
  // spectrum is made before it is stored: it may replace the source when the
  // source's name already ends in "_e".
  spectre out =
      CopySelectedPoints(*src, name + "_e", std::min(b.Xpos1, b.Xpos2), std::min(b.Ypos1, b.Ypos2),
                         std::max(b.Xpos1, b.Xpos2), std::max(b.Ypos1, b.Ypos2));
  // An empty copy is refused before storing, so the store and the cursors stay unchanged.
  if (out.Nx < 1 || out.Ny < 1) return "No point of " + name + " lies between the cursors";
  const int G = out.Nx, H = out.Ny;
  // The name is kept here because `out` is moved into the store next.
  const std::string outName = out.Name;
  if (StoreNewSpectrum(store, std::move(out)) < 0) return "No free place for " + outName;
  // The cursors go to the new grid's corners by index; e.g. a 5 x 3 copy puts cursor 2 at (4, 2).
  st.Cursor1I = 0;
  st.Cursor1J = 0;
  st.Cursor2I = G - 1;
  st.Cursor2J = H - 1;
  return "";
}

std::vector<TTick> TickPositions(double first, double last, double step, int start, int end) {
  std::vector<TTick> ticks;
  if (!(step > 0) || !std::isfinite(step) || !(last > first) || !std::isfinite(first) ||
      !std::isfinite(last))
    return ticks;
  // pitch is pixels per step; e.g. values 0..10 every 2 over pixels 0..100 give pitch 20 and ticks
  // at 0, 20, 40, 60 and 80, while 10 itself fails the strict test.
  const double pitch = static_cast<double>(end - start) * step / (last - first);
  // Ticks closer than a pixel: only every k-th is drawn.
  long long k = 1;
  if (std::fabs(pitch) < 1) {
    if (!(std::fabs(pitch) > 0)) return ticks;
    // k is the smallest stride that puts drawn ticks at least a pixel apart; e.g. pitch 0.3 gives
    // k = 4, or 1.2 pixels.
    k = static_cast<long long>(std::ceil(1 / std::fabs(pitch)));
  }
  for (long long n = 0; first + static_cast<double>(n) * step < last; n += k) {
    TTick t;
    t.Exact = static_cast<double>(n) * pitch + start;
    t.Pixel = static_cast<int>(std::nearbyint(t.Exact));
    t.Text = numtext::General(first + static_cast<double>(n) * step, 15, 0);
    ticks.push_back(std::move(t));
    // This caps the list at 100001 ticks, whatever the range and step.
    if (ticks.size() > 100000) break;
  }
  return ticks;
}

}  // namespace graph2d
