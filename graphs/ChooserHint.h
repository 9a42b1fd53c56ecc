// The hint of a spectrum chooser of the graph windows: the comment and the
// named values of the spectrum that the chooser's text names in the store
// the window shows.
#pragma once

class QComboBox;
class spectlist;

// Looks the chooser's text up in `store` and shows the spectrum's comment and
// named values as the chooser's hint; a text naming no stored spectrum gives
// an empty hint.
void AddHint(QComboBox* chooser, const spectlist& store);
