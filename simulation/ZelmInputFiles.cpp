/*
 * Builds the input files of the outside diffuse-scattering and polarised-reflectivity programs as
 * vectors of text lines, writes them, and reads back the fit result and the ".ref" curves. Each
 * writer first takes the stack partition and runs the limit checks, so an EModelError comes before
 * any line is produced. Head then writes the instrument lines the diffuse files share. Stack walks
 * the partition's layer indices and calls a per-file lambda for each layer block. The readers
 * gather every value into local storage before the model or the spectra are touched, so a failing
 * file leaves them as they were.
 */
#include "simulation/ZelmInputFiles.h"

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "platform/NumberText.h"
#include "platform/TextLines.h"
#include "simulation/ZelmLayerValues.h"
#include "spectra/FileHelpers.h"
#include "spectra/MapImportSupport.h"
#include "spectra/Spectrum.h"

namespace {

using Lines = std::vector<std::string>;

// "value<TAB>comment"
std::string C(const std::string& value, const char* comment) { return value + "\t" + comment; }
std::string F(double v, int p, int d) { return numtext::Fixed(v, p, d); }
std::string G(double v) { return numtext::General(v); }
std::string I(long long v) { return std::to_string(v); }

// The 22 head lines of "mult.ent"; `middle` puts the efficiencies on the
// middle line of each polarisation triple.
void Head(Lines& out, const TZelmControls& c, bool middle) {
  const TZelmSheetValues& b = c.Boxes;
  out.push_back(C(F(b.Slit1box, 5, 1), "First slit opening (mm)"));
  out.push_back(C(F(b.Slit2box, 5, 1), "Second slit opening (mm)"));
  out.push_back(C(F(b.SampleLengthBox, 5, 1), "Sample length (mm)"));
  out.push_back(C(F(b.D1box, 5, 1), "Distance slit1-sample (mm)"));
  out.push_back(C(F(b.D2box, 5, 1), "Distance slit2-sample (mm)"));
  out.emplace_back();
  // Each efficiency lands on the y line of its triple. With `middle` false the triple reads eff,
  // 0, 0; with it true it reads 0, eff, 0. The z line is always 0, and a blank line closes the
  // triple.
  const auto triple = [&](double eff, const char* y, const char* x, const char* z) {
    if (middle) {
      out.push_back(C(F(0, 3, 2), x));
      out.push_back(C(F(eff, 3, 2), y));
    } else {
      out.push_back(C(F(eff, 3, 2), y));
      out.push_back(C(F(0, 3, 2), x));
    }
    out.push_back(C(F(0, 3, 2), z));
    out.emplace_back();
  };
  triple(b.PolarizerEffBox, "Piy", "Pix incident polarization (polarizer)", "Piz");
  triple(b.AnalyzerEffBox, "Pfy", "Pfx outgoing polarization (polarizer)", "Pfz");
  // The nm box becomes Angstrom in long double with a single rounding, as ZelmTimesTen does, so
  // 0.43 nm is written from 4.3.
  out.push_back(C(F(static_cast<double>(static_cast<long double>(c.LambdaBox) * 10.0L), 3, 2),
                  "lambda (A°)"));
  out.push_back(C(F(b.ainminbox, 3, 1), "alpha i min (mrad)"));
  out.push_back(C(F(b.ainmaxbox, 5, 1), "alpha i max (mrad)"));
  out.push_back(C(F(b.aoutminbox, 3, 1), "alpha f min (mrad)"));
  out.push_back(C(F(b.aoutmaxbox, 5, 1), "alpha f max (mrad)"));
  // The one point-count box serves both angle axes.
  out.push_back(C(G(b.ANrPtsBox), "number of points in alpha i"));
  out.push_back(C(G(b.ANrPtsBox), "number of points in alpha f"));
  out.emplace_back();
}

// The stack: counts and layer blocks in the partition's order. `bareCounts`
// writes every count alone on its line (always so with repetition).
template <class Block>
void Stack(Lines& out, const TMultiLayer& m, const TZelmStack& s, bool bareCounts, Block block) {
  // `next` runs through s.Layers across every `blocks` call. The blocks must therefore be asked
  // for in the partition's order (top, cell, lower), and their counts must add up to
  // Layers.size().
  std::size_t next = 0;
  const auto blocks = [&](int n) {
    for (int k = 0; k < n; ++k) block(s.Layers[next++]);
  };
  // Without repetition the partition puts every layer in the cell. The file shows an empty top
  // part, one cell of NCell layers repeated once, and an empty lower part.
  if (!m.RepetitionActive) {
    out.push_back(bareCounts ? "0" : C("0", "no layer on top of the ML"));
    out.emplace_back();
    out.push_back(bareCounts ? I(s.NCell) : C(I(s.NCell), "number of layers in the unit cell"));
    out.emplace_back();
    blocks(s.NCell);
    out.push_back(bareCounts ? "1" : C("1", "number of repetitions of the unit cell"));
    out.emplace_back();
    out.push_back(bareCounts ? "0" : C("0", "no layer under the ML"));
    out.emplace_back();
    return;
  }
  // With repetition the counts stand bare whatever `bareCounts` says. The repetition count follows
  // the cell's blocks with no blocks of its own, and the lower part's count comes before its
  // blocks.
  out.push_back(I(s.NTop));
  out.emplace_back();
  blocks(s.NTop);
  out.push_back(I(s.NCell));
  out.emplace_back();
  blocks(s.NCell);
  out.push_back(I(s.NRep));
  out.emplace_back();
  out.push_back(I(s.NBelow));
  out.emplace_back();
  blocks(s.NBelow);
}

// Partition and limit check in one step; `points` is held to 0..kZelmMaxPoints because the default
// minimum is 0.
TZelmStack CheckedStack(const TMultiLayer& m, const TExperimentalParameters& p, int points) {
  TZelmStack s = ZelmStackPartition(m, p);
  CheckZelmLimits(m, s, points);
  return s;
}

}  // namespace

