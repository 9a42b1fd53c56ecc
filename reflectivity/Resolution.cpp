// Resolution folding around the reflectivity kernels and the dispatch by
// polarisation mode. The points of a curve are processed in fixed blocks of
// consecutive indices; where that pays the blocks run on a persistent thread
// team, each thread with its own scratch, and every point is computed by the
// same operations whatever the number of threads, so the results are
// bit-identical to a serial run.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "platform/ThreadLimit.h"
#include "reflectivity/CalculReflec.h"
#include "reflectivity/KernelBlocks.h"
#include "reflectivity/ThreadTeam.h"

namespace {

using kernels::Cplx;

constexpr std::size_t kBlock = 16;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kSqrt2Ln2 = std::sqrt(2.0 * std::log(2.0));

// A kernel seen by the folding: `channels` results per point from the Qz
// values and the incidence angles of a block. `work` is the cost of one point
// in work units (sizes for the serial-or-parallel choice): the layer count
// times the kernel's cost
// per layer relative to the non-polarised kernel.
struct Kernel {
  int channels = 0;
  std::size_t scratch = 0;  // Cplx per thread
  double work = 1.0;
  std::function<void(const double* q, const double* angle, std::size_t n, double* const* out,
                     Cplx* scratch)>
      run;
};

constexpr int kMaxChannels = 8;

// Relative cost per layer and point, single-threaded on the widest vector path
// (the kernel bench prints it for 20 and 200 layers x 1000 points): the
// spin-flip kernel costs about 2.5 times as much as the non-polarised one (2.5
// to 2.6 measured), the high-field kernel about 14 times as much (14.1 to 14.4).
constexpr double kNonPolarisedCost = 1.0;
constexpr double kSpinFlipCost = 2.5;
constexpr double kHighFieldCost = 14.0;

std::atomic<int> parallelPolicy{static_cast<int>(kernels::ParallelPolicy::Adaptive)};

kernels::ParallelChoice& Choice() {
  static kernels::ParallelChoice choice;
  return choice;
}

// The blocks of one ForBlocks call as the team sees them.
template <class Body>
struct BlockJob {
  std::size_t points;
  const Kernel* k;
  Body* body;

