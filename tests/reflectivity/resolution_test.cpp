// The resolution folding and the dispatch by polarisation mode.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "platform/CellTable.h"
#include "reflectivity/CalculReflec.h"
#include "reflectivity/KernelBlocks.h"
#include "reflectivity/ThreadTeam.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
using V = std::vector<double>;

// A magnetic film on a substrate; the spin potentials are split by its
// magnetisation.
TMultiLayer Model() {
  TMultiLayer m;
  m.LayerCount = 3;
  m.Resize(3);
  m.Thickness = {0, 30e-9, 0};
  m.PotentialRe = {0.86e-26, 3.8e-26, 0};
  m.PotentialIm = {-1e-31, -2e-30, 0};
  m.PotentialUp = {0.86e-26, 4.6e-26, 0};
  m.PotentialDown = {0.86e-26, 3.0e-26, 0};
  m.Sigma = {0.4e-9, 0.7e-9, 0};
  m.Phi = {0, 0.6, 0};
  m.TotalInduction = {0, 0.6, 0.0};
  m.TotalInductionTheta = {kPi / 2, kPi / 2, kPi / 2};
  m.TotalInductionPhi = {0, 0.6, 0};
  return m;
}

TExperimentalParameters Settings(const char* convolution) {
  TExperimentalParameters p;
  p.AbscissaUnits = "deg";
  p.Polarisation = "non polarised";
  p.Particles = "neutrons";
  p.ConvolutionCalculation = convolution;
  p.DistributionMode = "gaussian";
  p.CentralLambda = 0.5e-9;
  p.DeltaLambda = 0.025e-9;
  p.DeltaTheta = 0.01 * kPi / 180;
  p.NrLambdaPoints = 11;
  p.NrThetaPoints = 11;
  p.LambdaWidthMultiplier = 2;
  p.ThetaWidthMultiplier = 2;
  p.NrPointsInDQz = 21;
  p.QzWidthMultiplier = 2;
  p.ScanRangeMin = 0.2;
  p.ScanRangeStep = 0.0025;
  p.ScanRangeMax = 2.7;
  return p;
}

// Bit for bit, NaN included.
bool SameBits(const V& a, const V& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TDataReflectivity Prepared(TExperimentalParameters& p) {
  const CellTable none(3, 100);
  p.BuildDistributions(none, none);
  TDataReflectivity c;
  c.PrepareOnScanRange(p);
  return c;
}

TEST(Folding, SingleGridReproducesTheKernelBitForBit) {
  TExperimentalParameters p = Settings("QzGaussian");
  p.NrPointsInDQz = 1;
  TDataReflectivity c = Prepared(p);
  TMultiLayer m = Model();
  CalculateReflectivity(p, m, c);
  V R, T;
  ReflectivityNonPolarised(c.Qz, m.Thickness, m.PotentialRe, m.PotentialIm, m.Sigma, R, T);
  EXPECT_EQ(c.R, R);
  EXPECT_EQ(c.T, T);
}

TEST(Folding, FullModeUsesTheLiteralFactor) {
  TExperimentalParameters p = Settings("full");
  TDataReflectivity c = Prepared(p);
  c.ThetaValues = {0.0};
  c.ThetaWeights = {1.0};
  c.LambdaValues = {0.5e-9};
  c.LambdaWeights = {1.0};
  TMultiLayer m = Model();
  CalculateReflectivity(p, m, c);
  V q(c.Theta.size());
  for (std::size_t i = 0; i < q.size(); ++i) q[i] = 12.5664 * std::sin(c.Theta[i]) * (1 / 0.5e-9);
  V R, T;
  ReflectivityNonPolarised(q, m.Thickness, m.PotentialRe, m.PotentialIm, m.Sigma, R, T);
  EXPECT_EQ(c.R, R);
  EXPECT_NE(q[10], c.Qz[10]);  // not the nominal Qz built with 4 pi
}

TEST(Folding, TheThreeModesAgreeOnASmoothCurve) {
  TMultiLayer m = Model();
  V results[3];
  const char* modes[3] = {"QzGaussian", "full", "QzFast"};
  for (int k = 0; k < 3; ++k) {
    TExperimentalParameters p = Settings(modes[k]);
    TDataReflectivity c = Prepared(p);
    ASSERT_TRUE(c.FastGridProblem.empty()) << c.FastGridProblem;
    CalculateReflectivity(p, m, c);
    results[k] = c.R;
  }
  ASSERT_EQ(results[0].size(), 1001u);
  for (std::size_t i = 0; i < results[0].size(); i += 5) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(results[2][i], results[0][i], 0.01 * results[0][i]);
    EXPECT_NEAR(results[1][i], results[0][i], 0.1 * results[0][i]);
  }
}

