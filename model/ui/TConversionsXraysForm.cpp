#include "model/ui/TConversionsXraysForm.h"

TConversionsXraysForm* ConversionsXraysForm = nullptr;

TConversionsXraysForm::TConversionsXraysForm(QWidget* parent) : QWidget(parent) {}
