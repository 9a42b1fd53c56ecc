// The handlers of the script commands, one per row of the command table (a
// handler may be registered under several names). A handler reads its
// arguments from its ScriptCall by position: Text(k) and Number(k) as the
// executor converted them, Count/Index/IndexBelow/Step/Finite for numbers
// that must be usable (refused with a message naming the command and the
// argument), Find1D/Find2D/Find3D for spectra by name (nullptr: do nothing),
// FilePath for file names, Host() for the logbook and the timer, and
// RunWithTimerOff for commands that turn the line timer off while they work.
#pragma once

#include "script/core/ScriptInterpreter.h"

// ---- ScriptVariableCommands.cpp

// Variable, pause and log commands.
int cmdSetString(ScriptCall& call);
int cmdSetTab(ScriptCall& call);
int cmdAddcomment(ScriptCall& call);  // addcomment, addcomment
int cmdDelay(ScriptCall& call);       // delay, delay
int cmdPause(ScriptCall& call);

// ---- ScriptFileCommands.cpp

// File commands.
int cmdReadspectre2D(ScriptCall& call);
int cmdLectureFichierHADAS(ScriptCall& call);
int cmdReadHADASglatt(ScriptCall& call);
int cmdOpenspectre(ScriptCall& call);
int cmdOpenNeXuS(ScriptCall& call);
int cmdOpenNeXuSQNL(ScriptCall& call);
int cmdSaveSpectre(ScriptCall& call);
int cmdSaveSpectre1D(ScriptCall& call);
int cmdSaveSpectre2D(ScriptCall& call);
int cmdSaveSpectre3D(ScriptCall& call);
int cmdOpenKEVO(ScriptCall& call);
int cmdSaveToASCII1D(ScriptCall& call);
int cmdSaveToASCII2D(ScriptCall& call);
int cmdSaveToASCII3D(ScriptCall& call);
int cmdReadLAMPD17(ScriptCall& call);

// Spectrum building commands.
int cmdSetExpCond(ScriptCall& call);
int cmdSetComment(ScriptCall& call);
int cmdAddpt(ScriptCall& call);
int cmdAddpoint1D(ScriptCall& call);
int cmdClearspectre(ScriptCall& call);
int cmdAddspectre(ScriptCall& call);

// Smoothing commands.
int cmdSmooth1D(ScriptCall& call);
int cmdSmooth2D(ScriptCall& call);

// Store arithmetic commands on the 1D store (each forwards to the row's
// handler in ScriptStoreArithmetic.h, which takes the store as a parameter).
int cmdDelSpectre1D(ScriptCall& call);       // delSpectre1D, del1D
int cmdAddSpectre1D(ScriptCall& call);       // addSpectre1D, add1D
int cmdSubSpectre1D(ScriptCall& call);       // subSpectre1D, sub1D
int cmdMultSpectre1D(ScriptCall& call);      // multSpectre1D, mult1D
int cmdDivSpectre1D(ScriptCall& call);       // divSpectre1D, div1D
int cmdScalAddSpectre1D(ScriptCall& call);   // scalAddSpectre1D, scalAdd1D
int cmdScalSubSpectre1D(ScriptCall& call);   // scalSubSpectre1D, scalSub1D
int cmdScalMultSpectre1D(ScriptCall& call);  // scalMultSpectre1D, scalMult1D
int cmdScalDivSpectre1D(ScriptCall& call);   // scalDivSpectre1D, scalDiv1D

// ---- ScriptStoreCommands.cpp

// Store operation commands.
int cmdSqrt1D(ScriptCall& call);
int cmdPos1D(ScriptCall& call);
int cmdDelSpectre2D(ScriptCall& call);       // delSpectre2D, del2D
int cmdAddSpectre2D(ScriptCall& call);       // addSpectre2D, add2D
int cmdSubSpectre2D(ScriptCall& call);       // subSpectre2D, sub2D
int cmdMultSpectre2D(ScriptCall& call);      // multSpectre2D, mult2D
int cmdDivSpectre2D(ScriptCall& call);       // divSpectre2D, div2D
int cmdScalAddSpectre2D(ScriptCall& call);   // scalAddSpectre2D, scalAdd2D
int cmdScalSubSpectre2D(ScriptCall& call);   // scalSubSpectre2D, scalSub2D
int cmdScalMultSpectre2D(ScriptCall& call);  // scalMultSpectre2D, scalMult2D
int cmdScalDivSpectre2D(ScriptCall& call);   // scalDivSpectre2D, scalDiv2D
int cmdNormMoniSpectre2D(ScriptCall& call);
int cmdSqrt2D(ScriptCall& call);
int cmdPos2D(ScriptCall& call);
int cmdFFT(ScriptCall& call);
int cmdFFT2(ScriptCall& call);
int cmdConvolve(ScriptCall& call);
int cmdModule1D(ScriptCall& call);
int cmdModule2D(ScriptCall& call);
int cmdFlipUD(ScriptCall& call);
int cmdFlipLR(ScriptCall& call);
int cmdDel3D(ScriptCall& call);
int cmdAdd3D(ScriptCall& call);