// Each folding mode against its written steps: the weighted sum over the
// shifted Qz grids; the sum over angle offsets and wavelengths with the factor
// 12.5664 and the unnormalised weights (wavelength weight first); and the
// coarse-grid folding with its Gaussian weights, the nearest 1e6 m-1 bin
// (whose interval may lie half a bin away: the line through it is extended),
// linear interpolation and division by the sum of the weights.
TEST(Folding, EachModeFoldsAsWritten) {
  const TMultiLayer m = Model();
  const auto kernel = [&](const V& q, V& R, V& T) {
    ReflectivityNonPolarised(q, m.Thickness, m.PotentialRe, m.PotentialIm, m.Sigma, R, T);
  };
  const auto expectClose = [](const V& got, const V& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_NEAR(got[i], want[i], 1e-12 * std::fabs(want[i])) << what << " " << i;
  };
  V R, T;

  TExperimentalParameters p = Settings("QzGaussian");
  TDataReflectivity c = Prepared(p);
  ASSERT_EQ(c.QzWeights.size(), 21u);
  V wantR(c.Qz.size(), 0.0), wantT(c.Qz.size(), 0.0);
  for (std::size_t g = 0; g < c.QzWeights.size(); ++g) {
    kernel(c.QzGrids[g], R, T);
    for (std::size_t i = 0; i < R.size(); ++i) {
      wantR[i] += R[i] * c.QzWeights[g];
      wantT[i] += T[i] * c.QzWeights[g];
    }
  }
  TMultiLayer model = m;
  CalculateReflectivity(p, model, c);
  expectClose(c.R, wantR, "QzGaussian R");
  expectClose(c.T, wantT, "QzGaussian T");

  p = Settings("full");
  c = Prepared(p);
  c.ThetaWeights[0] *= 3;  // weights are used as they are, not renormalised
  wantR.assign(c.Qz.size(), 0.0);
  for (std::size_t g = 0; g < c.ThetaValues.size(); ++g) {
    for (std::size_t h = 0; h < c.LambdaValues.size(); ++h) {
      V q(c.Theta.size());
      for (std::size_t i = 0; i < q.size(); ++i)
        q[i] = 12.5664 * std::sin(c.Theta[i] + c.ThetaValues[g]) * (1 / c.LambdaValues[h]);
      kernel(q, R, T);
      for (std::size_t i = 0; i < R.size(); ++i)
        wantR[i] += R[i] * c.LambdaWeights[h] * c.ThetaWeights[g];
    }
  }
  CalculateReflectivity(p, model, c);
  expectClose(c.R, wantR, "full R");

  p = Settings("QzFast");
  c = Prepared(p);
  ASSERT_GT(c.FastQz.size(), 2u);
  kernel(c.FastQz, R, T);
  const double qmin = *std::min_element(c.FastQz.begin(), c.FastQz.end());
  const int n = c.NrPointsInDQz / 2;
  wantR.assign(c.Qz.size(), 0.0);
  for (std::size_t i = 0; i < c.Qz.size(); ++i) {
    const double Q = c.Qz[i], sigma = c.DQz[i];
    const double s = std::sqrt(2 * std::log(2.0)) * (c.QzWidthMultiplier * sigma) / n;
    double S = 0, sum = 0;
    for (int k = -n; k <= n; ++k) {
      const double x = k * s + Q;
      const double w =
          (1 / (std::sqrt(2 * kPi) * sigma)) * std::exp(-(k * s) * (k * s) / (2 * sigma * sigma));
      S += w;
      const auto b = static_cast<std::size_t>(
          std::nearbyint(static_cast<long double>(std::fabs(x - qmin)) * 1e-6L));
      ASSERT_LT(b, c.FastIndex.size()) << i;
      const std::size_t j = c.FastIndex[b];
      ASSERT_LT(j + 1, c.FastQz.size()) << i;
      sum += w * (R[j] + (R[j + 1] - R[j]) * (x - c.FastQz[j]) / (c.FastQz[j + 1] - c.FastQz[j]));
    }
    wantR[i] = sum / S;
  }
  CalculateReflectivity(p, model, c);
  expectClose(c.R, wantR, "QzFast R");
}

