// One layer of the model in the units of the outside diffuse-scattering and
// polarised-reflectivity calculations: Angstrom, 1e-6 Angstrom^-2, degrees.
// Products are formed in extended precision and rounded once to double.
#pragma once

#include <cstddef>

class TMultiLayer;

struct TZelmLayerValues {
  double Thickness = 0.0;  // Angstrom
  double Nb = 0.0;         // real nuclear scattering length density, 1e-6 A^-2
  double Nbi = 0.0;        // its imaginary part
  double Nmag = 0.0;       // magnetic scattering length density, 1e-6 A^-2
  double Theta = 0.0;      // polar angle of the magnetisation, degrees
  double Phi = 0.0;        // in-plane angle, degrees, + 0.01
  double PhiPnr = 0.0;     // in-plane angle, degrees, as it is
  double Sigma = 0.0;      // roughness, Angstrom
};

// Layer g of the model's plain (unexpanded) vectors; throws ERangeError when
// a vector is shorter.
TZelmLayerValues ZelmLayerValues(const TMultiLayer& m, std::size_t g);

// PhiBox + 0.01, the angle every layer gets on the roads that do not send the
// layers' own angles.
double ZelmBoxPhi(double phiBox);
// A box value in nm as Angstrom.
double ZelmTimesTen(double nm);
