// Copying the points of a map that lie inside a rectangle onto a new, smaller
// map ("Extract selection" of the image and contour windows). Each selected
// point keeps its own column and row: the new map has one column for each
// column of the source that holds selected points and one row for each such
// row, so a grid of any spacing or direction loses no point and doubles none.
#pragma once

#include <string>

#include "spectra/Spectrum.h"

// The points of the first plane of S with x1 <= X <= x2 and y1 <= Y <= y2,
// X, Y and Value copied (Monitor 1), on a spectrum named `name` with S's
// TypeX and TypeY that nothing stores yet. Columns are ordered by ascending X
// and rows by ascending Y (a column by its X on the first row, a row by its Y
// on the first column), so a downward grid comes out upward. Places of the new grid that no
// selected point takes (only on a map whose X changes within a column or Y within a row) keep their
// reset values. No point selected: a spectrum of 0 x 0 points.
spectre CopySelectedPoints(const spectre& S, const std::string& name, double x1, double y1,
                           double x2, double y2);
