// The child windows that the shared two-dimensional commands restore: the
// two arithmetic dialogs (with their operation preset) and the image-plate
// options window. Both 2D windows call this from their host.
#pragma once

#include <QWidget>
#include <string>

#include "graphs/core/TwoDimCommands.h"

// Shows a child window in its normal state and brings it to the front (its
// child-window frame when it has one).
void RestoreChildWindow(QWidget* form);
// Minimises a child window (its frame when it has one).
void MinimiseChildWindow(QWidget* form);

// Restores the dialog; the arithmetic dialogs' `operation` text := op.
void RestoreTwoDimDialog(graph2d::TTwoDimDialog which, const std::string& op);
