/*
 * Creates the reflectivity model's shared objects as one owned set, points each global at a member
 * of that set, and resets three of the multiple-data-set lists to one default element each. The
 * set is held by a function-local static reached through Owner(), so it lives until the next call
 * replaces it or the program ends. The globals hold nullptr until the first call.
 * EmptyMultipleDataSetLists clears all five lists, including the two that creation leaves alone.
 */
#include "app/ModelObjects.h"

#include <memory>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"

// These pointers do not own anything; each one points into the set that Owner() currently holds.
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

namespace {

// The owners of the objects the globals point to. A new set replaces the old
// one, which is then freed (the windows reach the objects through the globals
// at each use, never keep them), so a second creation leaks nothing.
struct ModelObjects {
  // The member initializers run in declaration order whenever a ModelObjects is built, and that
  // gives the creation order stated in the header.
  std::unique_ptr<TDataReflectivity> measured = std::make_unique<TDataReflectivity>();
  std::unique_ptr<TDataReflectivity> fitRange = std::make_unique<TDataReflectivity>();
  std::unique_ptr<TDataReflectivity> calculated = std::make_unique<TDataReflectivity>();
  std::unique_ptr<TDataReflectivity> calculated2 = std::make_unique<TDataReflectivity>();
  std::unique_ptr<TDataReflectivity> work = std::make_unique<TDataReflectivity>();
  std::unique_ptr<TMultiLayer> current = std::make_unique<TMultiLayer>();
  std::unique_ptr<TMultiLayer> second = std::make_unique<TMultiLayer>();
  std::unique_ptr<TMultiLayer> saved = std::make_unique<TMultiLayer>();
  std::unique_ptr<TMultiLayer> unprofiled = std::make_unique<TMultiLayer>();
  std::unique_ptr<TExperimentalParameters> parameters = std::make_unique<TExperimentalParameters>();
  std::unique_ptr<TProfiles> profiles = std::make_unique<TProfiles>();
};

// The static is built on the first call and is the only owner of the current set.
std::unique_ptr<ModelObjects>& Owner() {
  static std::unique_ptr<ModelObjects> owner;
  return owner;
}

}  // namespace

void CreateModelObjects() {
  auto made = std::make_unique<ModelObjects>();  // made in the documented order
  // These addresses stay valid after the move into Owner() below, because only the pointer to the
  // struct moves and its members keep their places.
  MeasuredCurves = made->measured.get();
  FitRangeCurves = made->fitRange.get();
  CalculatedCurves = made->calculated.get();
  CalculatedCurves2 = made->calculated2.get();
  WorkCurves = made->work.get();
  CurrentMultiLayer = made->current.get();
  SecondMultiLayer = made->second.get();
  SavedMultiLayer = made->saved.get();
  UnprofiledMultiLayer = made->unprofiled.get();
  CurrentParameters = made->parameters.get();
  CurrentProfiles = made->profiles.get();
  // Any earlier set is destroyed here, after every global already points into the new one.
  Owner() = std::move(made);
  // assign(1, …) drops any earlier elements and leaves exactly one default-built element.
  MDSDataSets.assign(1, TDataReflectivity());
  MDSParameters.assign(1, TExperimentalParameters());
  MDSMultiLayers.assign(1, TMultiLayer());
}

// This clears two lists, the fit-range and calculated lists, that CreateModelObjects never fills.
void EmptyMultipleDataSetLists() {
  MDSDataSets.clear();
  MDSParameters.clear();
  MDSMultiLayers.clear();
  MDSFitRangeCurves.clear();
  MDSCalculatedCurves.clear();
}