// Integral, projection, sum and mask commands.
int cmdProjectionHSpectre2D(ScriptCall& call);  // ProjectionHSpectre2D, ProjH
int cmdProjectionVSpectre2D(ScriptCall& call);  // ProjectionVSpectre2D, ProjV
int cmdIntegraleSpectre1D(ScriptCall& call);
int cmdIntegraleSpectre2D(ScriptCall& call);
int cmdSommeCirculaireSpectre2D(
    ScriptCall& call);               // SommeCirculaireSpectre2D, SommeCirculaire, CircularSum
int cmdSommeDNPA(ScriptCall& call);  // SommeDNPA, SANSsum
int cmdMasqueSecteur(ScriptCall& call);
int cmdBarycentre2D(ScriptCall& call);
int cmdIntegraleSpectre3D(ScriptCall& call);

// Assembling and extracting commands.
int cmdConcat1D(ScriptCall& call);
int cmdConcat2D(ScriptCall& call);
int cmdExtract2D(ScriptCall& call);
int cmdExtract1D(ScriptCall& call);
int cmdConvert1Dto2Drow(ScriptCall& call);
int cmdConvert1Dto2DrowY(ScriptCall& call);
int cmdConvert1Dto2Dcol(ScriptCall& call);  // Convert1Dto2Dcol, Convert1Dto2DcolX
int cmdAppendCol(ScriptCall& call);         // appendCol, appendColX
int cmdAppendRow(ScriptCall& call);
int cmdAppendRowY(ScriptCall& call);
int cmdRaboutage(ScriptCall& call);

// ---- ScriptAxisCommands.cpp

// Axis, resampling, cut and pattern commands.
int cmdCut(ScriptCall& call);
int cmdResize1D(ScriptCall& call);
int cmdResample1D(ScriptCall& call);
int cmdSetX1D(ScriptCall& call);
int cmdSetX2D(ScriptCall& call);
int cmdSetY2D(ScriptCall& call);
int cmdResample(ScriptCall& call);
int cmdResample2D(ScriptCall& call);
int cmdLineX(ScriptCall& call);
int cmdLineY(ScriptCall& call);
int cmdLine(ScriptCall& call);
int cmdGrid(ScriptCall& call);

// Remap and axis-conversion commands.
int cmdConvertL2Q(ScriptCall& call);
int cmdRemapTiTftoQxQz(ScriptCall& call);  // RemapTiTftoQxQz, RemapTiTftoPiPf, RemapPiPftoTiTf
int cmdRemapTOFtoQxQz(ScriptCall& call);
int cmdRemapTOFtoPiPf(ScriptCall& call);
int cmdRemapZELMtoPiPf(ScriptCall& call);
int cmdSetTOFaxisLambda(ScriptCall& call);
int cmdSetTOFaxisQz(ScriptCall& call);
int cmdKratky(ScriptCall& call);

// Three-dimensional commands.
int cmdSpectre3DTo2D(ScriptCall& call);
int cmdRemap_HKL_7R4(ScriptCall& call);

// Spot-finding commands.
int cmdThreshold(ScriptCall& call);
int cmdFindCentres(ScriptCall& call);
int cmdFindCentres2(ScriptCall& call);
int cmdFindCentres3(ScriptCall& call);

// Detector correction and PSD data commands.
int cmdAppendPSDdata(ScriptCall& call);
int cmdCorrectionDetecteur(ScriptCall& call);  // CorrectionDetecteur, Correct
int cmdCorrectionDetecteur2(
    ScriptCall& call);  // CorrectionDetecteur2, CorrectionDetecteur3, Correct2
int cmdCorrect3(ScriptCall& call);
int cmdRead_SPN(ScriptCall& call);
