// Point-by-point arithmetic between spectra of one store, arithmetic
// with a scalar, square root and positive part, the Fourier transforms of complex
// spectra (Value = real part, Monitor = imaginary part) with their modulus, and
// one- and two-dimensional convolution.
//
// Every operation takes spectrum names, looks them up in a store and writes its
// result by name into the same store. The transforms ignore their store argument:
// the one-dimensional ones always work in Spectres1D, the two-dimensional ones in
// Spectres2D. Sources are read (or copied) before any result is allocated, so a
// result may name a source, and a source may carry a scratch name ("kdbjg").
//
// Failures: a missing source, sizes that differ, or a full store give false and
// change nothing. A transform length that is not a power of two, a block that
// leaves the source's grid, or a spectrum whose grid disagrees with its Nx, Ny,
// Nz throw ESpectrumError (text "Length is not power of two!" for the first);
// nothing is stored then. Run on one thread at a time (the FFTW planner is
// serialised internally, plans use FFTW_ESTIMATE).
#pragma once

#include <string>
#include <vector>

#include "spectra/Spectrum.h"
#include "spectra/SpectrumError.h"

// Name of the scratch spectrum AddSpectra uses in the store it works on.
inline constexpr const char* kAddScratchName = "kdbjg";
// Name of the scratch spectrum CentreFFTQuadrants uses in Spectres2D.
inline constexpr const char* kCentreScratchName = "temp";
// Text of the error raised for transform lengths that are not powers of two.
inline constexpr const char* kNotPowerOfTwoText = "Length is not power of two!";

// ---- Two spectra: C := A op B on every point (i < Nx, j < Ny, k < Nz) ----
// C gets A's sizes, TypeX/TypeY/TypeZ and X, Y, Z.
// AddSpectra: C newly allocated (old C freed; empty comment, no named values);
// Value and Monitor A + B, MonitorCount A's + B's. A stored "kdbjg" is freed,
// unless C itself is named "kdbjg".
bool AddSpectra(spectlist& store, const std::string& A, const std::string& B, const std::string& C);
// C reused when stored (keeps comment, named values, fill position; its grid is
// resized to A's, points beyond the old grid start as all-zero records), else
// allocated. Value A − B; Monitor left as it was; MonitorCount A's.
bool SubtractSpectra(spectlist& store, const std::string& A, const std::string& B,
                     const std::string& C);
// As SubtractSpectra; Value and Monitor A × B; MonitorCount A's.
bool MultiplySpectra(spectlist& store, const std::string& A, const std::string& B,
                     const std::string& C);
// As SubtractSpectra; Value A / B where B's Value ≠ 0, else 0; Monitor left.
bool DivideSpectra(spectlist& store, const std::string& A, const std::string& B,
                   const std::string& C);

// ---- One spectrum and a scalar: B := f(A); B reused when stored, else allocated;
// B gets A's sizes, three axis types and X, Y, Z. False when A is missing. ----
// Value, Monitor and MonitorCount A's × x.
bool MultiplySpectrumByScalar(spectlist& store, const std::string& A, const std::string& B,
                              double x);
// Value, Monitor and MonitorCount A's / x; refuses x = 0 (false, B unchanged).
bool DivideSpectrumByScalar(spectlist& store, const std::string& A, const std::string& B, double x);
// Value A + x; Monitor and MonitorCount A's.
bool AddScalarToSpectrum(spectlist& store, const std::string& A, const std::string& B, double x);
// Value A − x; Monitor A's; MonitorCount left as it was.
bool SubtractScalarFromSpectrum(spectlist& store, const std::string& A, const std::string& B,
                                double x);
// Value √A (NaN for a negative value); Monitor A's; MonitorCount left as it was.
bool SqrtSpectrum(spectlist& store, const std::string& A, const std::string& B);
// Value A where A ≥ 0, else 0; Monitor A's; MonitorCount left as it was.
bool PositivePartSpectrum(spectlist& store, const std::string& A, const std::string& B);