Lines ZelmInputLines(const TZelmControls& c, const TMultiLayer& m, const TExperimentalParameters& p,
                     TZelmPolarisationLines layout) {
  const TZelmSheetValues& b = c.Boxes;
  // All three checks run before any line is built, so a refused value throws with nothing
  // produced.
  const TZelmStack s = CheckedStack(m, p, b.ANrPtsBox);
  CheckZelmValues(b);
  CheckZelmLayers(m, s);
  // Every layer and the substrate get the box angle plus 0.01 degrees here, not the layer's own
  // Phi.
  const double phi = ZelmBoxPhi(c.PhiBox);
  Lines out;
  Head(out, c, layout == TZelmPolarisationLines::MiddleLine);
  Stack(out, m, s, false, [&](std::size_t g) {
    const TZelmLayerValues v = ZelmLayerValues(m, g);
    out.push_back(C(F(v.Thickness, 5, 1), "thickness (A°)"));
    out.push_back(C(F(v.Nb, 5, 3), "Nb (in A°-²) *1e-6"));
    out.push_back(C(F(v.Nbi, 5, 3), "Nbi (in A°-²) *1e-6"));
    out.push_back(C(F(v.Nmag, 5, 3), "Nmag (in A°-²) *1e-6"));
    out.push_back(C(F(phi, 5, 2), "phi (deg) 0 along Ox, 90° along Oy"));
    out.push_back(C(F(b.delta_Phi, 5, 1), "delta phi (deg)"));
    out.emplace_back();
  });
  // Layer 0, the substrate, is outside s.Layers and is written after the stack without a
  // thickness.
  const TZelmLayerValues sub = ZelmLayerValues(m, 0);
  out.push_back(C(F(sub.Nb, 5, 3), "substrate Nb (in A°-²) *1e-6"));
  out.push_back(C(F(sub.Nbi, 5, 3), "substrate Nbi (in A°-²) *1e-6"));
  out.push_back(C(F(sub.Nmag, 5, 3), "substrate Nmag (in A°-²) *1e-6"));
  out.push_back(C(F(phi, 5, 2), "phi (deg) 0 along Ox, 90° along Oy"));
  out.push_back(C(F(b.delta_Phi, 5, 1), "substrate delta phi (deg)"));
  out.emplace_back();
  out.push_back(C(F(b.DomainsSize, 5, 3), "average size of domains (µm)"));
  out.push_back(C(G(b.ReplicationFactorMag), "replication factor [units of layers]"));
  out.emplace_back();
  out.push_back(C(F(ZelmTimesTen(b.Roughness), 5, 1), "rms structural roughness (A°)"));
  out.push_back(C(F(ZelmTimesTen(b.LateralCorrelation), 5, 1), "letaral correlation length"));
  out.push_back(C(G(b.ReplicationFactor), "replication factor [units of layers]"));
  out.emplace_back();
  out.push_back(C(F(b.ScalingFactorBox, 5, 4), "scaling factor"));
  // The magnetic scaling is written twice, once for xx and once for yy.
  out.push_back(C(F(c.CalDiffMag, 5, 4), "scaling factor xx"));
  out.push_back(C(F(c.CalDiffMag, 5, 4), "scaling factor yy"));
  out.push_back(C(F(b.CalDiff, 5, 4), "scaling factor rough"));
  out.emplace_back();
  out.push_back(C(F(b.AresoBox, 5, 1), "resolution in alpha in FWHM (mrad)"));
  out.push_back(C(F(b.AresoBox, 5, 1), "resolution in alpha f FWHM (mrad)"));
  out.push_back(C(G(b.ANrPtsBox), "number of points in alpha in"));
  out.push_back(C(G(b.ANrPtsBox), "number of points in alpha f"));
  return out;
}