TEST(Folding, DescendingScanFoldsLikeAscendingOne) {
  TMultiLayer m = Model();
  TExperimentalParameters up = Settings("QzFast");
  TExperimentalParameters down = up;
  down.ScanRangeMin = up.ScanRangeMax;
  down.ScanRangeMax = up.ScanRangeMin;
  down.ScanRangeStep = -up.ScanRangeStep;
  TDataReflectivity a = Prepared(up), b = Prepared(down);
  ASSERT_EQ(a.Qz.size(), b.Qz.size());
  EXPECT_EQ(a.FastQz.size(), b.FastQz.size());
  CalculateReflectivity(up, m, a);
  CalculateReflectivity(down, m, b);
  const std::size_t n = a.Qz.size();
  for (std::size_t i = 0; i < n; i += 10) {
    EXPECT_NEAR(b.R[n - 1 - i], a.R[i], 1e-6 * a.R[i]) << i;
  }
}

TEST(Folding, QzFastWithoutSpreadIsTheKernelAtEachQz) {
  TExperimentalParameters p = Settings("QzFast");
  p.DeltaLambda = 0;
  p.DeltaTheta = 0;
  TDataReflectivity c = Prepared(p);
  EXPECT_TRUE(c.FastQz.empty());
  TMultiLayer m = Model();
  CalculateReflectivity(p, m, c);
  V R, T;
  ReflectivityNonPolarised(c.Qz, m.Thickness, m.PotentialRe, m.PotentialIm, m.Sigma, R, T);
  EXPECT_EQ(c.R, R);
  // Gaussian folding without spread gives the kernel too.
  p.ConvolutionCalculation = "QzGaussian";
  c = Prepared(p);
  CalculateReflectivity(p, m, c);
  for (std::size_t i = 0; i < R.size(); ++i) EXPECT_NEAR(c.R[i], R[i], 1e-14 * R[i]);
}

TEST(Folding, QzFastPointWithoutWidthIsComputedAtItsQz) {
  TExperimentalParameters p = Settings("QzFast");
  TDataReflectivity c = Prepared(p);
  c.DQz[7] = 0.0;
  TMultiLayer m = Model();
  CalculateReflectivity(p, m, c);
  V R, T;
  ReflectivityNonPolarised({c.Qz[7]}, m.Thickness, m.PotentialRe, m.PotentialIm, m.Sigma, R, T);
  EXPECT_EQ(c.R[7], R[0]);
  for (double r : c.R) EXPECT_TRUE(std::isfinite(r));
}

