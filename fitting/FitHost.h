// TFitHost: what the fits and the other long calculations of the simulation
// window need from the window while they run: pending events handled at fixed
// points, the STOP and Replot requests, the fitted model written back into a
// layer table, the free-parameter table of the multiple-data-set fit, the
// current curves shown, and the status and iteration texts. The window
// implements it; tests use TRecordingFitHost.
//
// TFitSettings holds the control values a fit reads once when it starts.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/MultiLayer.h"
#include "reflectivity/CalculationHost.h"

// The two layer tables a fit writes into: MultiLayerGrid and MultiLayerGrid2.
enum class TLayerTable { First, Second };

// The window's controls a fit reads when it starts.
struct TFitSettings {
  int SpinEditNbrIter = 1000;     // iterations (generations of the evolution fit), 1..99999
  int DataFittingOptionsBox = 0;  // item index K of "Data fitting options", 0..6
  int randomnessBox = 50;         // percent, 0..99
  double Fraction1Box = 1.0;      // "Fraction of #1"
  double Fraction2box = 1.0;      // "Fraction of #2"
  int MDSIndexBox = 1;            // data set shown by the multiple-data-set fit, from 1
};

class TFitHost : public TCalculationHost {
 public:
  // Set by the Replot button; the fit that serves it clears it.
  bool ReplotRequested = false;

  // The FittingStatus label, repainted at once ("Fitting...").
  virtual void ShowFittingStatus(const std::string& text) = 0;
  // The IterCrt label, repainted at once (the iteration number in decimal).
  virtual void ShowIteration(const std::string& text) = 0;
  // Puts the model into the layer table and shows the cost and the
  // normalisation.
  virtual void WriteFitResultsToGrid(TLayerTable table, const TMultiLayer& model,
                                     const TExperimentalParameters& parameters, double cost) = 0;
  // Fills the free-parameter table of the multiple-data-set fit from models 0
  // to highest.
  virtual void FillMultiFitGrid(const std::vector<TMultiLayer>& models, std::size_t highest,
                                const TExperimentalParameters& parameters) = 0;
  // Plots the calculated curves of the current model.
  virtual void ShowCalculatedCurves(const TExperimentalParameters& parameters,
                                    const TDataReflectivity& curves) = 0;
};

// A host without a window: it does nothing but count and remember what the
// fit asked for. OnProcessEvents, when set, runs at every event pump (a test
// presses STOP or Replot there).
class TRecordingFitHost : public TFitHost {
 public:
  struct TGridWrite {
    TLayerTable Table;
    double Cost;
    double Normalisation;
  };

  std::function<void(TRecordingFitHost&)> OnProcessEvents;

  int EventPumps = 0;
  int ReplotsShown = 0;
  int MultiFitGridFills = 0;
  std::vector<std::string> StatusTexts;
  std::vector<std::string> IterationTexts;
  std::vector<TGridWrite> GridWrites;
  // The model of the last write into each table.
  TMultiLayer LastModel[2];

  void ProcessPendingEvents() override {
    ++EventPumps;
    if (OnProcessEvents) OnProcessEvents(*this);
  }
  void ShowFittingStatus(const std::string& text) override { StatusTexts.push_back(text); }
  void ShowIteration(const std::string& text) override { IterationTexts.push_back(text); }
  void WriteFitResultsToGrid(TLayerTable table, const TMultiLayer& model,
                             const TExperimentalParameters& parameters, double cost) override {
    GridWrites.push_back({table, cost, parameters.Normalisation});
    LastModel[table == TLayerTable::First ? 0 : 1].CopyFrom(model);
  }
  void FillMultiFitGrid(const std::vector<TMultiLayer>&, std::size_t,
                        const TExperimentalParameters&) override {
    ++MultiFitGridFills;
  }
  void ShowCalculatedCurves(const TExperimentalParameters&, const TDataReflectivity&) override {
    ++ReplotsShown;
  }
};
