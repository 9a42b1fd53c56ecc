#pragma once

#include <QWidget>

class TLectureNUVoptionsForm : public QWidget {
  Q_OBJECT

 public:
  explicit TLectureNUVoptionsForm(QWidget* parent = nullptr);
};

extern TLectureNUVoptionsForm* LectureNUVoptionsForm;
