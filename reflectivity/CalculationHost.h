// TCalculationHost: what a long calculation of the simulation window (a fit, a
// wave-function or diffraction map) needs from the window while it runs: its
// pending events handled at fixed points, and the STOP request. The window's
// fit host implements it; TRecordingCalculationHost records the pumps for
// tests.
#pragma once

#include <functional>

class TCalculationHost {
 public:
  virtual ~TCalculationHost() = default;

  // Set by the STOP buttons (and "Stop CalcGID"); every long calculation clears
  // it when it starts and ends when it finds it set after handling events.
  bool FitStopRequested = false;

  // Lets the window handle its pending events (button presses, repaints).
  virtual void ProcessPendingEvents() = 0;
};

// A host without a window: it counts the event pumps. OnProcessEvents, when
// set, runs at every pump (a test presses STOP there).
class TRecordingCalculationHost : public TCalculationHost {
 public:
  std::function<void(TRecordingCalculationHost&)> OnProcessEvents;
  int EventPumps = 0;

  void ProcessPendingEvents() override {
    ++EventPumps;
    if (OnProcessEvents) OnProcessEvents(*this);
  }
};