// Bit for bit the results of one thread, for every folding, every kernel and
// any number of threads (more threads than cores and than blocks included),
// and under the adaptive choice too.
TEST(Folding, ResultsDoNotDependOnTheNumberOfThreads) {
  const int threads = omp_get_max_threads();
  for (const char* mode : {"QzGaussian", "full", "QzFast"}) {
    for (const char* pol : {"non polarised", "polarised", "with spin-flip", "with SF high field"}) {
      SCOPED_TRACE(std::string(mode) + " " + pol);
      TExperimentalParameters p = Settings(mode);
      p.Polarisation = pol;
      TDataReflectivity one = Prepared(p);
      TMultiLayer m = Model();
      omp_set_num_threads(1);
      CalculateReflectivity(p, m, one);
      for (int n : {2, 3, 8, 64}) {
        for (kernels::ParallelPolicy policy :
             {kernels::ParallelPolicy::Always, kernels::ParallelPolicy::Adaptive}) {
          const kernels::ParallelPolicy before = kernels::SetParallelPolicy(policy);
          TDataReflectivity many = Prepared(p);
          omp_set_num_threads(n);
          for (int call = 0; call < 3; ++call) CalculateReflectivity(p, m, many);
          omp_set_num_threads(threads);
          kernels::SetParallelPolicy(before);
          for (const auto member :
               {&TDataReflectivity::R, &TDataReflectivity::T, &TDataReflectivity::Rup,
                &TDataReflectivity::Tdo, &TDataReflectivity::Ruu, &TDataReflectivity::Rud,
                &TDataReflectivity::Rdu, &TDataReflectivity::Tdd}) {
            EXPECT_TRUE(SameBits(one.*member, many.*member)) << n << " threads";
          }
        }
      }
      for (double r : one.R) EXPECT_TRUE(std::isfinite(r));
      for (double r : one.Ruu) EXPECT_TRUE(std::isfinite(r));
    }
  }
}

// Makes `calls` calls of one size; each takes `serial` or `parallel` seconds
// as the choice says. Returns the ways taken, "s" or "p" per call.
std::string Drive(kernels::ParallelChoice& choice, long key, int calls, double serial,
                  double parallel) {
  std::string ways;
  for (int call = 0; call < calls; ++call) {
    const bool p = choice.Parallel(key);
    choice.Record(key, p, p ? parallel : serial);
    ways += p ? 'p' : 's';
  }
  return ways;
}

