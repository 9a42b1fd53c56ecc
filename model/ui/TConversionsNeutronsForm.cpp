#include "model/ui/TConversionsNeutronsForm.h"

TConversionsNeutronsForm* ConversionsNeutronsForm = nullptr;

TConversionsNeutronsForm::TConversionsNeutronsForm(QWidget* parent) : QWidget(parent) {}
