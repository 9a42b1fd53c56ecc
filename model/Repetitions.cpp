// Expansion of a repeated block of layers, with the depth functions of the
// thickness, roughness, magnetisation and in-plane angle.
#include <string>

#include "model/DataReflecForm.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"

using namespace modelconst;

namespace {

// Stores z in the parser before asking for its value, so each call evaluates the compiled
// expression at the depth passed in, whatever an earlier call left there.
double Evaluate(TParser& parser, double z) {
  parser.Z = z;
  return static_cast<double>(parser.Value());
}

}  // namespace

// Builds Expanded and ExpandedSource from the layer stack: a layer whose repetition lock is
// nonzero is copied once, the first run of layers locked at zero is written NrOfMultilayers times
// in a row with the depth functions applied, and any later zero-locked layer is left out.
void TMultiLayer::ExpandRepetitions(const TExperimentalParameters& p) {
  TdataReflecForm& form = *dataReflecForm;
  // Every expression is compiled, used or not.
  form.ParserThickness.SetExpression(p.ThicknessFunction);
  form.ParserRoughness.SetExpression(p.RoughnessFunction);
  form.ParserMagnetization.SetExpression(p.MagnetizationFunction);
  form.ParserPhi.SetExpression(p.PhiFunction);

  // Capacity of the expanded stack: next throws once a 1000th slot is asked for, so a block of 10
  // layers repeated 100 times fails.
  constexpr std::size_t kMaxExpanded = 999;
  TLayerVectors out;
  out.Resize(kMaxExpanded);
  std::vector<TExpandedSource> sources;
  std::size_t i = 0;
  // Records each slot's source, repetition 0 for a plain layer and 1 to NrOfMultilayers for a
  // copy, and hands out the slot index.
  auto next = [&](long layer, long repetition) {
    if (i >= kMaxExpanded) {
      throw ERangeError(std::string(kRangeCheckError) +
                        ": the repeated multilayer has more than 999 layers");
    }
    sources.push_back({static_cast<std::size_t>(layer), repetition});
    return i++;
  };
  const long count = static_cast<long>(LayerCount);
  bool expanded = false;
  for (long j = 0; j < count; ++j) {
    const bool repeated = FitLock[kKindRepetition].at(j) == 0;
    if (!repeated) {
      out.CopyLayer(*this, j, next(j, 0));
      continue;
    }
    if (expanded) continue;  // the rest of the first block, and any later block
    long blockEnd = j;
    while (blockEnd + 1 < count && FitLock[kKindRepetition][blockEnd + 1] == 0) ++blockEnd;
    double sum = 0.0;
    // With NrOfMultilayers at zero or below the block gives no layers.
    for (long rep = 0; rep < p.NrOfMultilayers; ++rep) {
      for (long k = j; k <= blockEnd; ++k) {
        const std::size_t o = next(k, rep + 1);
        double t = Thickness.at(k);
        if (p.UseThicknessFunction) {
          // sum holds the thicknesses already written for this block, so with t = 2e-9, sum =
          // 10e-9 and a function giving 0.5, z = 12 and t becomes 2.5e-9.
          const double z = (t + sum) * 1e9;
          t = t + Evaluate(form.ParserThickness, z) * 1e-9;
        }
        out.Thickness[o] = t;
        out.Density[o] = Density.at(k);
        out.B[o] = B.at(k);
        out.Bi[o] = Bi.at(k);
        out.F[o] = F.at(k);
        out.Fi[o] = Fi.at(k);
        out.Magnetisation[o] = Magnetisation.at(k);
        out.Theta[o] = Theta.at(k);
        out.Phi[o] = Phi.at(k);
        out.TotalInduction[o] = TotalInduction.at(k);
        out.TotalInductionTheta[o] = TotalInductionTheta.at(k);
        out.TotalInductionPhi[o] = TotalInductionPhi.at(k);
        out.PotentialRe[o] = PotentialRe.at(k);
        out.PotentialIm[o] = PotentialIm.at(k);
        out.PotentialUp[o] = PotentialUp.at(k);
        out.PotentialDown[o] = PotentialDown.at(k);
        // Adding the adjusted t makes the depths of later copies follow the changed thicknesses.
        sum += t;
        const double z = sum * 1e9;
        // Only a layer with a nonzero moment gets the function; the spin-up and spin-down
        // potentials are rebuilt around PotentialRe from the new M.
        if (p.UseMagnetizationFunction && out.Magnetisation[o] != 0.0) {
          const double M = out.Density[o] * kMu0MuB * Evaluate(form.ParserMagnetization, z);
          out.Magnetisation[o] = M;
          out.PotentialUp[o] = out.PotentialRe[o] + kMuN * M;
          out.PotentialDown[o] = out.PotentialRe[o] - kMuN * M;
        }
        if (p.UsePhiFunction && out.Magnetisation[o] != 0.0) {
          // The function gives degrees: 90 becomes pi/2.
          out.Phi[o] = Evaluate(form.ParserPhi, z) * kPi / 180.0;
        }
        out.Sigma[o] = Sigma.at(k);
        // Unlike the thickness, the roughness function replaces the stored value instead of adding
        // to it.
        if (p.UseRoughnessFunction) out.Sigma[o] = Evaluate(form.ParserRoughness, z) * 1e-9;
        out.Xsi[o] = Xsi.at(k);
        out.Hurst[o] = Hurst.at(k);
      }
    }
    expanded = true;
  }
  out.Resize(i);
  Expanded = std::move(out);
  ExpandedSource = std::move(sources);
}
