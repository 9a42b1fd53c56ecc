#include "spectra/ui/TLectureNUVoptionsForm.h"

TLectureNUVoptionsForm* LectureNUVoptionsForm = nullptr;

TLectureNUVoptionsForm::TLectureNUVoptionsForm(QWidget* parent) : QWidget(parent) {}
