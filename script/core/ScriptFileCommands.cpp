// File commands; Spectrum building commands; Smoothing commands; Store arithmetic commands on the
// 1D store.
#include "script/core/ScriptHandlers.h"

// File commands.

int cmdReadspectre2D(ScriptCall& call) { call.NotAvailable(); }
int cmdLectureFichierHADAS(ScriptCall& call) { call.NotAvailable(); }
int cmdReadHADASglatt(ScriptCall& call) { call.NotAvailable(); }
int cmdOpenspectre(ScriptCall& call) { call.NotAvailable(); }
int cmdOpenNeXuS(ScriptCall& call) { call.NotAvailable(); }
int cmdOpenNeXuSQNL(ScriptCall& call) { call.NotAvailable(); }
int cmdSaveSpectre(ScriptCall& call) { call.NotAvailable(); }
int cmdSaveSpectre1D(ScriptCall& call) { call.NotAvailable(); }
int cmdSaveSpectre2D(ScriptCall& call) { call.NotAvailable(); }
int cmdSaveSpectre3D(ScriptCall& call) { call.NotAvailable(); }
int cmdOpenKEVO(ScriptCall& call) { call.NotAvailable(); }
int cmdSaveToASCII1D(ScriptCall& call) { call.NotAvailable(); }
int cmdSaveToASCII2D(ScriptCall& call) { call.NotAvailable(); }
int cmdSaveToASCII3D(ScriptCall& call) { call.NotAvailable(); }
int cmdReadLAMPD17(ScriptCall& call) { call.NotAvailable(); }

// Spectrum building commands.

int cmdSetExpCond(ScriptCall& call) { call.NotAvailable(); }
int cmdSetComment(ScriptCall& call) { call.NotAvailable(); }
int cmdAddpt(ScriptCall& call) { call.NotAvailable(); }
int cmdAddpoint1D(ScriptCall& call) { call.NotAvailable(); }
int cmdClearspectre(ScriptCall& call) { call.NotAvailable(); }
int cmdAddspectre(ScriptCall& call) { call.NotAvailable(); }

// Smoothing commands.

int cmdSmooth1D(ScriptCall& call) { call.NotAvailable(); }
int cmdSmooth2D(ScriptCall& call) { call.NotAvailable(); }

// Store arithmetic commands on the 1D store.

int cmdDelSpectre1D(ScriptCall& call) { call.NotAvailable(); }
int cmdAddSpectre1D(ScriptCall& call) { call.NotAvailable(); }
int cmdSubSpectre1D(ScriptCall& call) { call.NotAvailable(); }
int cmdMultSpectre1D(ScriptCall& call) { call.NotAvailable(); }
int cmdDivSpectre1D(ScriptCall& call) { call.NotAvailable(); }
int cmdScalAddSpectre1D(ScriptCall& call) { call.NotAvailable(); }
int cmdScalSubSpectre1D(ScriptCall& call) { call.NotAvailable(); }
int cmdScalMultSpectre1D(ScriptCall& call) { call.NotAvailable(); }
int cmdScalDivSpectre1D(ScriptCall& call) { call.NotAvailable(); }
