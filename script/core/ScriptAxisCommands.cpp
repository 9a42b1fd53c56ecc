// Axis, resampling, cut and pattern commands; Remap and axis-conversion commands; Three-dimensional
// commands; Spot-finding commands; Detector correction and PSD data commands.
#include "script/core/ScriptHandlers.h"

// Axis, resampling, cut and pattern commands.

int cmdCut(ScriptCall& call) { call.NotAvailable(); }
int cmdResize1D(ScriptCall& call) { call.NotAvailable(); }
int cmdResample1D(ScriptCall& call) { call.NotAvailable(); }
int cmdSetX1D(ScriptCall& call) { call.NotAvailable(); }
int cmdSetX2D(ScriptCall& call) { call.NotAvailable(); }
int cmdSetY2D(ScriptCall& call) { call.NotAvailable(); }
int cmdResample(ScriptCall& call) { call.NotAvailable(); }
int cmdResample2D(ScriptCall& call) { call.NotAvailable(); }
int cmdLineX(ScriptCall& call) { call.NotAvailable(); }
int cmdLineY(ScriptCall& call) { call.NotAvailable(); }
int cmdLine(ScriptCall& call) { call.NotAvailable(); }
int cmdGrid(ScriptCall& call) { call.NotAvailable(); }

// Remap and axis-conversion commands.

int cmdConvertL2Q(ScriptCall& call) { call.NotAvailable(); }
int cmdRemapTiTftoQxQz(ScriptCall& call) { call.NotAvailable(); }
int cmdRemapTOFtoQxQz(ScriptCall& call) { call.NotAvailable(); }
int cmdRemapTOFtoPiPf(ScriptCall& call) { call.NotAvailable(); }
int cmdRemapZELMtoPiPf(ScriptCall& call) { call.NotAvailable(); }
int cmdSetTOFaxisLambda(ScriptCall& call) { call.NotAvailable(); }
int cmdSetTOFaxisQz(ScriptCall& call) { call.NotAvailable(); }
int cmdKratky(ScriptCall& call) { call.NotAvailable(); }

// Three-dimensional commands.

int cmdSpectre3DTo2D(ScriptCall& call) { call.NotAvailable(); }
int cmdRemap_HKL_7R4(ScriptCall& call) { call.NotAvailable(); }

// Spot-finding commands.

int cmdThreshold(ScriptCall& call) { call.NotAvailable(); }
int cmdFindCentres(ScriptCall& call) { call.NotAvailable(); }
int cmdFindCentres2(ScriptCall& call) { call.NotAvailable(); }
int cmdFindCentres3(ScriptCall& call) { call.NotAvailable(); }

// Detector correction and PSD data commands.

int cmdAppendPSDdata(ScriptCall& call) { call.NotAvailable(); }
int cmdCorrectionDetecteur(ScriptCall& call) { call.NotAvailable(); }
int cmdCorrectionDetecteur2(ScriptCall& call) { call.NotAvailable(); }
int cmdCorrect3(ScriptCall& call) { call.NotAvailable(); }
int cmdRead_SPN(ScriptCall& call) { call.NotAvailable(); }
