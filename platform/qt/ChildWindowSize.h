// The smallest size of a child window of the frame: its child-window frame
// (a QMdiSubWindow) is never made smaller than the size at which the form's
// layout places every control without covering another or cutting a
// caption, whether the size comes from the mouse, the program or a saved
// placement.
#pragma once

class QMdiSubWindow;

// Holds the frame's minimum size at its layout's (the form's minimum size,
// title bar and borders included), following the form's layout as it
// changes. A minimised or shaded frame keeps its small size.
void KeepChildWindowWhole(QMdiSubWindow* frame);

class QScrollArea;

// Makes a scroll area at least as wide as the smallest width of what it
// holds beside its vertical scroll bar, so that a panel or page scrolls only
// up and down; returns that width.
int FitScrollAreaToContents(QScrollArea* area);
