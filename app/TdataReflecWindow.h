// TdataReflecWindow: the small child window "dataReflecForm" that carries the
// four expression parsers of the repeated multilayer. It owns the model's
// TdataReflecForm and points the global dataReflecForm at it, so the layer
// model uses this window's parsers from its creation to the end of the run.
#pragma once

#include <QWidget>

#include "model/DataReflecForm.h"

class TdataReflecWindow : public QWidget {
  Q_OBJECT
 public:
  // The owner is the frame, which adopts the window as one of its children.
  explicit TdataReflecWindow(QWidget* owner = nullptr);
  ~TdataReflecWindow() override;

  // The creation handler: minimises the window.
  void FormCreate();

  TdataReflecForm Parsers;
};

extern TdataReflecWindow* dataReflecWindow;
