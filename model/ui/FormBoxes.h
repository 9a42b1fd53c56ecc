// Helpers the converter and database windows share: the Enter test of their
// key handlers, and the white font that marks a box holding no value.
#pragma once

class QKeyEvent;
class QLineEdit;

// Enter on the main keyboard or the keypad.
bool IsEnterKey(const QKeyEvent* event);
// Shown: black font; hidden: the font takes the background colour, so the
// number is invisible.
void SetBoxShown(QLineEdit* box, bool shown);
bool BoxShown(const QLineEdit* box);
