#include "spectra/ui/Tdataeditform.h"

Tdataeditform* dataeditform = nullptr;

Tdataeditform::Tdataeditform(QWidget* parent) : QWidget(parent) {}
