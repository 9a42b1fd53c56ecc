/*
 * Builds the image-plate options window as six unbounded spin boxes and keeps the importer's
 * settings equal to them. Any value change, and the constructor once at its end, copies all six
 * values into ImageImportOptions. Enter in the image-size box copies its value into both maxima,
 * whose change signals then store the settings again.
 */
#include "spectra/ui/TLectureNUVoptionsForm.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QSpinBox>
#include <climits>

#include "spectra/MapImporters.h"

// The one shared instance, null until something assigns it.
TLectureNUVoptionsForm* LectureNUVoptionsForm = nullptr;

namespace {

QSpinBox* SpinEdit(QWidget* parent, const char* name, int value) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(QString::fromLatin1(name));
  spin->setRange(INT_MIN, INT_MAX);  // no bounds
  spin->setValue(value);
  // Wide enough for four digits (the image sizes) rather than for the whole
  // range, so the window keeps its small size.
  const QFontMetrics metrics = spin->fontMetrics();
  // The room the box needs besides its digits: the hint width minus the width of INT_MIN, the
  // longest number (eleven characters with its sign).
  const int overhead = spin->sizeHint().width() -
                       metrics.horizontalAdvance(QString::number(static_cast<qint64>(INT_MIN)));
  spin->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("8888")) + overhead);
  return spin;
}

}  // namespace

TLectureNUVoptionsForm::TLectureNUVoptionsForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LectureNUVoptionsForm"));
  setWindowTitle(QStringLiteral("Lecture NUV options"));

  // The defaults give a window of 1 to 2300 on both axes, sampling 4, and maxima equal to the
  // image size.
  xminImageNUV = SpinEdit(this, "xminImageNUV", 1);
  XmaxImageNUV = SpinEdit(this, "XmaxImageNUV", 2300);
  YminImageNUV = SpinEdit(this, "YminImageNUV", 1);
  YmaxImageNUV = SpinEdit(this, "YmaxImageNUV", 2300);
  SamplingImageNUV = SpinEdit(this, "SamplingImageNUV", 4);
  ImageSize = SpinEdit(this, "ImageSize", 2300);

  auto* form = new QFormLayout(this);
  form->setContentsMargins(4, 4, 4, 4);
  form->setHorizontalSpacing(4);
  form->setVerticalSpacing(2);
  form->addRow(QStringLiteral("x min"), xminImageNUV);
  form->addRow(QStringLiteral("x max"), XmaxImageNUV);
  form->addRow(QStringLiteral("y min"), YminImageNUV);
  form->addRow(QStringLiteral("y max"), YmaxImageNUV);
  form->addRow(QStringLiteral("sampling"), SamplingImageNUV);
  form->addRow(QStringLiteral("image size"), ImageSize);

  for (QSpinBox* spin :
       {xminImageNUV, XmaxImageNUV, YminImageNUV, YmaxImageNUV, SamplingImageNUV, ImageSize})
    connect(spin, &QSpinBox::valueChanged, this, [this] { StoreOptions(); });
  // Key presses in ImageSize pass through eventFilter, which catches Enter there.
  ImageSize->installEventFilter(this);

  // Stores the defaults at once, so the importer has them before any edit.
  StoreOptions();
}

void TLectureNUVoptionsForm::FormCreate() {
  setGeometry(213, 245, 147, 182);
  setWindowState(Qt::WindowMinimized);
}

void TLectureNUVoptionsForm::StoreOptions() {
  ImageImportOptions.xminImageNUV = xminImageNUV->value();
  ImageImportOptions.XmaxImageNUV = XmaxImageNUV->value();
  ImageImportOptions.YminImageNUV = YminImageNUV->value();
  ImageImportOptions.YmaxImageNUV = YmaxImageNUV->value();
  ImageImportOptions.SamplingImageNUV = SamplingImageNUV->value();
  ImageImportOptions.ImageSize = ImageSize->value();
}

void TLectureNUVoptionsForm::ImageSizeKeyDown() {
  // Takes in the typed text first, since on Enter value() could still hold the number from before
  // the typing.
  ImageSize->interpretText();
  // setValue emits valueChanged only when the value differs, which stores the settings again;
  // typing 1024 and Enter sets both maxima to 1024.
  XmaxImageNUV->setValue(ImageSize->value());
  YmaxImageNUV->setValue(ImageSize->value());
}

bool TLectureNUVoptionsForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ImageSize && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) ImageSizeKeyDown();
  }
  // The key is not consumed, so the spin box still handles Enter itself.
  return QWidget::eventFilter(watched, event);
}
