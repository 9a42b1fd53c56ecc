// The room of the number boxes: a box keeps, whatever value it shows, the
// width that holds the widest number of its own format whole, so that a
// number the program or the user writes is never cut to read as another.
#pragma once

#include <QString>

class QWidget;
class TEditReal;

// The widest text of the box's format: a sign, its significant digits, the
// point and a two-digit negative exponent (-1.234567891E-10 for 10 digits,
// -1.235E-10 for 4).
QString WidestNumberText(const TEditReal& box);

// Gives every number box of `form` (the form's own and those of its
// children) at least the width that shows its widest text whole at the
// box's font; a box whose maximum width is smaller may grow to it. Run once
// the form's fonts are set.
void GiveNumberBoxesTheirRoom(QWidget* form);
