/*
 * Splits the model's layers into the top part, the repeated cell and the lower part that the
 * outside diffuse programs read. It also checks the stack, the point count, the box values and the
 * thicknesses before an input file is written. ZelmStackPartition fixes the layer order and
 * CheckZelmLimits bounds its expanded size. CheckZelmValues and CheckZelmLayers refuse values the
 * programs cannot take, each throwing EModelError.
 */
#include "simulation/ZelmInputs.h"

#include <cmath>
#include <string>

#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "platform/NumberText.h"

namespace {

// A layer belongs to the repeated block when its repetition lock is 0; an index beyond the lock
// vector is outside it.
bool InBlock(const TMultiLayer& m, std::size_t g) {
  const auto& lock = m.FitLock[kKindRepetition];
  return g < lock.size() && lock[g] == 0;
}

}  // namespace

TZelmStack ZelmStackPartition(const TMultiLayer& m, const TExperimentalParameters& p) {
  TZelmStack s;
  if (m.LayerCount < 2) return s;
  // Index LayerCount - 1 is never sent; the layers go top first from LayerCount - 2 down to 1.
  // Each loop tests g >= 1 before decrementing, so the unsigned index stops at 0 without wrapping,
  // and the substrate is left out.
  const std::size_t top = m.LayerCount - 2;
  if (!m.RepetitionActive) {
    s.NCell = static_cast<int>(top);
    for (std::size_t g = top; g >= 1; --g) s.Layers.push_back(g);
    return s;
  }
  // Example: LayerCount 6 with layers 2 and 1 marked gives the top part 4, 3, the cell 2, 1 and an
  // empty lower part. Once an unmarked layer ends the cell, every layer below it goes to the lower
  // part, marked or not.
  std::size_t g = top;
  while (g >= 1 && !InBlock(m, g)) {
    s.Layers.push_back(g--);
    ++s.NTop;
  }
  while (g >= 1 && InBlock(m, g)) {
    s.Layers.push_back(g--);
    ++s.NCell;
  }
  s.NRep = p.NrOfMultilayers;
  while (g >= 1) {
    s.Layers.push_back(g--);
    ++s.NBelow;
  }
  return s;
}

void CheckZelmLimits(const TMultiLayer& m, const TZelmStack& stack, int points, int minPoints) {
  if (m.LayerCount < 2)
    throw EModelError("The layer model needs at least 2 layers (ambient medium and substrate).");
  // ExpandedCount multiplies in long long. NTop 2, NCell 3 and NRep 100 give 302 and are refused.
  // A negative NRep is refused with the same message.
  if (stack.ExpandedCount() > kZelmMaxExpandedLayers || stack.NRep < 0)
    throw EModelError("The repeated stack holds " + std::to_string(stack.ExpandedCount()) +
                      " layers; the diffuse calculation takes at most " +
                      std::to_string(kZelmMaxExpandedLayers) + ".");
  if (points > kZelmMaxPoints || points < minPoints)
    throw EModelError("The number of points must lie between " + std::to_string(minPoints) +
                      " and " + std::to_string(kZelmMaxPoints) + ".");
}

void CheckZelmValues(const TZelmSheetValues& b) {
  const struct {
    double value;
    const char* name;
  } factors[] = {{b.ReplicationFactor, "The replication factor of the roughness"},
                 {b.ReplicationFactorMag, "The magnetic replication factor"}};
  for (const auto& f : factors) {
    // The fraction is dropped first, so 2.7 is checked as 2. A NaN fails both comparisons and is
    // refused.
    const double whole = std::trunc(f.value);
    if (!(whole >= kZelmMinReplication && whole <= kZelmMaxReplication))
      throw EModelError(std::string(f.name) + " is " + numtext::General(f.value) +
                        "; it must lie between " + numtext::General(kZelmMinReplication) + " and " +
                        numtext::General(kZelmMaxReplication) + ".");
  }
  const struct {
    double value;
    const char* name;
  } lengths[] = {{b.SampleLengthBox, "The sample length"},
                 {b.LateralCorrelation, "The lateral correlation length of the roughness"},
                 {b.DomainsSize, "The average size of the magnetic domains"}};
  for (const auto& l : lengths)
    if (l.value < 0)
      throw EModelError(std::string(l.name) + " is " + numtext::General(l.value) +
                        "; it must be 0 or more.");
  // Each efficiency is the length of a polarisation vector.
  const struct {
    double value;
    const char* name;
  } efficiencies[] = {{b.PolarizerEffBox, "The polariser efficiency"},
                      {b.AnalyzerEffBox, "The analyser efficiency"}};
  for (const auto& e : efficiencies)
    if (!(std::fabs(e.value) <= 1.0 + kZelmPolarisationRounding))
      throw EModelError(std::string(e.name) + " is " + numtext::General(e.value) +
                        "; it must lie between -1 and 1.");
}

void CheckZelmLayers(const TMultiLayer& m, const TZelmStack& stack) {
  for (std::size_t g : stack.Layers) {
    // Indices beyond the thickness vector are skipped, and -0 does not compare below 0.
    if (g >= m.Thickness.size() || !(m.Thickness[g] < 0)) continue;
    // The row comes from GridRow when it is long enough, else it is the index plus 1. The
    // thickness is shown in nm (metres times 1e9).
    const long long row = g < m.GridRow.size() ? m.GridRow[g] : static_cast<long long>(g) + 1;
    throw EModelError("The thickness of the layer in row " + std::to_string(row) + " is " +
                      numtext::General(m.Thickness[g] * 1e9, 10) + " nm; it must be 0 or more.");
  }
}
