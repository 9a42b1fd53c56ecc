#include "graphs/TWaveFunctionPlotting.h"

TWaveFunctionPlotting* WaveFunctionPlotting = nullptr;

TWaveFunctionPlotting::TWaveFunctionPlotting(QWidget* owner) : QWidget(owner) {
  setObjectName("WaveFunctionPlotting");
  setWindowTitle("WaveFunctionPlotting");
}

void TWaveFunctionPlotting::FormCreate() {
  move(0, 0);
  resize(335, 287);
  setWindowState(Qt::WindowMinimized);
}
