// TWaveFunctionPlotting: the wave-packet simulator, a child window of the frame that
// computes pictures of a neutron wave packet at an interface.
#pragma once

#include <QWidget>

class TWaveFunctionPlotting : public QWidget {
  Q_OBJECT
 public:
  // The owner is the frame, which adopts the window as one of its children.
  explicit TWaveFunctionPlotting(QWidget* owner = nullptr);

  // The creation handler: minimised, at (0, 0), 335 x 287.
  void FormCreate();
};

extern TWaveFunctionPlotting* WaveFunctionPlotting;
