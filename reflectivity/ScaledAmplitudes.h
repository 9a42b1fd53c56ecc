// Layer amplitudes whose size may lie beyond the range of doubles while the
// waves they describe do not: deep in a stack under thick layers the waves
// are far smaller than 1e-308, and an amplitude referred to the bottom of a
// thick layer in which its wave grows upward can be as small, although the
// wave near the layer's top is not. Each amplitude is kept as a complex
// mantissa and the natural logarithm of its scale, and a wave is formed from
// them without an intermediate overflow. LayerAmplitudes and
// SpinFlipLayerAmplitudes (CalculReflec.h) give the same amplitudes as plain
// numbers.
#pragma once

#include <complex>
#include <vector>

#include "reflectivity/CalculReflec.h"

// The value Mantissa exp(LogScale).
struct TScaledAmplitude {
  std::complex<double> Mantissa{0.0, 0.0};
  double LogScale = 0.0;

  // The value as a double: 0 below the range of doubles, infinite above it.
  std::complex<double> Value() const;
  // The value times exp(exponent), formed so that nothing overflows unless
  // the product itself does.
  std::complex<double> TimesExp(std::complex<double> exponent) const;
};

using TScaledVector = std::vector<TScaledAmplitude>;

// LayerAmplitudes with the amplitudes X and Y kept scaled.
void LayerAmplitudesScaled(const TRealVector& Thickness, const TRealVector& V,
                           const TRealVector& PotentialIm, double Qz, const TRealVector& Sigma,
                           TComplexVector& K, TScaledVector& Y, TScaledVector& X);

// SpinFlipLayerAmplitudes with the eight amplitude vectors kept scaled, in
// the same order.
void SpinFlipLayerAmplitudesScaled(const TRealVector& Thickness, const TRealVector& Vup,
                                   const TRealVector& Vdown, double Qz,
                                   const TRealVector& PotentialIm, const TRealVector& Phi,
                                   TComplexVector& Kup, TComplexVector& Kdown,
                                   TScaledVector& bUpForUp, TScaledVector& bDownForDown,
                                   TScaledVector& bDownForUp, TScaledVector& bUpForDown,
                                   TScaledVector& aUpForUp, TScaledVector& aDownForDown,
                                   TScaledVector& aDownForUp, TScaledVector& aUpForDown);