// The choice between the serial and the parallel run, fed with made-up times
// of a size's calls: a trial tries both ways, the faster is kept, and enough
// calls, or five calls in a row on the team much slower than usual, start a
// new trial; a trial that keeps the way doubles the calls until the next.
TEST(ParallelChoiceTest, KeepsTheFasterWayAndTriesAgain) {
  struct Case {
    double serial, parallel;
    bool expectParallel;
  };
  // A trial: two serial calls, the team's untimed warm-up, two team calls.
  // The team must save a tenth of the time to be chosen. A serial choice
  // holds for `recheck` calls; a choice of the team for at least as many as
  // make the next trial's two serial calls 2% of the time until then (at most
  // 16 times `recheck`). A trial that keeps the way doubles that.
  for (const Case& c : {Case{1.0, 0.3, true}, Case{1.0, 0.85, true}, Case{1.0, 1.5, false},
                        Case{1.0, 0.95, false}}) {
    kernels::ParallelChoice choice(4, 10, 3.0, 0.9);
    const long key = 7;
    // The calls made in the chosen way before the next trial.
    auto kept = [&] {
      int n = 0;
      while (n < 1000 && choice.Parallel(key) == c.expectParallel) {
        choice.Record(key, c.expectParallel, c.expectParallel ? c.parallel : c.serial);
        ++n;
      }
      return c.expectParallel ? n : n - 2;  // a trial opens with two serial calls
    };
    auto restOfTrial = [&] {
      return Drive(choice, key, c.expectParallel ? 5 : 3, c.serial, c.parallel);
    };
    EXPECT_EQ(Drive(choice, key, 5, c.serial, c.parallel), "ssppp");
    const int first = c.expectParallel
                          ? std::min(160, static_cast<int>(2 * c.serial / (0.02 * c.parallel)))
                          : 10;
    EXPECT_EQ(kept(), first);
    // Another size knows nothing of this one.
    EXPECT_FALSE(choice.Parallel(key + 1));
    EXPECT_EQ(restOfTrial(), c.expectParallel ? "ssppp" : "ppp");
    EXPECT_EQ(kept(), std::min(2 * first, 160));
  }
  // Two timed team calls twice as slow as the serial ones end the trial; one
  // alone does not.
  {
    kernels::ParallelChoice choice(8, 100, 3.0, 0.9);
    EXPECT_EQ(Drive(choice, 3, 4, 1.0, 2.5), "ssss");
    ASSERT_TRUE(choice.Parallel(3));
    choice.Record(3, true, 9.0);  // the warm-up, however slow, decides nothing
    choice.Record(3, true, 2.5);
    choice.Record(3, true, 0.5);
    choice.Record(3, true, 2.5);
    EXPECT_EQ(Drive(choice, 3, 50, 1.0, 2.5), std::string(50, 's'));
  }
  // The worst call of each way is left out: one stall of the team among fast
  // calls keeps the team.
  {
    kernels::ParallelChoice choice(6, 100, 3.0, 0.9);
    for (double t : {1.0, 1.0, 1.9, 7.0, 0.3, 0.3, 1.9}) {
      choice.Record(4, choice.Parallel(4), t);
    }
    EXPECT_TRUE(choice.Parallel(4));
  }
  // Five calls in a row on the team far slower than the size's usual time
  // start a new trial: here the team has become slow (a busy machine) and the
  // serial way wins the new trial. Fewer slow calls in a row change nothing.
  kernels::ParallelChoice choice(2, 1000, 3.0, 0.9);
  EXPECT_EQ(Drive(choice, 1, 3, 1.0, 0.2), "spp");
  EXPECT_EQ(Drive(choice, 1, 4, 1.0, 4.0), "pppp");
  EXPECT_EQ(Drive(choice, 1, 1, 1.0, 0.2), "p");
  EXPECT_EQ(Drive(choice, 1, 5, 1.0, 4.0), "ppppp");
  EXPECT_EQ(Drive(choice, 1, 3, 1.0, 4.0), "spp");
  // Slow serial calls start no trial: the serial choice holds to its interval.
  EXPECT_EQ(Drive(choice, 1, 999, 9.0, 4.0), std::string(999, 's'));
  EXPECT_EQ(Drive(choice, 1, 2, 9.0, 4.0), "ss");
}

// The team runs every chunk exactly once, whatever the thread count, and a
// second job finds it ready again.
TEST(ThreadTeamTest, RunsEveryChunkOnce) {
  for (int threads : {1, 2, 5, 16}) {
    for (long chunks : {1L, 3L, 100L}) {
      std::vector<std::atomic<int>> hits(chunks);
      auto fn = [](void* context, long c) {
        (*static_cast<std::vector<std::atomic<int>>*>(context))[c].fetch_add(1);
      };
      kernels::ThreadTeam::Instance().Run(chunks, threads, fn, &hits);
      for (long c = 0; c < chunks; ++c) EXPECT_EQ(hits[c].load(), 1) << threads << " " << c;
    }
  }
}

