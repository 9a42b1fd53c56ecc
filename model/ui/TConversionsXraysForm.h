#pragma once

#include <QWidget>

class TConversionsXraysForm : public QWidget {
  Q_OBJECT

 public:
  explicit TConversionsXraysForm(QWidget* parent = nullptr);
};

extern TConversionsXraysForm* ConversionsXraysForm;
