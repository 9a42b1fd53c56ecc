#include "app/ModelObjects.h"

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"

TDataReflectivity* MeasuredCurves = nullptr;
TDataReflectivity* FitRangeCurves = nullptr;
TDataReflectivity* CalculatedCurves = nullptr;
TDataReflectivity* CalculatedCurves2 = nullptr;
TDataReflectivity* WorkCurves = nullptr;
TMultiLayer* CurrentMultiLayer = nullptr;
TMultiLayer* SecondMultiLayer = nullptr;
TMultiLayer* SavedMultiLayer = nullptr;
TMultiLayer* UnprofiledMultiLayer = nullptr;
TExperimentalParameters* CurrentParameters = nullptr;
TProfiles* CurrentProfiles = nullptr;

void CreateModelObjects() {
  MeasuredCurves = new TDataReflectivity();
  FitRangeCurves = new TDataReflectivity();
  CalculatedCurves = new TDataReflectivity();
  CalculatedCurves2 = new TDataReflectivity();
  WorkCurves = new TDataReflectivity();
  CurrentMultiLayer = new TMultiLayer();
  SecondMultiLayer = new TMultiLayer();
  SavedMultiLayer = new TMultiLayer();
  UnprofiledMultiLayer = new TMultiLayer();
  CurrentParameters = new TExperimentalParameters();
  CurrentProfiles = new TProfiles();
  MDSDataSets.assign(1, TDataReflectivity());
  MDSParameters.assign(1, TExperimentalParameters());
  MDSMultiLayers.assign(1, TMultiLayer());
}

void EmptyMultipleDataSetLists() {
  MDSDataSets.clear();
  MDSParameters.clear();
  MDSMultiLayers.clear();
  MDSFitRangeCurves.clear();
  MDSCalculatedCurves.clear();
}