// Jobs in quick succession, from two callers at once, with pauses long
// enough for the workers to fall asleep between some of them: no chunk is
// lost or run twice, and no worker runs a chunk of a job after it ended.
TEST(ThreadTeamTest, JobsInQuickSuccessionFromTwoCallers) {
  struct Job {
    std::vector<std::atomic<int>> hits;
    std::atomic<bool> over{false};
    std::atomic<int> late{0};
    explicit Job(long n) : hits(n) {}
  };
  auto fn = [](void* context, long c) {
    Job& job = *static_cast<Job*>(context);
    if (job.over.load()) job.late.fetch_add(1);
    job.hits[c].fetch_add(1);
  };
  std::atomic<int> failures{0};
  auto caller = [&](int seed) {
    for (int j = 0; j < 400; ++j) {
      const long chunks = 1 + (j * 7 + seed) % 40;
      Job job(chunks);
      kernels::ThreadTeam::Instance().Run(chunks, 1 + (j + seed) % 8, fn, &job);
      job.over = true;
      for (long c = 0; c < chunks; ++c) failures += job.hits[c].load() != 1;
      if (j % 100 == 99) {
        std::this_thread::sleep_for(std::chrono::duration<double>(
            2 * kernels::ThreadTeam::kWatchSeconds));  // the workers sleep
      }
      failures += job.late.load();
    }
  };
  std::thread other(caller, 3);
  caller(0);
  other.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(Dispatch, ChannelsOfEachMode) {
  TMultiLayer m = Model();
  TExperimentalParameters p = Settings("QzGaussian");
  p.Polarisation = "polarised";
  TDataReflectivity c = Prepared(p);
  CalculateReflectivity(p, m, c);
  EXPECT_EQ(c.Rup.size(), c.Qz.size());
  EXPECT_EQ(c.Tdo.size(), c.Qz.size());
  EXPECT_TRUE(c.R.empty());
  EXPECT_GT(c.Rup[300], c.Rdo[300] * 1.01);

  p.Polarisation = "with SF high field";
  CalculateReflectivity(p, m, c);
  ASSERT_EQ(c.Tuu.size(), c.Qz.size());
  for (double t : c.Tud) EXPECT_TRUE(std::isnan(t));  // no transmission in this mode
  EXPECT_TRUE(std::isfinite(c.Rdu[100]));

  // Spin-flip results ignore roughness, high-field results do not.
  p.Polarisation = "with spin-flip";
  TDataReflectivity a = c, b = c;
  CalculateReflectivity(p, m, a);
  TMultiLayer rough = Model();
  rough.Sigma = {2e-9, 2e-9, 0};
  CalculateReflectivity(p, rough, b);
  EXPECT_EQ(a.Ruu, b.Ruu);
  p.Polarisation = "with SF high field";
  CalculateReflectivity(p, m, a);
  CalculateReflectivity(p, rough, b);
  EXPECT_NE(a.Ruu, b.Ruu);
}

TEST(Dispatch, UnknownModeOrMissingFastGridRaiseAndChangeNothing) {
  TMultiLayer m = Model();
  TExperimentalParameters p = Settings("QzFast");
  TDataReflectivity c = Prepared(p);
  c.R = {1, 2, 3};
  p.Polarisation = "Polarised";
  EXPECT_THROW(CalculateReflectivity(p, m, c), EModelError);
  EXPECT_EQ(c.R, (V{1, 2, 3}));
  p.Polarisation = "non polarised";
  c.FastQz.clear();
  c.FastGridProblem = "The fast Qz grid cannot be built: test";
  try {
    CalculateReflectivity(p, m, c);
    ADD_FAILURE();
  } catch (const EModelError& e) {
    EXPECT_STREQ(e.what(), "The fast Qz grid cannot be built: test");
  }
  EXPECT_EQ(c.R, (V{1, 2, 3}));
}

TEST(Dispatch, RepetitionUsesTheExpandedStack) {
  TMultiLayer m = Model();
  m.FitLock[kKindRepetition][0] = -1;
  m.FitLock[kKindRepetition][1] = 0;
  m.FitLock[kKindRepetition][2] = -1;
  m.RepetitionActive = true;
  TExperimentalParameters p = Settings("QzGaussian");
  p.NrPointsInDQz = 1;
  p.NrOfMultilayers = 2;
  TDataReflectivity c = Prepared(p);
  CalculateReflectivity(p, m, c);
  ASSERT_EQ(m.Expanded.Thickness.size(), 4u);
  V R, T;
  ReflectivityNonPolarised(c.Qz, {0, 30e-9, 30e-9, 0}, {0.86e-26, 3.8e-26, 3.8e-26, 0},
                           {-1e-31, -2e-30, -2e-30, 0}, {0.4e-9, 0.7e-9, 0.7e-9, 0}, R, T);
  EXPECT_EQ(c.R, R);
}

}  // namespace
