// Helpers the converter and database windows share: the Enter test of their
// key handlers, and the white font that marks a box holding no value.
#pragma once

class QKeyEvent;
class QLineEdit;
class QWidget;

// Enter on the main keyboard or the keypad.
bool IsEnterKey(const QKeyEvent* event);
// Shown: black font; hidden: the font takes the background colour, so the
// number is invisible.
void SetBoxShown(QLineEdit* box, bool shown);
bool BoxShown(const QLineEdit* box);
// Gives every number box of a window a smallest width that holds a number of
// its precision ("-0." and NbrDecimales digits), so that the window, however
// small it is made, shows whole numbers.
void FitNumberBoxes(QWidget* window);
// The width a box has for its text (its width less frame and margins).
int BoxTextWidth(const QLineEdit* box);
