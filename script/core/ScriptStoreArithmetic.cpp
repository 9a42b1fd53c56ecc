/*
 * Runs the store arithmetic commands on whatever store each caller passes. Before calling a
 * spectrum operation, each command checks that the store has room for the result that operation
 * would make. It then turns the operation's ESpectrumError into a script command error that names
 * the command.
 */
#include "script/core/ScriptStoreArithmetic.h"

#include "spectra/SpectrumArithmetic.h"
#include "spectra/SpectrumError.h"

void ForwardSpectrumErrors(const ScriptCall& call, const std::function<void()>& work) {
  try {
    work();
  } catch (const ESpectrumError& e) {
    // The new message is the command, " : ", then the spectrum error's own text.
    throw EScriptCommandError(call.Command() + " : " + e.what());
  }
}

void RequireRoomForResult(const ScriptCall& call, const spectlist& store, const std::string& source,
                          const std::string& result) {
  // Only a source found at position 1 or more triggers the room check; otherwise the operation is
  // left to do nothing.
  if (FindSpectrumByName(store, source) >= 1) call.RequireRoom(store, {result});
}

namespace {

using TwoSpectraOperation = bool (*)(spectlist&, const std::string&, const std::string&,
                                     const std::string&);
using ScalarOperation = bool (*)(spectlist&, const std::string&, const std::string&, double);

// The operations combine two stored spectra of the same sizes, and do
// nothing otherwise. The sum holds the slot of its scratch spectrum while it
// makes a new result, unless that scratch name is stored already or is the
// result's.
int TwoSpectra(ScriptCall& call, spectlist& store, TwoSpectraOperation operation) {
  const spectre* a = GetSpectrum(store, call.Text(1));
  const spectre* b = GetSpectrum(store, call.Text(2));
  // Room is checked only for two found sources with equal Nx, Ny and Nz; otherwise the operation
  // still runs and its own rules apply.
  if (a != nullptr && b != nullptr && a->Nx == b->Nx && a->Ny == b->Ny && a->Nz == b->Nz) {
    const bool scratchHeld = operation == AddSpectra &&
                             !SameSpectrumName(call.Text(3), kAddScratchName) &&
                             FindSpectrumByName(store, kAddScratchName) < 1;
    // The extra count of 1 reserves the sum's scratch slot alongside the result.
    call.RequireRoom(store, {call.Text(3)}, scratchHeld ? 1 : 0);
  }
  // The operation's bool result is dropped, and the command returns 0 either way.
  ForwardSpectrumErrors(call, [&] { operation(store, call.Text(1), call.Text(2), call.Text(3)); });
  return 0;
}

int WithScalar(ScriptCall& call, spectlist& store, ScalarOperation operation) {
  // Argument 1 is the scalar, and 2 and 3 name the source and the result, in the [x, A, B] order.
  const auto x = static_cast<double>(call.Number(1));
  // The division refuses 0 and makes nothing.
  if (!(operation == DivideSpectrumByScalar && x == 0.0))
    RequireRoomForResult(call, store, call.Text(2), call.Text(3));
  ForwardSpectrumErrors(call, [&] { operation(store, call.Text(2), call.Text(3), x); });
  return 0;
}

}  // namespace

int StoreDelete(ScriptCall& call, spectlist& store) {
  DeleteSpectrum(store, call.Text(1));
  return 0;
}

// Each command hands its operation to the shared helper, and the store comes from the calling
// handler.
int StoreAdd(ScriptCall& call, spectlist& store) { return TwoSpectra(call, store, AddSpectra); }
int StoreSubtract(ScriptCall& call, spectlist& store) {
  return TwoSpectra(call, store, SubtractSpectra);
}
int StoreMultiply(ScriptCall& call, spectlist& store) {
  return TwoSpectra(call, store, MultiplySpectra);
}
int StoreDivide(ScriptCall& call, spectlist& store) {
  return TwoSpectra(call, store, DivideSpectra);
}

int StoreScalarAdd(ScriptCall& call, spectlist& store) {
  return WithScalar(call, store, AddScalarToSpectrum);
}
int StoreScalarSubtract(ScriptCall& call, spectlist& store) {
  return WithScalar(call, store, SubtractScalarFromSpectrum);
}
int StoreScalarMultiply(ScriptCall& call, spectlist& store) {
  return WithScalar(call, store, MultiplySpectrumByScalar);
}
int StoreScalarDivide(ScriptCall& call, spectlist& store) {
  return WithScalar(call, store, DivideSpectrumByScalar);
}
