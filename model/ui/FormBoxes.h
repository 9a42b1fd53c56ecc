// Helpers the converter and database windows share: their number boxes, the
// Enter test of their key handlers, and the white font that marks a box
// holding no value.
#pragma once

#include <QString>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QWidget;
class TEditReal;

// A number box with its object name and format; `text` is its initial text
// (a number is shown in the box's format).
TEditReal* MakeRealBox(QWidget* parent, const char* objectName, int nbrDecimales, int nbrCarac,
                       const QString& text);
// Enter on the main keyboard or the keypad.
bool IsEnterKey(const QKeyEvent* event);
// A label; an empty tool tip shows none.
QLabel* MakeLabel(QWidget* parent, const QString& text);
// Shown: black font; hidden: the font takes the background colour, so the
// number is invisible.
void SetBoxShown(QLineEdit* box, bool shown);
bool BoxShown(const QLineEdit* box);