Lines ZelmNonCollInputLines(const TZelmControls& c, const TMultiLayer& m,
                            const TExperimentalParameters& p) {
  const TZelmSheetValues& b = c.Boxes;
  const TZelmStack s = CheckedStack(m, p, b.ANrPtsBox);
  CheckZelmValues(b);
  CheckZelmLayers(m, s);
  Lines out;
  // This layout always uses the middle-line head and writes bare numbers without tab comments.
  // Each layer sends its own Phi, which ZelmLayerValues has already shifted by 0.01 degrees.
  Head(out, c, true);
  Stack(out, m, s, true, [&](std::size_t g) {
    const TZelmLayerValues v = ZelmLayerValues(m, g);
    for (double x : {v.Thickness, v.Nb, v.Nbi, v.Nmag, v.Phi}) out.push_back(G(x));
    out.emplace_back();
  });
  const TZelmLayerValues sub = ZelmLayerValues(m, 0);
  // No substrate thickness here; this layout also has no domain-size, magnetic-replication or
  // magnetic-scaling lines.
  for (double x : {sub.Nb, sub.Nbi, sub.Nmag, sub.Phi}) out.push_back(G(x));
  out.emplace_back();
  out.push_back(G(ZelmTimesTen(b.Roughness)));
  out.push_back(G(ZelmTimesTen(b.LateralCorrelation)));
  out.push_back(G(b.ReplicationFactor));
  out.emplace_back();
  out.push_back(G(b.ScalingFactorBox));
  out.push_back(G(b.CalDiff));
  out.emplace_back();
  out.push_back(G(b.AresoBox));
  out.push_back(G(b.AresoBox));
  out.push_back(G(b.ANrPtsBox));
  out.push_back(G(b.ANrPtsBox));
  return out;
}

std::vector<int> PnrFreeParameters(const TMultiLayer& m, const TZelmStack& s) {
  static constexpr std::array<int, 7> kLayerKinds = {kKindThickness, kKindB,   kKindBi,   kKindM,
                                                     kKindTheta,     kKindPhi, kKindSigma};
  std::vector<int> numbers;
  int line = 0;
  const auto take = [&](std::size_t g, int kind) {
    ++line;
    const auto& lock = m.FitLock[kind];
    if (g < lock.size() && lock[g] == 0) numbers.push_back(line);
  };
  for (std::size_t g : s.Layers)
    for (int kind : kLayerKinds) take(g, kind);
  for (std::size_t k = 1; k < kLayerKinds.size(); ++k) take(0, kLayerKinds[k]);
  if (numbers.size() > 100)
    throw EModelError("The polarised-reflectivity program takes at most 100 free parameters; " +
                      std::to_string(numbers.size()) + " are free.");
  return numbers;
}