  static void Run(void* context, long b) {
    const BlockJob& job = *static_cast<const BlockJob*>(context);
    // Scratch of each thread, kept between calls (grown when a larger stack
    // or kernel needs more).
    thread_local std::vector<Cplx> scratch;
    thread_local std::vector<double> buffer;
    thread_local std::vector<double> work;
    const Kernel& k = *job.k;
    if (scratch.size() < k.scratch) scratch.resize(k.scratch);
    if (buffer.size() < kMaxChannels * kBlock) buffer.resize(kMaxChannels * kBlock);
    if (work.size() < 2 * kBlock) work.resize(2 * kBlock);
    double* out[kMaxChannels];
    for (int c = 0; c < k.channels; ++c) out[c] = buffer.data() + c * kBlock;
    const std::size_t b0 = static_cast<std::size_t>(b) * kBlock;
    const std::size_t count = std::min(kBlock, job.points - b0);
    (*job.body)(b0, count, scratch.data(), out, work.data());
  }
};

// Runs body(b0, count, scratch, out, work) over all blocks of `points`: on the
// calling thread, or on the thread team when the choice for this size of
// calculation (workPerPoint units per point) says that pays. The blocks are the
// same either way and every point is computed alone, so the results do not
// depend on the number of threads.
template <class Body>
void ForBlocks(std::size_t points, double workPerPoint, const Kernel& k, Body body) {
  const long blocks = static_cast<long>((points + kBlock - 1) / kBlock);
  BlockJob<Body> job{points, &k, &body};
  // As many threads as OpenMP's team wants, even where its stacks made the
  // start cut that team: the team's threads have the default stack.
  const int threads = static_cast<int>(std::min<long>(blocks, threadlimit::WantedThreads()));
  const auto policy = static_cast<kernels::ParallelPolicy>(parallelPolicy.load());
  if (threads <= 1 || policy == kernels::ParallelPolicy::Never) {
    for (long b = 0; b < blocks; ++b) BlockJob<Body>::Run(&job, b);
    return;
  }
  if (policy == kernels::ParallelPolicy::Always) {
    kernels::ThreadTeam::Instance().Run(blocks, threads, &BlockJob<Body>::Run, &job);
    return;
  }
  // Sizes in quarter octaves of work, per thread count.
  const double work = std::max(1.0, static_cast<double>(points) * workPerPoint);
  const long key = std::lround(4.0 * std::log2(work)) * 1024 + threads;
  const bool parallel = Choice().Parallel(key);
  const auto start = std::chrono::steady_clock::now();
  if (parallel) {
    kernels::ThreadTeam::Instance().Run(blocks, threads, &BlockJob<Body>::Run, &job);
  } else {
    for (long b = 0; b < blocks; ++b) BlockJob<Body>::Run(&job, b);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  Choice().Record(key, parallel, took.count());
}

// The folding of one kernel over the curves' points into `results`.
// fastAngles: incidence angle of every fast-grid point (used by kernels that
// need angles).
void Fold(const TDataReflectivity& c, const Kernel& k, const std::vector<double>& fastAngles,
          const std::vector<TRealVector*>& results) {
  const std::size_t P = c.Theta.size();
  if (c.Qz.size() != P) {
    throw EModelError("The curves are not prepared: " + std::to_string(c.Qz.size()) +
                      " Qz values for " + std::to_string(P) + " angles");
  }
  const int ch = k.channels;
  const bool gaussian = c.ConvolutionCalculation == "QzGaussian";
  const bool full = c.ConvolutionCalculation == "full";
  // Everything that can refuse the calculation is checked before the results
  // are touched; they are then written in place (no fresh vectors per call).
  if (gaussian) {
    for (std::size_t g = 0; g < c.QzWeights.size(); ++g) {
      if (c.QzGrids[g].size() != P) {
        throw EModelError("The resolution grids do not match the curve: grid " + std::to_string(g) +
                          " holds " + std::to_string(c.QzGrids[g].size()) + " points for " +
                          std::to_string(P));
      }
    }
  } else if (!full && c.FastQz.empty()) {
    if (!c.FastGridProblem.empty()) throw EModelError(c.FastGridProblem);
  } else if (!full) {
    if (c.FastIndex.empty() || c.DQz.size() != P) {
      throw EModelError("The fast Qz grid does not match the curve");
    }
  }
  double* acc[kMaxChannels];
  for (int q = 0; q < ch; ++q) {
    if (gaussian || full) {
      results[q]->assign(P, 0.0);  // sums
    } else {
      results[q]->resize(P);  // every point is written
    }
    acc[q] = results[q]->data();
  }

  if (gaussian) {
    const std::size_t G = c.QzWeights.size();
    ForBlocks(P, G * k.work, k,
              [&](std::size_t b0, std::size_t n, Cplx* scratch, double* const* out, double*) {
                for (std::size_t g = 0; g < G; ++g) {
                  k.run(c.QzGrids[g].data() + b0, c.Theta.data() + b0, n, out, scratch);
                  const double w = c.QzWeights[g];
                  for (int q = 0; q < ch; ++q)
                    for (std::size_t i = 0; i < n; ++i) acc[q][b0 + i] += out[q][i] * w;
                }
              });
  } else if (full) {
    const std::size_t nt = std::min(c.ThetaValues.size(), c.ThetaWeights.size());
    const std::size_t nl = std::min(c.LambdaValues.size(), c.LambdaWeights.size());
    ForBlocks(P, nt * nl * k.work, k,
              [&](std::size_t b0, std::size_t n, Cplx* scratch, double* const* out, double* work) {
                double* theta = work;
                double* qz = work + kBlock;
                for (std::size_t g = 0; g < nt; ++g) {
                  for (std::size_t i = 0; i < n; ++i) theta[i] = c.Theta[b0 + i] + c.ThetaValues[g];
                  for (std::size_t h = 0; h < nl; ++h) {
                    // The factor is 12.5664 as it has always been, not 4 pi.
                    const double inv = 1.0 / c.LambdaValues[h];
                    for (std::size_t i = 0; i < n; ++i) qz[i] = 12.5664 * std::sin(theta[i]) * inv;
                    k.run(qz, theta, n, out, scratch);
                    const double wl = c.LambdaWeights[h], wt = c.ThetaWeights[g];
                    for (int q = 0; q < ch; ++q)
                      for (std::size_t i = 0; i < n; ++i) acc[q][b0 + i] += out[q][i] * wl * wt;
                  }
                }
              });
  } else if (c.FastQz.empty()) {
    // No fast grid: with both spreads 0 each point is its own Qz.
    ForBlocks(P, k.work, k,
              [&](std::size_t b0, std::size_t n, Cplx* scratch, double* const* out, double*) {
                k.run(c.Qz.data() + b0, c.Theta.data() + b0, n, out, scratch);
                for (int q = 0; q < ch; ++q)
                  for (std::size_t i = 0; i < n; ++i) acc[q][b0 + i] = out[q][i];
              });
  } else {
    // The kernel once on the coarse grid.
    const std::vector<double>& F = c.FastQz;
    const std::size_t nf = F.size();
    std::vector<TRealVector> fast(ch, TRealVector(nf, 0.0));
    ForBlocks(nf, k.work, k,
              [&](std::size_t b0, std::size_t n, Cplx* scratch, double* const* out, double*) {
                k.run(F.data() + b0, fastAngles.data() + b0, n, out, scratch);
                for (int q = 0; q < ch; ++q)
                  for (std::size_t i = 0; i < n; ++i) fast[q][b0 + i] = out[q][i];
              });
    const double qmin = *std::min_element(F.begin(), F.end());
    const long bins = static_cast<long>(c.FastIndex.size());
    const int n = static_cast<int>(std::trunc(c.NrPointsInDQz / 2.0));
    // Each point weighs and interpolates 2n + 1 grid values, about four work
    // units each (measured: 1000 points of 21 take as long as the kernel on
    // 4000 points of 20 layers).
    ForBlocks(P, 4.0 * (2.0 * n + 1.0), k,
              [&](std::size_t b0, std::size_t count, Cplx* scratch, double* const* out, double*) {
                for (std::size_t i = b0; i < b0 + count; ++i) {
                  const double Q = c.Qz[i];
                  const double sigma = c.DQz[i];
                  if (sigma == 0.0) {
                    // Perfect resolution: the kernel at the point's own Qz.
                    k.run(&c.Qz[i], &c.Theta[i], 1, out, scratch);
                    for (int q = 0; q < ch; ++q) acc[q][i] = out[q][0];
                    continue;
                  }
                  const double s = n > 0 ? kSqrt2Ln2 * (c.QzWidthMultiplier * sigma) / n : 0.0;
                  double S = 0.0;
                  double sum[kMaxChannels] = {};
                  for (int m = -n; m <= n; ++m) {
                    const double x = m * s + Q;
                    const double w = (1.0 / (std::sqrt(2.0 * modelconst::kPi) * sigma)) *
                                     std::exp(-(m * s) * (m * s) / (2.0 * sigma * sigma));
                    S += w;
                    // Bins of 1e6 m-1 from the grid's start; a point below the start
                    // or beyond the table is clamped into the grid.
                    long b = 0;
                    if (x > qmin) {
                      const long double t = static_cast<long double>(std::fabs(x - qmin)) * 1e-6L;
                      const long double r = std::nearbyint(t);
                      b = r >= bins ? bins - 1 : static_cast<long>(r);
                    }
                    long j = c.FastIndex[b];
                    if (nf < 2) {
                      for (int q = 0; q < ch; ++q) sum[q] += w * fast[q][0];
                      continue;
                    }
                    if (j > static_cast<long>(nf) - 2) j = static_cast<long>(nf) - 2;
                    if (j < 0) j = 0;
                    const double f = (x - F[j]) / (F[j + 1] - F[j]);
                    for (int q = 0; q < ch; ++q) {
                      const double y0 = fast[q][j];
                      sum[q] += w * (y0 + (fast[q][j + 1] - y0) * f);
                    }
                  }
                  for (int q = 0; q < ch; ++q) acc[q][i] = sum[q] / S;
                }
              });
  }
}

Kernel NonPolarisedKernel(const kernels::NonPolStack& s) {
  Kernel k;
  k.channels = 2;
  k.scratch = kernels::NonPolScratch(s.N);
  k.work = kNonPolarisedCost * kernels::LayerSlots(s.N);
  k.run = [s](const double* q, const double*, std::size_t n, double* const* out, Cplx* scratch) {
    kernels::NonPolarisedBlock(s, q, n, out[0], out[1], scratch);
  };
  return k;
}

}  // namespace

namespace kernels {

ParallelPolicy SetParallelPolicy(ParallelPolicy policy) {
  return static_cast<ParallelPolicy>(parallelPolicy.exchange(static_cast<int>(policy)));
}

}  // namespace kernels

void ReflectivityNonPolarisedResolved(const TDataReflectivity& Curves, const TRealVector& Thickness,
                                      const TRealVector& V, const TRealVector& PotentialIm,
                                      const TRealVector& Sigma, TRealVector& R, TRealVector& T) {
  kernels::CheckLayerVectors(Thickness, {&V, &PotentialIm}, {&Sigma});
  const kernels::NonPolStack s{Thickness.data(), V.data(), PotentialIm.data(), Sigma.data(),
                               static_cast<int>(Thickness.size())};
  Fold(Curves, NonPolarisedKernel(s), Curves.FastQz, {&R, &T});
}

void ReflectivityPolarisedResolved(const TDataReflectivity& Curves, const TRealVector& Thickness,
                                   const TRealVector& Vup, const TRealVector& Vdown,
                                   const TRealVector& PotentialIm, const TRealVector& Sigma,
                                   TRealVector& Rup, TRealVector& Rdo, TRealVector& Tup,
                                   TRealVector& Tdo) {
  kernels::CheckLayerVectors(Thickness, {&Vup, &Vdown, &PotentialIm}, {&Sigma});
  // Both calls check the same curves: when the first succeeds, so does the second.
  ReflectivityNonPolarisedResolved(Curves, Thickness, Vup, PotentialIm, Sigma, Rup, Tup);
  ReflectivityNonPolarisedResolved(Curves, Thickness, Vdown, PotentialIm, Sigma, Rdo, Tdo);
}

void ReflectivitySpinFlipResolved(const TDataReflectivity& Curves, const TRealVector& Thickness,
                                  const TRealVector& Vup, const TRealVector& Vdown,
                                  const TRealVector& PotentialIm, const TRealVector& Phi,
                                  TRealVector& Ruu, TRealVector& Rdd, TRealVector& Rud,
                                  TRealVector& Rdu, TRealVector& Tuu, TRealVector& Tdd,
                                  TRealVector& Tud, TRealVector& Tdu) {
  kernels::CheckLayerVectors(Thickness, {&Vup, &Vdown, &PotentialIm, &Phi}, {});
  const int N = static_cast<int>(Thickness.size());
  auto rotation = std::make_shared<std::vector<Cplx>>(kernels::LayerSlots(N));
  kernels::SpinFlipRotations(Phi.data(), N, rotation->data());
  const kernels::SpinFlipStack s{Thickness.data(), Vup.data(), Vdown.data(),    PotentialIm.data(),
                                 Phi.data(),       N,          rotation->data()};
  Kernel k;
  k.channels = 8;
  k.scratch = kernels::SpinFlipScratch(s.N);
  k.work = kSpinFlipCost * kernels::LayerSlots(s.N);
  k.run = [s](const double* q, const double*, std::size_t n, double* const* out, Cplx* scratch) {
    kernels::SpinFlipBlock(s, q, n, out, scratch);
  };
  Fold(Curves, k, Curves.FastQz, {&Ruu, &Rdd, &Rud, &Rdu, &Tuu, &Tdd, &Tud, &Tdu});
}

void ReflectivitySpinFlipHighFieldResolved(
    const TExperimentalParameters& p, const TDataReflectivity& Curves, const TRealVector& Thickness,
    const TRealVector& Vup, const TRealVector& Vdown, const TRealVector& PotentialIm,
    const TRealVector& TotalInduction, const TRealVector& TotalInductionTheta,
    const TRealVector& TotalInductionPhi, const TRealVector& Sigma, TRealVector& Ruu,
    TRealVector& Rdd, TRealVector& Rud, TRealVector& Rdu, TRealVector& Tuu, TRealVector& Tdd,
    TRealVector& Tud, TRealVector& Tdu) {
  const kernels::HighFieldSetup setup(Thickness, Vup, Vdown, PotentialIm, Sigma, TotalInduction,
                                      TotalInductionTheta, TotalInductionPhi);
  const kernels::HighFieldStack& s = setup.Stack();
  const int N = s.N;
  // The angles of the fast grid's own points, for the Zeeman term.
  std::vector<double> fastAngles(Curves.FastQz.size());
  const double K = 4.0 * modelconst::kPi / p.CentralLambda;
  for (std::size_t j = 0; j < fastAngles.size(); ++j) {
    fastAngles[j] = Curves.TimeOfFlight ? p.IncidenceAngle : std::asin(Curves.FastQz[j] / K);
  }
  Kernel k;
  k.channels = 8;
  k.scratch = kernels::HighFieldScratch(N);
  k.work = kHighFieldCost * kernels::LayerSlots(N);
  // The high-field kernel computes no transmissions: they stay NaN.
  k.run = [s](const double* q, const double* angle, std::size_t n, double* const* out,
              Cplx* scratch) {
    double* const reflect[4] = {out[0], out[3], out[2], out[1]};  // Ruu, Rdu, Rud, Rdd
    kernels::HighFieldBlock(s, angle, q, n, reflect, scratch);
    for (int c = 4; c < 8; ++c) std::fill(out[c], out[c] + n, kNaN);
  };
  Fold(Curves, k, fastAngles, {&Ruu, &Rdd, &Rud, &Rdu, &Tuu, &Tdd, &Tud, &Tdu});
}

void CalculateReflectivity(const TExperimentalParameters& Parameters, TMultiLayer& MultiLayer,
                           TDataReflectivity& Curves) {
  const std::string& mode = Parameters.Polarisation;
  const bool nonPolarised = mode == "non polarised";
  const bool polarised = mode == "polarised";
  const bool spinFlip = mode == "with spin-flip";
  const bool highField = mode == "with SF high field";
  if (!nonPolarised && !polarised && !spinFlip && !highField) {
    throw EModelError("Unknown polarisation mode \"" + mode + "\": nothing was calculated");
  }
  if (MultiLayer.RepetitionActive) MultiLayer.ExpandRepetitions(Parameters);
  const TLayerVectors& L = MultiLayer.RepetitionActive ? MultiLayer.Expanded : MultiLayer;
  TDataReflectivity& c = Curves;
  // The channels of other modes keep what earlier calculations left: they
  // are not this calculation's.
  c.HeldChannels = 0;
  if (nonPolarised) {
    ReflectivityNonPolarisedResolved(c, L.Thickness, L.PotentialRe, L.PotentialIm, L.Sigma, c.R,
                                     c.T);
  } else if (polarised) {
    ReflectivityPolarisedResolved(c, L.Thickness, L.PotentialUp, L.PotentialDown, L.PotentialIm,
                                  L.Sigma, c.Rup, c.Rdo, c.Tup, c.Tdo);
  } else if (spinFlip) {
    ReflectivitySpinFlipResolved(c, L.Thickness, L.PotentialUp, L.PotentialDown, L.PotentialIm,
                                 L.Phi, c.Ruu, c.Rdd, c.Rud, c.Rdu, c.Tuu, c.Tdd, c.Tud, c.Tdu);
  } else {
    ReflectivitySpinFlipHighFieldResolved(Parameters, c, L.Thickness, L.PotentialUp,
                                          L.PotentialDown, L.PotentialIm, L.TotalInduction,
                                          L.TotalInductionTheta, L.TotalInductionPhi, L.Sigma,
                                          c.Ruu, c.Rdd, c.Rud, c.Rdu, c.Tuu, c.Tdd, c.Tud, c.Tdu);
  }
  c.HeldChannels = TDataReflectivity::ModeChannels(mode);
}
