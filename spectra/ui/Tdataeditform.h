#pragma once

#include <QWidget>

class Tdataeditform : public QWidget {
  Q_OBJECT

 public:
  explicit Tdataeditform(QWidget* parent = nullptr);
};

extern Tdataeditform* dataeditform;
