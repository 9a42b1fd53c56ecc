// The store arithmetic commands: each hands its arguments, in the order of its
// operation, to one operation of the spectrum store it is given (the
// operation's own rules decide about missing sources, sizes that differ and
// results that do not exist yet); a result the operation would make in a
// full store stops the script first, since the store says nothing. The one-, two- and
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

// Before an operation that makes `result` from the stored `source` (a
// spectrum of that name is reused): refused when the store has no room for
// it. A missing source is not checked: the operation then does nothing.
void RequireRoomForResult(const ScriptCall& call, const spectlist& store, const std::string& source,
                          const std::string& result);

// Runs `work`; an error that a spectrum operation or file raises
// (ESpectrumError) is raised again as a command error naming the command.
void ForwardSpectrumErrors(const ScriptCall& call, const std::function<void()>& work);
