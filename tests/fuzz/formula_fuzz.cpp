// The formula parser (compile and evaluate) and the spectra editor's
// expressions over a few stored spectra of both stores.
#include <string>

#include "parser/Parser.h"
#include "spectra/SpectrumExpressions.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

// Gives each store three spectra, A, B and long, sized 5, 5 and 7; point (i, j) of the n-th holds
// 1.5i - j + n, so long at i = 4, j = 1 holds 6 - 1 + 2 = 7.
void StoreSamples() {
  fuzz::ClearStores();
  for (spectlist* store : {&Spectres1D, &Spectres2D}) {
    const bool twoD = store == &Spectres2D;
    const char* names[3] = {"A", "B", "long"};
    const int sizes[3] = {5, 5, 7};
    for (int n = 0; n < 3; ++n) {
      spectre& s = *store->Slot(AllocateSpectrum(*store, names[n], sizes[n], twoD ? 3 : 1, 1));
      for (int i = 0; i < s.Nx; ++i)
        for (int j = 0; j < s.Ny; ++j) {
          s.Points(i, j, 0).X = i;
          s.Points(i, j, 0).Y = j;
          s.Points(i, j, 0).Value = 1.5 * i - j + n;
        }
    }
  }
}

}  // namespace

VELTRANE_FUZZ_TARGET(formula) {
  fuzz::QuietServices();
  if (size < 1) return 0;
  // The first byte only picks the case; the size check above keeps size - 1 from wrapping.
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      TParser parser;
      parser.X = 0.5;
      fuzz::Expect([&] {
        parser.CompileExpression(text);
        parser.EvaluateExpression();
        // The same compiled expression is evaluated a second time, at a negative X after 0.5.
        parser.X = -3;
        parser.EvaluateExpression();
      });
      break;
    }
    case 1:
      StoreSamples();
      fuzz::Expect([&] { RunEditCommand(true, text); });
      break;
    default:
      StoreSamples();
      fuzz::Expect([&] { RunEditCommand(false, text); });
      break;
  }
  // Otherwise the spectra an edit command made would still be there for the next input.
  fuzz::ClearStores();
  return 0;
}
