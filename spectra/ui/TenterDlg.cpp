/*
 * Builds a modal text-input dialog in code: a label, an edit box, a default OK button so Enter
 * accepts, and a cancel button. OK accepts and cancel rejects the dialog, so a caller can run exec
 * and then read editeur. The dialog is centred on the primary screen when it is built.
 */
#include "spectra/ui/TenterDlg.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TenterDlg* enterDlg = nullptr;

TenterDlg::TenterDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("enterDlg"));
  setWindowTitle(QStringLiteral("Text input"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);

  auto* label = new QLabel(QStringLiteral("Entrez le nom"), this);
  editeur = new QLineEdit(this);
  editeur->setObjectName(QStringLiteral("editeur"));
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Annuler"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(editeur);
  layout->addLayout(buttons);

  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  // Centred on the screen.
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = rect();
    // The rectangle is centred on the screen's available area, which leaves out panels. Without a
    // primary screen the dialog stays where it was placed.
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}
