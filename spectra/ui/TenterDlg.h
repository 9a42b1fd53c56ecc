// The small text-input dialog: "Entrez le nom", one edit box, OK and
// "Annuler". The logbook window asks through it for a logbook's base name.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class TenterDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TenterDlg(QWidget* parent = nullptr);

  QLineEdit* editeur;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

extern TenterDlg* enterDlg;
