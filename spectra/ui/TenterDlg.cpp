#include "spectra/ui/TenterDlg.h"

TenterDlg* enterDlg = nullptr;

TenterDlg::TenterDlg(QWidget* parent) : QDialog(parent) {}
