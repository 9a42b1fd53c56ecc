// Store operation commands; Integral, projection, sum and mask commands; Assembling and extracting
// commands.
#include "script/core/ScriptHandlers.h"

// Store operation commands.

int cmdSqrt1D(ScriptCall& call) { call.NotAvailable(); }
int cmdPos1D(ScriptCall& call) { call.NotAvailable(); }
int cmdDelSpectre2D(ScriptCall& call) { call.NotAvailable(); }
int cmdAddSpectre2D(ScriptCall& call) { call.NotAvailable(); }
int cmdSubSpectre2D(ScriptCall& call) { call.NotAvailable(); }
int cmdMultSpectre2D(ScriptCall& call) { call.NotAvailable(); }
int cmdDivSpectre2D(ScriptCall& call) { call.NotAvailable(); }
int cmdScalAddSpectre2D(ScriptCall& call) { call.NotAvailable(); }
int cmdScalSubSpectre2D(ScriptCall& call) { call.NotAvailable(); }
int cmdScalMultSpectre2D(ScriptCall& call) { call.NotAvailable(); }
int cmdScalDivSpectre2D(ScriptCall& call) { call.NotAvailable(); }
int cmdNormMoniSpectre2D(ScriptCall& call) { call.NotAvailable(); }
int cmdSqrt2D(ScriptCall& call) { call.NotAvailable(); }
int cmdPos2D(ScriptCall& call) { call.NotAvailable(); }
int cmdFFT(ScriptCall& call) { call.NotAvailable(); }
int cmdFFT2(ScriptCall& call) { call.NotAvailable(); }
int cmdConvolve(ScriptCall& call) { call.NotAvailable(); }
int cmdModule1D(ScriptCall& call) { call.NotAvailable(); }
int cmdModule2D(ScriptCall& call) { call.NotAvailable(); }
int cmdFlipUD(ScriptCall& call) { call.NotAvailable(); }
int cmdFlipLR(ScriptCall& call) { call.NotAvailable(); }
int cmdDel3D(ScriptCall& call) { call.NotAvailable(); }
int cmdAdd3D(ScriptCall& call) { call.NotAvailable(); }

// Integral, projection, sum and mask commands.

int cmdProjectionHSpectre2D(ScriptCall& call) { call.NotAvailable(); }
int cmdProjectionVSpectre2D(ScriptCall& call) { call.NotAvailable(); }
int cmdIntegraleSpectre1D(ScriptCall& call) { call.NotAvailable(); }
int cmdIntegraleSpectre2D(ScriptCall& call) { call.NotAvailable(); }
int cmdSommeCirculaireSpectre2D(ScriptCall& call) { call.NotAvailable(); }
int cmdSommeDNPA(ScriptCall& call) { call.NotAvailable(); }
int cmdMasqueSecteur(ScriptCall& call) { call.NotAvailable(); }
int cmdBarycentre2D(ScriptCall& call) { call.NotAvailable(); }
int cmdIntegraleSpectre3D(ScriptCall& call) { call.NotAvailable(); }

// Assembling and extracting commands.

int cmdConcat1D(ScriptCall& call) { call.NotAvailable(); }
int cmdConcat2D(ScriptCall& call) { call.NotAvailable(); }
int cmdExtract2D(ScriptCall& call) { call.NotAvailable(); }
int cmdExtract1D(ScriptCall& call) { call.NotAvailable(); }
int cmdConvert1Dto2Drow(ScriptCall& call) { call.NotAvailable(); }
int cmdConvert1Dto2DrowY(ScriptCall& call) { call.NotAvailable(); }
int cmdConvert1Dto2Dcol(ScriptCall& call) { call.NotAvailable(); }
int cmdAppendCol(ScriptCall& call) { call.NotAvailable(); }
int cmdAppendRow(ScriptCall& call) { call.NotAvailable(); }
int cmdAppendRowY(ScriptCall& call) { call.NotAvailable(); }
int cmdRaboutage(ScriptCall& call) { call.NotAvailable(); }
