#pragma once

#include <QWidget>

class TConversionsNeutronsForm : public QWidget {
  Q_OBJECT

 public:
  explicit TConversionsNeutronsForm(QWidget* parent = nullptr);
};

extern TConversionsNeutronsForm* ConversionsNeutronsForm;
