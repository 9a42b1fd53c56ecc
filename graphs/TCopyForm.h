// TCopyForm: the print and copy dialog "PRINT & COPY" of the contour window's
// pictures. Made once at start-up and hidden; shown on demand.
#pragma once

#include <QDialog>

class TCopyForm : public QDialog {
  Q_OBJECT
 public:
  // A dialog of `owner` (a top-level window, not a child of the frame).
  explicit TCopyForm(QWidget* owner = nullptr);
};

extern TCopyForm* CopyForm;
