#include "model/ui/TdataBaseReadingForm.h"

TdataBaseReadingForm* dataBaseReadingForm = nullptr;

TdataBaseReadingForm::TdataBaseReadingForm(QWidget* parent) : QWidget(parent) {}
