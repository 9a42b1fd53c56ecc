/*
 * Converts one layer of the model's vectors into the outside programs' units, forming each product
 * in long double and rounding once to double. Every vector access is range-checked and throws
 * ERangeError naming the vector.
 */
#include "simulation/ZelmLayerValues.h"

#include <string>
#include <vector>

#include "model/ModelErrors.h"
#include "model/MultiLayer.h"

namespace {

constexpr long double kNmagPerTesla = 2.3123558447154874855e14L;
constexpr long double kPi = 3.14159265358979323846264338327950288L;

// x 180 / pi, in that order.
long double Degrees(double rad) { return static_cast<long double>(rad) * 180.0L / kPi; }

double At(const std::vector<double>& v, std::size_t g, const char* name) {
  if (g >= v.size())
    throw ERangeError(std::string(kRangeCheckError) + ": layer " + std::to_string(g) + " of " +
                      name);
  return v[g];
}

double D(long double x) { return static_cast<double>(x); }

}  // namespace

TZelmLayerValues ZelmLayerValues(const TMultiLayer& m, std::size_t g) {
  const long double n = At(m.Density, g, "Density");
  TZelmLayerValues v;
  // Metres become Angstrom: 5e-9 m gives 50.
  v.Thickness = D(static_cast<long double>(At(m.Thickness, g, "Thickness")) * 1e10L);
  v.Nb = D(n * At(m.B, g, "B") * 1e-14L);
  v.Nbi = D(n * At(m.Bi, g, "Bi") * 1e-14L);
  v.Nmag =
      D(static_cast<long double>(At(m.Magnetisation, g, "Magnetisation")) * kNmagPerTesla * 1e-14L);
  v.Theta = D(Degrees(At(m.Theta, g, "Theta")));
  const long double phi = Degrees(At(m.Phi, g, "Phi"));
  v.PhiPnr = D(phi);
  // Phi gets 0.01 degrees added, the same offset as ZelmBoxPhi; PhiPnr keeps the unshifted angle
  // for the pnr file.
  v.Phi = D(phi + 0.01L);
  v.Sigma = D(static_cast<long double>(At(m.Sigma, g, "Sigma")) * 1e10L);
  return v;
}

double ZelmBoxPhi(double phiBox) { return D(phiBox + 0.01L); }

double ZelmTimesTen(double nm) { return D(static_cast<long double>(nm) * 10.0L); }
