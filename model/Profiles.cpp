// Depth-profile definitions and the re-interpolation of "cos" profiles.
#include "model/Profiles.h"

#include <cmath>
#include <string>
#include <vector>

#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "platform/CellTable.h"

using namespace modelconst;

// Slots are packed in row order: with rows 1 and 3 marked, slot 1 takes row 1 and slot 2 takes row
// 3, Row records the table row of each slot, and Active[3] ends false.
void TProfiles::ReadFromGrid(const CellTable& grid) {
  TProfiles p = *this;
  // Count and the set of profiled layers are rebuilt from scratch. Slots above the new Count end
  // inactive but keep their other old fields.
  p.Count = 0;
  p.ProfiledLayers.reset();
  for (int r = 1; r <= 3; ++r) {
    p.Active[r] = false;
    // Only the exact text "Y" marks a row; "y" or "yes" leave it unused.
    if (grid.Cell(1, r) != "Y") continue;
    const int s = ++p.Count;
    p.Active[s] = true;
    p.Row[s] = r;
    p.Name[s] = grid.Cell(2, r);
    const long long layer = grid.Int(3, r);
    // The range matches the 256 bits of ProfiledLayers, so the set call below cannot go out of
    // range.
    if (layer < 0 || layer > 255) {
      throw ERangeError(std::string(kRangeCheckError) + ": the layer of profile row " +
                        std::to_string(r) + " must be 0 to 255");
    }
    p.Layer[s] = static_cast<int32_t>(layer);
    p.Parameter[s] = grid.Cell(4, r);
    p.Shape[s] = grid.Cell(5, r);
    const long long sublayers = grid.Int(8, r);
    if (sublayers < INT32_MIN || sublayers > INT32_MAX) {
      throw ERangeError(std::string(kRangeCheckError) + ": the sublayer count of profile row " +
                        std::to_string(r) + " is out of range");
    }
    p.SublayerCount[s] = static_cast<int32_t>(sublayers);
    p.Value1[s] = grid.Float(6, r);
    p.Value2[s] = grid.Float(7, r);
    p.Weight[s] = grid.Float(9, r);
    // Two profiles on the same layer mark the same bit.
    p.ProfiledLayers.set(static_cast<std::size_t>(layer));
  }
  *this = std::move(p);
}

void ApplyCosProfile(TMultiLayer& m, int slot, const TProfiles& profiles) {
  if (slot < 1 || slot > 3) {
    throw ERangeError(std::string(kRangeCheckError) + ": profile slot " + std::to_string(slot) +
                      " does not exist (1 to 3)");
  }
  if (profiles.Shape[slot] != "cos") return;
  const std::string& word = profiles.Parameter[slot];
  std::vector<double>* v = nullptr;
  // Both density words select the same vector; the word also decides below which potentials are
  // recomputed. An unknown word returns with the model unchanged.
  if (word == "rhoN" || word == "rhoX") {
    v = &m.Density;
  } else if (word == "b") {
    v = &m.B;
  } else if (word == "bi") {
    v = &m.Bi;
  } else if (word == "f") {
    v = &m.F;
  } else if (word == "fi") {
    v = &m.Fi;
  } else if (word == "M") {
    v = &m.Magnetisation;
  } else if (word == "theta") {
    v = &m.Theta;
  } else if (word == "phi") {
    v = &m.Phi;
  } else {
    return;
  }
  const long a = profiles.FirstSublayer[slot];
  const long b = profiles.LastSublayer[slot];
  const long n = profiles.SublayerCount[slot];
  // A slot whose profile generation left no sublayers is passed over without error.
  if (n < 1) return;
  const long size = static_cast<long>(v->size());
  // Checked before any write, so a failure leaves the model unchanged. The run a .. a+n-1 must lie
  // inside both the parameter vector and PotentialDown.
  if (a < 0 || b < 0 || b >= size || a + n - 1 >= size ||
      a + n - 1 >= static_cast<long>(m.PotentialDown.size())) {
    throw ERangeError(std::string(kIndexError) + ": the sublayers of profile " +
                      std::to_string(slot) + " lie outside the model's layers");
  }
  // The endpoints are read before the loop overwrites the run.
  const double va = (*v)[a];
  const double vb = (*v)[b];
  // A single sublayer is both the first and the last: it keeps its value
  // (the interpolation below would divide 0 by 0).
  if (n >= 2) {
    // Example: n = 3, va = 0, vb = 2 gives 0, 1 and 2, since cos(pi/2) is 0. With n = 5 the inner
    // points are about 0.29, 1 and 1.71, crowding toward the ends.
    for (long d = 0; d < n; ++d) {
      (*v)[a + d] = va + (vb - va) * (1.0 - std::cos(kPi * d / (n - 1))) / 2.0;
    }
  }
  // rhoN and b recompute the neutron potentials from density, b and bi, with magnetisation
  // splitting up and down. rhoX recomputes only the real and imaginary parts from f and fi, and M
  // only the spin-split pair. The other words change the parameter alone.
  for (long i = a; i < a + n; ++i) {
    if (word == "rhoN" || word == "b") {
      m.PotentialRe[i] = kKn * m.Density[i] * m.B[i];
      m.PotentialIm[i] = -kKn * m.Density[i] * m.Bi[i];
      m.PotentialUp[i] = m.PotentialRe[i] + kMuN * m.Magnetisation[i];
      m.PotentialDown[i] = m.PotentialRe[i] - kMuN * m.Magnetisation[i];
    } else if (word == "rhoX") {
      m.PotentialRe[i] = kKx * m.Density[i] * m.F[i];
      m.PotentialIm[i] = -kKx * m.Density[i] * m.Fi[i];
    } else if (word == "M") {
      m.PotentialUp[i] = m.PotentialRe[i] + kMuN * m.Magnetisation[i];
      m.PotentialDown[i] = m.PotentialRe[i] - kMuN * m.Magnetisation[i];
    }
  }
}
