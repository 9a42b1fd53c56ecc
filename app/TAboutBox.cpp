/*
 * Builds the about dialog: a small drawn picture beside the product name, version and date, a
 * contact line the user can select, and a default OK button. The button only hides the dialog, so
 * the one instance can be shown again. Each time the dialog is shown, it is centred on its
 * screen's available area.
 */
#include "app/TAboutBox.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

// Set by start-up, which creates the box with the frame as owner.
TAboutBox* AboutBox = nullptr;

namespace {

// The box's picture: a reflectivity curve of a thin film, with its fringes,
// falling off on a logarithmic scale.
QPixmap AboutPicture() {
  constexpr int kSize = 96;
  QPixmap picture(kSize, kSize);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::darkGray, 1));
  painter.drawRect(0, 0, kSize - 1, kSize - 1);
  QPainterPath curve;
  for (int x = 4; x < kSize - 4; ++x) {
    const double q = (x - 4) / double(kSize - 8);
    // The curve is flat at 0 below q = 0.15, then falls by 4 decades across the width with cosine
    // fringes of amplitude 0.35. At the last column, x = 91: q ≈ 0.989 and logR ≈ −4.04, so y ≈ 8
    // + 4.04/4.5 × 80 ≈ 79.9, near the bottom border.
    const double logR = (q < 0.15) ? 0.0 : -4.0 * (q - 0.15) / 0.85 + 0.35 * std::cos(40.0 * q);
    const double y = 8 + (-logR / 4.5) * (kSize - 16);
    // The first column starts the path; each later column extends it with a straight segment.
    if (x == 4)
      curve.moveTo(x, y);
    else
      curve.lineTo(x, y);
  }
  painter.setPen(QPen(QColor(0, 0, 160), 2));
  painter.drawPath(curve);
  return picture;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner) {
  setObjectName("AboutBox");
  setWindowTitle("About Veltrane");

  auto* picture = new QLabel(this);
  picture->setPixmap(AboutPicture());

  ProductName = new QLabel("Veltrane", this);
  QFont big = ProductName->font();
  big.setPointSize(24);
  big.setBold(true);
  big.setItalic(true);
  ProductName->setFont(big);
  ProductName->setStyleSheet("color: red;");

  Version = new QLabel("Version 1.72", this);
  Version->setStyleSheet("color: green;");
  Copyright = new QLabel("(May 2007)", this);
  Comments = new QLabel("Report the bugs at :", this);
  ContactAddress = new QLabel(kBugReportAddress, this);
  ContactAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);

  OKButton = new QPushButton("OK", this);
  OKButton->setDefault(true);
  // Hiding instead of closing keeps the object alive behind the global pointer.
  connect(OKButton, &QPushButton::clicked, this, &QWidget::hide);

  auto* names = new QVBoxLayout;
  names->addWidget(ProductName);
  names->addWidget(Version);
  names->addWidget(Copyright);
  names->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(picture, 0, Qt::AlignTop);
  top->addSpacing(12);
  top->addLayout(names);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addSpacing(8);
  layout->addWidget(Comments);
  layout->addWidget(ContactAddress);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  // The fixed size constraint sizes the dialog to its contents and keeps the user from resizing
  // it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (const QScreen* screen = this->screen()) {
    // frameGeometry includes the window frame, so the whole window is centred and not just its
    // contents. With no screen, the position is left alone.
    QRect box = frameGeometry();
    box.moveCenter(screen->availableGeometry().center());
    move(box.topLeft());
  }
}