Lines PnrInputLines(const TZelmControls& c, const TMultiLayer& m,
                    const TExperimentalParameters& p) {
  const TZelmSheetValues& b = c.Boxes;
  // Points 0 means only the layer-count and expanded-stack limits apply. PnrFreeParameters runs
  // before any line is built, so its limit of 100 also throws first.
  const TZelmStack s = CheckedStack(m, p, 0);
  const std::vector<int> free = PnrFreeParameters(m, s);
  Lines out;
  for (double x : {b.Slit1box, b.Slit2box, b.SampleLengthBox, b.D1box, b.D2box})
    out.push_back(G(x));
  out.emplace_back();
  // One file name and point count per spin channel, in the order uu, dd, ud, du that LoadRefCurves
  // reads.
  for (const char* ext : {".uu.ref", ".dd.ref", ".ud.ref", ".du.ref"}) {
    out.push_back(b.BaseNameBox + ext);
    out.push_back(I(b.NptsBox));
  }
  out.emplace_back();
  out.push_back(G(ZelmTimesTen(c.LambdaBox)));
  out.push_back(G(ZelmTimesTen(c.dlambdaBox)));
  out.emplace_back();
  Stack(out, m, s, true, [&](std::size_t g) {
    const TZelmLayerValues v = ZelmLayerValues(m, g);
    // The in-plane angle goes out unshifted (PhiPnr). The seven values follow kLayerKinds order,
    // so PnrFreeParameters' line numbers point at them.
    for (double x : {v.Thickness, v.Nb, v.Nbi, v.Nmag, v.Theta, v.PhiPnr, v.Sigma})
      out.push_back(G(x));
    out.emplace_back();
  });
  const TZelmLayerValues sub = ZelmLayerValues(m, 0);
  for (double x : {sub.Nb, sub.Nbi, sub.Nmag, sub.Theta, sub.PhiPnr, sub.Sigma})
    out.push_back(G(x));
  out.emplace_back();
  out.push_back(G(b.ScalingFactorBox));
  out.push_back(G(b.BackgroundBox));
  out.emplace_back();
  for (double x : {b.PolarizerEffBox, b.AnalyzerEffBox, b.Flipper1EffBox, b.Flipper2EffBox})
    out.push_back(G(x));
  out.emplace_back();
  out.push_back(c.Fit ? "1" : "0");
  out.emplace_back();
  out.push_back(I(static_cast<long long>(free.size())));
  std::string list;
  // The free-parameter numbers share one line after their count, each followed by a space.
  for (int n : free) list += std::to_string(n) + " ";
  out.push_back(list);
  // The closing lines are written verbatim.
  for (const char* tail : {"", "0", "2", "2 16", "", "0.001", "1", "", "0", "1 15", ""})
    out.emplace_back(tail);
  return out;
}

// WriteTextFile reports failure through its return value; that becomes an EModelError naming the
// file.
void WriteZelmFile(const std::filesystem::path& file, const Lines& lines) {
  if (!textlines::WriteTextFile(file, lines))
    throw EModelError("Cannot write the file " + file.string());
}

namespace {

Lines ReadAllLines(const std::filesystem::path& file) {
  Lines lines;
  if (!textlines::ReadTextFile(file, lines))
    throw EModelError("Cannot read the file " + file.string());
  return lines;
}

// Line `index` (from 0) of the file as a number, the whole line converted.
double NumberAt(const Lines& lines, std::size_t index, const std::filesystem::path& file) {
  if (index >= lines.size())
    throw EModelError("The file " + file.string() + " ends before line " +
                      std::to_string(index + 1) + ".");
  // Spaces and tabs at both ends are cut before parsing, so a padded number still parses. The
  // error quotes the untrimmed line and counts lines from 1.
  std::string t = lines[index];
  const auto first = t.find_first_not_of(" \t");
  const auto last = t.find_last_not_of(" \t");
  t = first == std::string::npos ? std::string() : t.substr(first, last - first + 1);
  double v = 0.0;
  if (!numtext::TryParseDouble(t, v))
    throw EModelError("Line " + std::to_string(index + 1) + " of " + file.string() +
                      " is not a number: \"" + lines[index] + "\"");
  return v;
}

}  // namespace

