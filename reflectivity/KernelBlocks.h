// Internal interface of the reflectivity kernels: each kernel works on a block
// of points over raw arrays with caller-provided scratch, so that the folding
// can run blocks on several threads without allocating inside its loops.
#pragma once

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace kernels {

struct Cplx {
  double re;
  double im;
};

// One potential per layer.
struct NonPolStack {
  const double* d;      // thickness
  const double* V;      // potential
  const double* W;      // absorptive potential
  const double* sigma;  // roughness
  int N;
};

// In-plane magnetisations, no roughness.
struct SpinFlipStack {
  const double* d;
  const double* Vup;
  const double* Vdown;
  const double* W;
  const double* phi;
  int N;
  // Per layer j >= 1: 0.5 cos and 0.5 sin of the half angle (phi_j-1 - phi_j) / 2,
  // filled once per call by SpinFlipRotations.
  const Cplx* rotation;
};

// How the spin-flip kernels cross a layer of `decay` = |Im k| d (the largest
// of its wave vectors). Their columns are orthonormalised after every step,
// and that keeps the part of the slower spin state only while one step grows
// the faster state by less than about e^36 over it (e^19 where the scales
// are estimates, AVX-512): so one step unless the layer is thicker than four
// decay lengths, then enough steps that none grows a wave by more than e^4,
// up to kMostFineSteps of them. A thicker layer (0 here) is crossed in its
// eigenmodes (CrossInModes), where the growing and the decaying waves are
// never added and no step is needed.
constexpr double kMostFineSteps = 1024.0;
int LayerSteps(double decay);

// The columns m (4 x 2) of the amplitudes of a layer's four eigenmodes, whose
// factors over the layer are exp(growth[r] + i angle[r]), carried across it:
// m <- (diag(factors) m) t with the column transform t chosen so that the
// new columns are well apart and no entry exceeds 1. The entry largest after
// the layer is the first pivot; the other column loses its part in that mode
// by an elimination that sets it to exactly 0, and its largest entry after
// the layer is the second pivot. The growth is a factor of a row, so it
// commutes with the elimination: entries of different modes are never added
// and nothing of a slower mode is lost. Each column is then divided by the
// size of its pivot after the layer, formed as a logarithm, so any thickness
// holds. A factor of t below the range of doubles is 0: what it scales is as
// small (the columns it multiplies are of size 1).
void CrossInModes(Cplx (*m)[2], const double* growth, const double* angle, Cplx (*t)[2]);

// One layer of the spin-flip kernel for one lane of a vector path: the
// scalar kernel's crossing of the columns w (4 x 2) and its transform g (G <- G R^-1),
// with the rotation {0.5 cos, 0.5 sin} into the layer's spin basis.
void SpinFlipLayerOfLane(Cplx (*w)[2], Cplx (*g)[2], Cplx kp, Cplx km, Cplx rotation,
                         double thickness, bool nonMagnetic);
// The whole propagation of the high-field kernel's columns WA and WB (wave
// vectors K[0], K[1] and K[2], K[3]) through a layer, for one lane.
void HighFieldLayerOfLane(Cplx (*WA)[2], Cplx (*WB)[2], const Cplx* K, double thickness);

// rotation[j] = {0.5 cos a_j, 0.5 sin a_j} for j = 1 .. N - 1 (N entries).
void SpinFlipRotations(const double* phi, int N, Cplx* rotation);

// Inductions of any direction, with roughness; the spinor overlaps A, B, C, D
// of the interfaces (index j for the interface above layer j) are computed
// once per call by PrepareHighField.
struct HighFieldStack {
  const double* d;
  const double* Vup;
  const double* Vdown;
  const double* W;
  const double* sigma;
  double ambientInduction;
  const Cplx* A;
  const Cplx* B;
  const Cplx* C;
  const Cplx* D;
  int N;
};

// Scratch sizes (in Cplx) for a stack of N layers.
inline std::size_t LayerSlots(int N) { return static_cast<std::size_t>(N > 0 ? N : 1); }
// (The vector paths keep each layer's wave vectors for up to eight points.)
inline std::size_t NonPolScratch(int N) { return 8 * LayerSlots(N); }
inline std::size_t SpinFlipScratch(int N) { return 16 * LayerSlots(N); }
// The high-field kernel keeps four wave vectors per layer and lane (eight
// lanes at most) and the depth of every interface.
inline std::size_t HighFieldScratch(int N) { return 33 * LayerSlots(N); }
inline double* HighFieldDepthSlots(Cplx* scratch, int N) {
  return reinterpret_cast<double*>(scratch + 32 * LayerSlots(N));
}
// z[j]: the depth of the interface above layer j from the ambient's top,
// summed from the ambient down (j = 0 .. N - 2).
void HighFieldDepths(const HighFieldStack& s, double* z);

// R[i] and T[i] for the n momentum transfers q[i]. On processors with AVX-512
// the points are computed eight at a time, with AVX2 four at a time (every
// point of a block the same way, so results do not depend on how the points
// are split into blocks of a multiple of eight).
void NonPolarisedBlock(const NonPolStack& s, const double* q, std::size_t n, double* R, double* T,
                       Cplx* scratch);
// The two paths behind it.
void NonPolarisedBlockScalar(const NonPolStack& s, const double* q, std::size_t n, double* R,
                             double* T, Cplx* scratch);
void NonPolarisedBlockAvx2(const NonPolStack& s, const double* q, std::size_t n, double* R,
                           double* T, Cplx* scratch);
void NonPolarisedBlockAvx512(const NonPolStack& s, const double* q, std::size_t n, double* R,
                             double* T, Cplx* scratch);

// The column (M11, M21) of the non-polarised kernel, built from the substrate
// up, is kept between these sizes (its largest real or imaginary part): a
// column found outside them is scaled by a power of two, exactly, and the
// power counted, so that thousands of layers and millimetre films neither
// overflow nor underflow it. The size is looked at after every fourth
// interface and after the last (ColumnCheckAfter): an interface of a
// physical stack changes the column by far less than the 2^200 that would
// take it out of range between two looks. Every path rescales a point at the
// same interfaces by the same power.
constexpr double kColumnLargest = 0x1p+192;
constexpr double kColumnSmallest = 0x1p-192;
inline bool ColumnCheckAfter(int j, int N) { return (j & 3) == 3 || j == N - 2; }
// Scales v1 and v2 by 2^-e so that their largest part lies in [0.5, 1), and
// adds e to `shift` (a column of zeros or with a non-finite part is left).
void RescaleColumn(Cplx& v1, Cplx& v2, double& shift);
// T = 1 / |M11|^2 for M11 = exp(logScale) 2^shift v1, n11 = |v1|^2: the
// quotient exp(-2 logScale) / n11, alone where PlainTransmission holds
// (nothing was shifted out and the exponential is a normal number), scaled by
// 2^(-2 shift) where it is a normal number (the bits it had without the
// rescaling), otherwise all of it as one exponential.
inline bool PlainTransmission(double logScale, double shift) {
  return shift == 0.0 && std::fabs(logScale) < 300.0;
}
double ColumnTransmission(double logScale, double shift, double n11);

// The path the kernels take: the widest vector path the processor has (checked
// once at start) unless a narrower one is asked for. VELTRANE_SCALAR_KERNELS=1
// in the environment starts with the scalar path.
enum class KernelPath { Scalar = 0, Avx2 = 1, Avx512 = 2 };
// The widest path this processor runs.
KernelPath WidestKernelPath();
// Asks for a path (capped at the widest one); returns the previous request.
KernelPath UseKernelPath(KernelPath path);
// The path in use.
KernelPath ActiveKernelPath();
// Shorthands: the widest path (true) or the scalar one (false); returns whether
// a vector path was asked for before.
bool UseVectorKernels(bool on);
bool VectorKernelsActive();

// The columns 0 and 2 of the 4 x 4 transfer matrix M = S L_N-2 ... L_1 D_0 of
// one point (N >= 2), in a stable form: propagated from the substrate up and
// orthonormalised after every step (LayerSteps; a layer too thick for the
// fine steps crossed in its eigenmodes), so m = M[:, (0, 2)] g with the 2 x 2
// column transform g returned (upper triangular unless a layer was crossed in
// its eigenmodes). Ratios of the 2 x 2 minors of m are those of M; the
// transmission matrix is g times the inverse of rows 0 and 2 of m.
void SpinFlipColumns(const SpinFlipStack& s, double qz, Cplx* scratch, Cplx (*m)[2], Cplx (*g)[2]);

// out = {Ruu, Rdd, Rud, Rdu, Tuu, Tdd, Tud, Tdu}; Rud is up -> down.
void SpinFlipBlock(const SpinFlipStack& s, const double* q, std::size_t n, double* const out[8],
                   Cplx* scratch);

// The overlaps of the inductions' spinors; A, B, C, D each hold N - 1 values.
void PrepareHighField(const double* theta, const double* phi, int N, Cplx* A, Cplx* B, Cplx* C,
                      Cplx* D);

// Raises EModelError unless every vector of `same` is as long as Thickness
// and every vector of `atLeast` at least as long.
void CheckLayerVectors(const std::vector<double>& Thickness,
                       std::initializer_list<const std::vector<double>*> same,
                       std::initializer_list<const std::vector<double>*> atLeast);

// The high-field stack of a layer table, with the overlaps it points to: the
// layer vectors are checked (EModelError) and the overlaps computed once. The
// stack points into this object and into the vectors given, so neither may
// move while it is in use.
class HighFieldSetup {
 public:
  HighFieldSetup(const std::vector<double>& Thickness, const std::vector<double>& Vup,
                 const std::vector<double>& Vdown, const std::vector<double>& PotentialIm,
                 const std::vector<double>& Sigma, const std::vector<double>& TotalInduction,
                 const std::vector<double>& TotalInductionTheta,
                 const std::vector<double>& TotalInductionPhi);
  HighFieldSetup(const HighFieldSetup&) = delete;
  HighFieldSetup& operator=(const HighFieldSetup&) = delete;

  const HighFieldStack& Stack() const { return stack_; }

 private:
  std::vector<Cplx> A_, B_, C_, D_;
  HighFieldStack stack_;
};

// out = {Ruu, Rdu, Rud, Rdd}; here Rdu is up -> down.
void HighFieldBlock(const HighFieldStack& s, const double* angle, const double* q, std::size_t n,
                    double* const out[4], Cplx* scratch);

// The scalar and the vector paths of the two spin-flip kernels (N >= 2 for the
// vector paths).
void SpinFlipBlockScalar(const SpinFlipStack& s, const double* q, std::size_t n,
                         double* const out[8], Cplx* scratch);
void SpinFlipBlockAvx2(const SpinFlipStack& s, const double* q, std::size_t n, double* const out[8],
                       Cplx* scratch);
void SpinFlipBlockAvx512(const SpinFlipStack& s, const double* q, std::size_t n,
                         double* const out[8], Cplx* scratch);
void HighFieldBlockScalar(const HighFieldStack& s, const double* angle, const double* q,
                          std::size_t n, double* const out[4], Cplx* scratch);
void HighFieldBlockAvx2(const HighFieldStack& s, const double* angle, const double* q,
                        std::size_t n, double* const out[4], Cplx* scratch);
void HighFieldBlockAvx512(const HighFieldStack& s, const double* angle, const double* q,
                          std::size_t n, double* const out[4], Cplx* scratch);

}  // namespace kernels
