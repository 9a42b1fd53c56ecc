#include "script/core/ScriptStoreArithmetic.h"

#include "spectra/SpectrumArithmetic.h"
#include "spectra/SpectrumError.h"

void ForwardSpectrumErrors(const ScriptCall& call, const std::function<void()>& work) {
  try {
    work();
  } catch (const ESpectrumError& e) {
    throw EScriptCommandError(call.Command() + " : " + e.what());
  }
}

namespace {

using TwoSpectraOperation = bool (*)(spectlist&, const std::string&, const std::string&,
                                     const std::string&);
using ScalarOperation = bool (*)(spectlist&, const std::string&, const std::string&, double);

int TwoSpectra(ScriptCall& call, spectlist& store, TwoSpectraOperation operation) {
  ForwardSpectrumErrors(call, [&] { operation(store, call.Text(1), call.Text(2), call.Text(3)); });
  return 0;
}

int WithScalar(ScriptCall& call, spectlist& store, ScalarOperation operation) {
  const auto x = static_cast<double>(call.Number(1));
  ForwardSpectrumErrors(call, [&] { operation(store, call.Text(2), call.Text(3), x); });
  return 0;
}

}  // namespace

int StoreDelete(ScriptCall& call, spectlist& store) {
  DeleteSpectrum(store, call.Text(1));
  return 0;
}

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
