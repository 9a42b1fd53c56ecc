// The store arithmetic commands: each hands its arguments, in the order of its
// operation, to one operation of the spectrum store it is given and does
// nothing else (the operation's own rules decide about missing sources,
// sizes that differ and results that do not exist yet). The one-, two- and
// three-dimensional members of a row share one of these, each passing its own
// store.
#pragma once

#include "script/core/ScriptInterpreter.h"
#include "spectra/Spectrum.h"

// [name]: the spectrum is freed and its slot emptied.
int StoreDelete(ScriptCall& call, spectlist& store);
// [A, B, C]: C := A + B, A - B, A x B, A / B.
int StoreAdd(ScriptCall& call, spectlist& store);
int StoreSubtract(ScriptCall& call, spectlist& store);
int StoreMultiply(ScriptCall& call, spectlist& store);
int StoreDivide(ScriptCall& call, spectlist& store);
// [x, A, B]: B := A + x, A - x, A x x, A / x (x = 0 is refused by the division).
int StoreScalarAdd(ScriptCall& call, spectlist& store);
int StoreScalarSubtract(ScriptCall& call, spectlist& store);
int StoreScalarMultiply(ScriptCall& call, spectlist& store);
int StoreScalarDivide(ScriptCall& call, spectlist& store);

// Runs `work`; an error that a spectrum operation or file raises
// (ESpectrumError) is raised again as a command error naming the command.
void ForwardSpectrumErrors(const ScriptCall& call, const std::function<void()>& work);
