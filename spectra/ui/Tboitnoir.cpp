#include "spectra/ui/Tboitnoir.h"

Tboitnoir* boitnoir = nullptr;

Tboitnoir::Tboitnoir(QWidget* parent) : QWidget(parent) {}
