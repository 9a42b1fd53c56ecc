// Read-only operations on one spectrum used by the graph windows and
// the script interpreter: interpolation at a coordinate, row and column cuts,
// projections, sums over a range or window, radial (circular) sums and cuts, the
// small-angle regrouping of a detector image into intensity against q, flips, and
// mask spectra (rectangle, disc, sector).
//
// Only the first plane (k = 0) is used. Coordinates are read from the points (X of
// point (i, j) is Points(i, j, 0).X). "Rounded" means halves to even, the quotient
// taken in extended precision. Operations that build a spectrum return a new
// free-standing one (points reset, the given name, no named values) that no store
// holds; the caller stores a copy with StoreSpectrumCopy or takes it over. The
// flips work in place.
//
// Every documented result for unusual input is kept (a centre outside the
// box, discs and sectors around off-grid centres, empty spectra). What would read
// or write outside a spectrum is refused with ESpectrumError, nothing being
// changed: a row or column outside the grid, a 1-wide grid in InterpolateSpectrum2D
// for a point inside its box, a step ≤ 0, a SansSum mask smaller than the image,
// a grid that disagrees with its Nx, Ny, Nz.
#pragma once

#include <memory>
#include <string>

#include "spectra/Spectrum.h"
#include "spectra/SpectrumError.h"

// Linear interpolation of Value at X = x over the points (i, 0, 0), ascending or
// descending X; outside the X range the first or last Value. 0 for no points.
double InterpolateSpectrum1D(const spectre& s, double x);
// Bilinear interpolation of Value at (x, y), X along i and Y along j, fractions
// from the first grid steps; 0 outside [X(0,0), X(Nx−1,0)] × [Y(0,0), Y(0,Ny−1)].
double InterpolateSpectrum2D(const spectre& s, double x, double y);

// Nx points: X, Value, Monitor of row j = rounded (y − Y(0,0))·(Ny − 1)/(Y(0,Ny−1) − Y(0,0)).
std::unique_ptr<spectre> ExtractRowAtY(const spectre& s, const std::string& name, double y);
// Ny points: X := Y, Value, Monitor of column i = rounded (x − X(0,0))·(Nx − 1)/(X(Nx−1,0) −
// X(0,0)).
std::unique_ptr<spectre> ExtractColumnAtX(const spectre& s, const std::string& name, double x);
// Ny points, X = Y(0, j): Value and Monitor (from 0 and 1) summed over lo ≤ X(i, j) ≤ hi.
std::unique_ptr<spectre> ProjectOntoY(const spectre& s, const std::string& name, double lo,
                                      double hi);
// Nx points, X = X(i, 0): Value and Monitor (from 0 and 1) summed over lo ≤ Y(i, j) ≤ hi.
std::unique_ptr<spectre> ProjectOntoX(const spectre& s, const std::string& name, double lo,
                                      double hi);
// Sum of Value over the points (i, 0, 0) with lo ≤ X ≤ hi.
double SumInXRange(const spectre& s, double lo, double hi);
// Sum of Value over the points with x1 ≤ X ≤ x2 and y1 ≤ Y ≤ y2 (bounds as given).
double SumInWindow(const spectre& s, double x1, double y1, double x2, double y2);

// Radial average around (x0, y0) in bins of width step (> 0) over the points with
// Monitor > 0; X = step × bin. Bins 0 .. (rounded rmax/step) − 1 are kept; a centre
// outside the box of the corner points gives a spectrum with no points.
std::unique_ptr<spectre> CircularSum(const spectre& s, const std::string& name, double x0,
                                     double y0, double step);
// 360 points: X = a, Value = InterpolateSpectrum2D at (x0 + r·cos a°, y0 + r·sin a°).
std::unique_ptr<spectre> CircularCut(const spectre& s, const std::string& name, double x0,
                                     double y0, double radius);
// Small-angle regrouping of a detector image into about N bins of q (TypeX "q"):
// beam at pixel (X0, Y0), wavelength lambda, pixel size delta, sample–detector
// distance dist (lengths in one unit; q in 1/that unit of lambda). Uses only the
// pixels where the mask of that name in Spectres2D has Value exactly 1, every pixel
// when there is none. A beam outside the image gives one point with reset values.
std::unique_ptr<spectre> SansSum(const spectre& image, const std::string& name,
                                 const std::string& maskName, double X0, double Y0, double N,
                                 double lambda, double delta, double dist);

// Reverse the rows (index j) / columns (index i) of Value and Monitor in place.
void FlipSpectrumUD(spectre& s);
void FlipSpectrumLR(spectre& s);

// Masks: Nx × Ny × 1, X, Y, TypeX and TypeY from the source, Z = 0, Value = Monitor
// = 1 where data counts and 0 where it is masked. Rectangle corners are (X, Y)
// coordinates; disc and sector positions are grid indices (i, j).
// 0 strictly inside the rectangle, 1 elsewhere (its border stays 1).
std::unique_ptr<spectre> MakeRectangleHoleMask(const spectre& s, const std::string& name, double x1,
                                               double y1, double x2, double y2);
// 1 inside the rectangle, border included; 0 outside.
std::unique_ptr<spectre> MakeRectangleMask(const spectre& s, const std::string& name, double x1,
                                           double y1, double x2, double y2);
// Radius R = |(i1, j1) − (i0, j0)|: 0 where the index distance to (i0, j0) ≤ R, else 1.
std::unique_ptr<spectre> MakeDiscHoleMask(const spectre& s, const std::string& name, double i0,
                                          double j0, double i1, double j1);
// 1 where the index distance to (i0, j0) ≤ R, else 0.
std::unique_ptr<spectre> MakeDiscMask(const spectre& s, const std::string& name, double i0,
                                      double j0, double i1, double j1);
// 1 where AngleInSector(direction − width/2, φ, direction + width/2) for the angle
// φ of the pixel around (i0, j0) (degrees); the centre pixel keeps Value 0, Monitor 1.
std::unique_ptr<spectre> MakeSectorMask(const spectre& s, const std::string& name, double i0,
                                        double j0, double direction, double width);
// start and end in degrees, angle φ in radians: t = 90 − φ·180/π (+360 when < 0),
// so t = 0 points towards decreasing j, 90 towards increasing i, 180 towards
// increasing j, 270 towards decreasing i. start and end are brought once into
// 0..360; when start < end, inside is start ≤ t ≤ end, otherwise (the sector
// crosses 0) t ≤ end or start ≤ t ≤ 360.
bool AngleInSector(double start, double angle, double end);