// ---- Transforms ----
// Unscaled forward DFT, F(u) = Σ x(m) exp(−2πi·u·m/n), of the n points start ..
// start + n − 1 of the complex 1-D spectrum `name` of Spectres1D, into `resultName`
// of Spectres1D: n × 1 × 1 points, X = u, Value = Re, Monitor = Im, the source's
// TypeX and the named value "Complex" = 1. n must be a power of two.
bool FFTSpectrum1D(spectlist& store, const std::string& name, int start, int n,
                   const std::string& resultName);
// Unscaled forward 2-D DFT of the ni × nj block from (i0, j0) of the complex 2-D
// spectrum `name` of Spectres2D, zero frequency moved to (ni div 2, nj div 2),
// into `resultName` (Value = Re, Monitor = Im, source's TypeX and TypeY, "Complex"
// = 1) and `resultName` + "mod" (Value = modulus, 0 at the centre), both ni × nj × 1
// in Spectres2D with X and Y the indices. ni and nj must be powers of two.
bool FFTSpectrum2D(spectlist& store, const std::string& name, int i0, int ni, int j0, int nj,
                   const std::string& resultName);
// Convolution of 1-D spectrum A with kernel K (both in Spectres1D) into A + "C"
// (Spectres1D, A.Nx points): Value(k) = w(K.Nx div 2 + k) of the full convolution
// w(m) = Σ_l A(l)·K(m − l); X from A; axis types empty.
bool ConvolveSpectra1D(spectlist& store, const std::string& A, const std::string& K);
// Convolution of 2-D spectrum A with kernel K (both in Spectres2D) into A + "C"
// (Spectres2D, A.Nx × A.Ny × 1), keeping A's size: the kernel is centred on its
// element (K.Nx div 2, K.Ny div 2) and A is zero outside its grid,
//   Value(i, j) = Σ_{p,q} K(p, q) · A(i + K.Nx div 2 − p, j + K.Ny div 2 − q).
// X and Y from A; axis types empty.
bool ConvolveSpectra2D(spectlist& store, const std::string& A, const std::string& K);
// Swaps the quadrants of s's values (first plane) around (Nx div 2, Ny div 2) in
// the documented block order, then sets the value at that centre to 0. Any
// spectrum named "temp" in Spectres2D is freed, unless it is s itself.
void CentreFFTQuadrants(spectre& s);
// B := √(Value² + Monitor²) of complex A, in Spectres1D (A.Nx × 1 × 1, X and TypeX
// from A) or in Spectres2D (A.Nx × A.Ny × 1, X, Y and TypeX from A).
bool ModulusSpectrum1D(spectlist& store, const std::string& A, const std::string& B);
bool ModulusSpectrum2D(spectlist& store, const std::string& A, const std::string& B);

// ---- Numeric kernels behind the convolutions (also used by the benchmarks) ----
enum class ConvolutionMethod { Automatic, Direct, Fourier };
// True for 1, 2, 4, 8, ...
bool IsPowerOfTwo(long long n);
// Same-size convolution of u (a samples) with h (b samples): out(k) = w(b div 2 + k),
// k < a. Automatic picks the direct sum for small work or when a value is not
// finite (NaN or infinity), FFTW otherwise. The FFTW route sums directly every
// output that lies within its rounding bound of 0, so an exact 0 of the sum stays
// 0 and no output changes sign; the others agree with the direct sum to rounding
// (about 1e-16 of ‖a‖₂·‖h‖₁).
std::vector<double> ConvolveSame1D(const double* u, int a, const double* h, int b,
                                   ConvolutionMethod method = ConvolutionMethod::Automatic);
// Same-size 2-D convolution of the row-major nx × ny matrix a (element (i, j) at
// i·ny + j) with the kx × ky kernel k, centred as ConvolveSpectra2D, into out
// (nx·ny values).
void ConvolveSame2D(const double* a, int nx, int ny, const double* k, int kx, int ky, double* out,
                    ConvolutionMethod method = ConvolutionMethod::Automatic);
