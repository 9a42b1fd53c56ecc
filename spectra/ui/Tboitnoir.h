#pragma once

#include <QWidget>

class Tboitnoir : public QWidget {
  Q_OBJECT

 public:
  explicit Tboitnoir(QWidget* parent = nullptr);
};

extern Tboitnoir* boitnoir;
