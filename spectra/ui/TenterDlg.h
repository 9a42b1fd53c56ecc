#pragma once

#include <QDialog>

class TenterDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TenterDlg(QWidget* parent = nullptr);
};

extern TenterDlg* enterDlg;