double ReadPnrFitResult(const std::filesystem::path& file, TMultiLayer& model,
                        const TExperimentalParameters& p) {
  const Lines lines = ReadAllLines(file);
  const TZelmStack s = ZelmStackPartition(model, p);
  if (model.LayerCount < 2)
    throw EModelError("The layer model needs at least 2 layers (ambient medium and substrate).");
  std::size_t at = 0;
  const double chi = NumberAt(lines, at++, file);
  ++at;
  // Read every value first, then store.
  struct Read {
    std::size_t Layer;
    std::array<double, 7> V;  // thickness, Nb, Nbi, Nmag, theta, phi, sigma
    bool HasThickness;
  };
  std::vector<Read> reads;
  for (std::size_t g : s.Layers) {
    Read r{g, {}, true};
    for (double& v : r.V) v = NumberAt(lines, at++, file);
    ++at;
    reads.push_back(r);
  }
  ++at;
  // The substrate's thickness slot is never read, and HasThickness false keeps its stored
  // thickness.
  Read sub{0, {}, false};
  for (std::size_t k = 1; k < 7; ++k) sub.V[k] = NumberAt(lines, at++, file);
  reads.push_back(sub);

  // The values are stored into a copy that replaces the model only at the end. A length error
  // halfway through therefore leaves the model unchanged.
  TMultiLayer result;
  result.CopyFrom(model);
  for (const Read& r : reads) {
    const std::size_t g = r.Layer;
    if (g >= result.Thickness.size() || g >= result.Density.size() || g >= result.Sigma.size())
      throw EModelError("The layer model is shorter than its layer count.");
    // Each step inverts ZelmLayerValues. Angstrom becomes metres (50 gives 5e-9 m). Nb and Nbi are
    // divided by 1e-14 and the density, Nmag by kNmagPerTesla times 1e-14, and the angles by
    // 180/pi.
    if (r.HasThickness) result.Thickness[g] = r.V[0] / 1e10;
    const double density = result.Density[g];
    if (density != 0.0) {
      result.B[g] = r.V[1] / 1e-14 / density;
      result.Bi[g] = r.V[2] / 1e-14 / density;
    }
    result.Magnetisation[g] = r.V[3] / 2.3123558447154874853;
    result.Theta[g] = r.V[4] / 57.295779513082320873;
    // Phi comes back as PnrInputLines wrote it (PhiPnr, unshifted), so no 0.01 offset is taken
    // off.
    result.Phi[g] = r.V[5] / 57.295779513082320873;
    result.Sigma[g] = r.V[6] / 1e10;
  }
  model.CopyFrom(result);
  return chi;
}

// Each of the four files must hold at least `n` lines; only the first two numbers of each of the
// first `n` lines are used, and later lines are ignored. All four curves are built before
// StoreImported runs, and its exceptions are rethrown as EModelError with the same message.
void LoadRefCurves(const std::filesystem::path& folder, const std::string& base, int n) {
  if (n < 0) throw EModelError("The number of points is negative.");
  static constexpr std::array<const char*, 4> kChannels = {"uu", "dd", "ud", "du"};
  std::vector<spectre> curves;
  for (const char* ch : kChannels) {
    const std::filesystem::path file = folder / (base + "." + ch + ".ref");
    const Lines lines = ReadAllLines(file);
    // The comparison runs in long long so that the unsigned line count meets the signed `n`
    // without conversion surprises.
    if (static_cast<long long>(lines.size()) < n)
      throw EModelError("The file " + file.string() + " holds " + std::to_string(lines.size()) +
                        " lines, fewer than the " + std::to_string(n) + " points asked for.");
    spectre s = mapimport::NewMap(base + "_" + ch, n, 1);
    for (int k = 0; k < n; ++k) {
      TNumberLine values;
      if (ParseNumberLine(lines[k], values) < 2)
        throw EModelError("Line " + std::to_string(k + 1) + " of " + file.string() +
                          " does not hold two numbers.");
      s.Points(k, 0).X = values[0];
      s.Points(k, 0).Value = values[1];
    }
    curves.push_back(std::move(s));
  }
  try {
    mapimport::StoreImported(Spectres1D, curves);
  } catch (const std::exception& e) {
    throw EModelError(e.what());
  }
}

// The line count is cast to int.
int CountFileLines(const std::filesystem::path& file) {
  return static_cast<int>(ReadAllLines(file).size());
}
