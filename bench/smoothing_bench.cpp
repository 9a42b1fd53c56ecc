// The smoothing tool on 100,000 scattered points (x and y uniform over
// 0 .. 44.7 mrad, widths 0.4, step 0.3: a 150 x 150 grid), beside the plain
// full scan measured in the same run (every column and every point tested
// for each grid value):
// - FullScan: the plain scan over the sorted point lists, one thread;
// - PointSearch: SmoothAt (binary search of the columns and of the points
//   inside each column), one thread;
// - RowBands: SmoothGridRows (the y band of a row found once, its y weights
//   shared), on one thread and on all threads.
// Before the timings the program checks that every grid value and error of
// the three ways are bit for bit the same (so the files are byte-identical)
// and stops with an error otherwise.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "graphs/core/SmoothingTool.h"

using namespace smoothing;

namespace {

struct Fixture {
  TSmoothingSettings settings;
  std::vector<TRawPoint> points;
  std::vector<double> xs, ys;
  std::unique_ptr<TSmoothingLists> lists;

  Fixture() {
    std::mt19937 random(20261212);
    std::uniform_real_distribution<double> coordinate(0, 44.7), value(1, 1000);
    points.resize(100000);
    for (TRawPoint& p : points) {
      p.x = coordinate(random);
      p.y = coordinate(random);
      p.z = value(random);
      p.error = 0.1 * p.z;
    }
    lists = std::make_unique<TSmoothingLists>(points, settings);
    xs = GridAxis(0, 44.7, settings.step);
    ys = GridAxis(0, 44.7, settings.step);
  }
};

Fixture& Data() {
  static Fixture f;
  return f;
}

std::size_t Cells() { return Data().xs.size() * Data().ys.size(); }

void FullScan(std::vector<double>& v, std::vector<double>& e) {
  const Fixture& f = Data();
  std::size_t n = 0;
  for (const double y : f.ys)
    for (const double x : f.xs) {
      v[n] = f.lists->SmoothAtFullScan(x, y, e[n]);
      ++n;
    }
}

void PointSearch(std::vector<double>& v, std::vector<double>& e) {
  const Fixture& f = Data();
  std::size_t n = 0;
  for (const double y : f.ys)
    for (const double x : f.xs) {
      v[n] = f.lists->SmoothAt(x, y, e[n]);
      ++n;
    }
}

void RowBands(std::vector<double>& v, std::vector<double>& e) {
  const Fixture& f = Data();
  SmoothGridRows(*f.lists, f.xs, f.ys, 0, f.ys.size(), v.data(), e.data());
}

bool Same(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

bool CheckIdentical() {
  const std::size_t n = Cells();
  std::vector<double> v0(n), e0(n), v1(n), e1(n), v2(n), e2(n);
  FullScan(v0, e0);
  PointSearch(v1, e1);
  RowBands(v2, e2);
  std::size_t nonzero = 0;
  for (const double v : v0) nonzero += v != 0;
  std::printf("grid %zu x %zu, %zu points, %zu grid values not 0\n", Data().xs.size(),
              Data().ys.size(), Data().points.size(), nonzero);
  return Same(v0, v1) && Same(e0, e1) && Same(v0, v2) && Same(e0, e2);
}

void BM_Smoothing_FullScan(benchmark::State& state) {
  std::vector<double> v(Cells()), e(Cells());
  for (auto _ : state) {
    FullScan(v, e);
    benchmark::DoNotOptimize(v.data());
  }
}

void BM_Smoothing_PointSearch(benchmark::State& state) {
  std::vector<double> v(Cells()), e(Cells());
  for (auto _ : state) {
    PointSearch(v, e);
    benchmark::DoNotOptimize(v.data());
  }
}

void BM_Smoothing_RowBands(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads > 0 ? threads : before);
  std::vector<double> v(Cells()), e(Cells());
  for (auto _ : state) {
    RowBands(v, e);
    benchmark::DoNotOptimize(v.data());
  }
  omp_set_num_threads(before);
}

BENCHMARK(BM_Smoothing_FullScan)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Smoothing_PointSearch)->Unit(benchmark::kMillisecond);
// 1: one thread; 0: all threads.
BENCHMARK(BM_Smoothing_RowBands)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!CheckIdentical()) {
    std::fprintf(stderr, "the searched grid values differ from the full scan\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
