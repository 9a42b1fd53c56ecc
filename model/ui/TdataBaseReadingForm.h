#pragma once

#include <QWidget>

class TdataBaseReadingForm : public QWidget {
  Q_OBJECT

 public:
  explicit TdataBaseReadingForm(QWidget* parent = nullptr);
};

extern TdataBaseReadingForm* dataBaseReadingForm;
