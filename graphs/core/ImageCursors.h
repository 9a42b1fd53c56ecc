// The image window's two cursors without widgets: view positions to map
// indices, placing a cursor (its coordinate boxes, its row and column cuts,
// the projections and box sum of the rectangle between the cursors, the lines
// drawn over the image), re-evaluating both cursors from their indices,
// copying the selection onto a smaller grid, and the tick marks around the
// image.
#pragma once

#include <QLineF>
#include <QPolygonF>
#include <string>
#include <vector>

class spectre;
class spectlist;

namespace graph2d {

// A point of the image view as a map position: u, v in map pixels (before
// flooring), i, j the map indices.
struct TMapPosition {
  double u = 0, v = 0;
  int i = 0, j = 0;
};
// u = (x - offsetHorz) / zoom / sx, v = (y - offsetVert) / zoom / sy.
TMapPosition ViewToMap(double x, double y, double offsetHorz, double offsetVert, double zoom,
                       double sx, double sy);

// The cursor coordinate boxes: X, Y and Value at each cursor.
struct TCursorBoxes {
  double Xpos1 = 0, Ypos1 = 0, Zval1 = 0;
  double Xpos2 = 0, Ypos2 = 0, Zval2 = 0;
};

// The cursors' indices and the lines drawn over the image (in pixels of the
// stretched bitmap).
struct TCursorState {
  int LastI = 0, LastJ = 0;
  int Cursor1I = 0, Cursor1J = 0;
  int Cursor2I = 0, Cursor2J = 0;
  QPolygonF Cursor1HLine, Cursor1VLine, Cursor2HLine, Cursor2VLine, DiagonalLine;
};

// What a placement or re-evaluation changed besides the state and boxes.
struct TCursorResult {
  bool Projected = false;  // "PV", "PH" and the box sum were recomputed
  double BoxSum = 0;       // the new box sum when Projected
};

// True when every cursor coordinate lies within the X and Y ranges of points
// (0, 0) and (Nx - 1, Ny - 1), bounds included.
bool CursorsInsideData(const spectre& s, const TCursorBoxes& b);

// Cursor 1 or 2 on point (i, j): its boxes, and its row and column cuts
// ("C1H", "C1V" or "C2H", "C2V") stored in `cuts`.
void SetCursorFromPoint(const spectre& s, int cursor, int i, int j, TCursorBoxes& b,
                        spectlist& cuts);

// "PV" and "PH" stored in `cuts` and the box sum, when the cursors lie inside
// the data.
TCursorResult ProjectBetweenCursors(const spectre& s, const TCursorBoxes& b, spectlist& cuts);

// The diagonal through both cursors (unstretched map pixels) when the cut type
// is "DiagonaleX" or "DiagonaleY", empty otherwise.
void SetDiagonal(TCursorState& st, const std::string& cutType);

// A press of the left (cursor 1) or right (cursor 2) button at map position p
// with stretch factors sx, sy. Cursor 1 is taken for 0 <= u < Nx and
// 0 <= v < Ny, cursor 2 for 0 < u < Nx and 0 < v < Ny; outside, only its
// indices and lines move.
TCursorResult PlaceCursor(const spectre& s, bool left, const TMapPosition& p, double sx, double sy,
                          const std::string& cutType, TCursorState& st, TCursorBoxes& b,
                          spectlist& cuts);

// Both cursors again from their stored indices (after a spectrum is shown or
// the stretch changes); cursor 2 is skipped while an index is 0.
TCursorResult ReplotCursors(const spectre& s, double sx, double sy, const std::string& cutType,
                            TCursorState& st, TCursorBoxes& b, spectlist& cuts);

// Copies the points inside the cursors' rectangle of the spectrum `name` of
// `store` into a new spectrum name + "_e", each at its own column and row
// (CopySelectedPoints), and moves the cursors to its corners. Returns "" when
// done, otherwise why nothing was made (nothing changes then): a map without
// two points along X and Y, or no point between the cursors.
std::string ExtractSelection(spectlist& store, const std::string& name, const TCursorBoxes& b,
                             TCursorState& st);

// One tick: its pixel along the axis and its text.
struct TTick {
  int Pixel = 0;
  std::string Text;
  double Exact = 0;  // n pitch + start, before rounding
};
// Ticks of an axis from value `first` to `last` every `step`, drawn over the
// pixels start..end: at Round(n pitch + start) with
// pitch = (end - start) step / (last - first), while first + n step < last.
// No ticks when the step is not a positive finite number or last is not above
// first; at most one tick per pixel (ticks closer than a pixel are thinned).
std::vector<TTick> TickPositions(double first, double last, double step, int start, int end);

}  // namespace graph2d
