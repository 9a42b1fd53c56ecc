// The options of the image-plate importer: the pixel window (xmin, xmax,
// ymin, ymax), the sampling and the image size. The window edits the
// settings the importer reads (ImageImportOptions) as the user changes them.
#pragma once

#include <QWidget>

class QSpinBox;

class TLectureNUVoptionsForm : public QWidget {
  Q_OBJECT

 public:
  explicit TLectureNUVoptionsForm(QWidget* parent = nullptr);

  QSpinBox* xminImageNUV;
  QSpinBox* XmaxImageNUV;
  QSpinBox* YminImageNUV;
  QSpinBox* YmaxImageNUV;
  QSpinBox* SamplingImageNUV;
  QSpinBox* ImageSize;

  // The creation steps, run by the start-up right after the constructor.
  void FormCreate();
  // Enter in ImageSize: its value becomes both maxima.
  void ImageSizeKeyDown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StoreOptions();
};

extern TLectureNUVoptionsForm* LectureNUVoptionsForm;
