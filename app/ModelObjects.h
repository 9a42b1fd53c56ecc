// The shared objects of the reflectivity model, made by the frame at its
// creation and kept for the whole run; every window reads and changes them
// through these globals.
#pragma once

#include <vector>

#include "fitting/FitMultiDataSets.h"

class TDataReflectivity;
class TExperimentalParameters;
class TMultiLayer;
class TProfiles;

extern TDataReflectivity* MeasuredCurves;     // measured curves as loaded
extern TDataReflectivity* FitRangeCurves;     // measured curves cut to the fitting range
extern TDataReflectivity* CalculatedCurves;   // curves of every calculation and fit
extern TDataReflectivity* CalculatedCurves2;  // curves of the second model (polydomains)
extern TDataReflectivity* WorkCurves;      // working curves of the cos PHI and sin² PHI commands
extern TMultiLayer* CurrentMultiLayer;     // the layer model read from the layer table
extern TMultiLayer* SecondMultiLayer;      // the second layer table's model
extern TMultiLayer* SavedMultiLayer;       // kept by the save and reload buttons
extern TMultiLayer* UnprofiledMultiLayer;  // kept before a depth profile is generated
extern TExperimentalParameters* CurrentParameters;  // the simulation window's settings
extern TProfiles* CurrentProfiles;                  // the depth-profile definitions

// The lists of the multiple-data-set fit (MDSDataSets, MDSParameters,
// MDSMultiLayers, MDSFitRangeCurves, MDSCalculatedCurves) live with the fit
// itself: one element each after the frame's creation; the fit grows them and
// rebuilds the last two.

// Makes the objects in this order: MeasuredCurves, FitRangeCurves,
// CalculatedCurves, CalculatedCurves2, WorkCurves, CurrentMultiLayer,
// SecondMultiLayer, SavedMultiLayer, UnprofiledMultiLayer, CurrentParameters,
// CurrentProfiles; then MDSDataSets, MDSParameters and MDSMultiLayers each
// hold one new element. The objects are owned here; a later call replaces
// them and frees those of the earlier call (windows reach them through these
// globals at each use and never keep them).
void CreateModelObjects();

// Empties the five lists of the multiple-data-set fit at the end of the run.
void EmptyMultipleDataSetLists();
