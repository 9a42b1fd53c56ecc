// Script commands with heavy work, each beside a plain transcription measured
// in the same run (and checked to give the same results before timing):
// - FindCentres on a 2048 x 2048 image with 20,000 small spots: merging that
//   tests only nearby centres, against the pass that tests every pair;
// - FindCentres3 on four images: 1,000 clusters of 1 to 12 pixels; 28,900
//   one-pixel clusters on 512 x 512; 1,296 middle-sized clusters (26 x 26) on
//   1024 x 1024; 64 large ones (120 x 120) on 1024 x 1024. The power of the
//   clusters summed through their pairs of pixel runs and transformed once,
//   against a transform (with its own plan and buffers) for each cluster;
// - the smoothing of Remap_HKL_7R4 (10^6 points on 101^3 cells, radius 2) on
//   every thread, against one thread and the plain loop;
// - the expansion of a fan of includes (f0 holds one statement, each fi
//   includes f(i-1) twice): "x=0; inc=f39;" and "inc=f22;" refused at the
//   bound of 10 million included lines, each file read once, against the
//   expansion that reads a file again for every include (at a bound of
//   100 000 lines: at 10 million it takes minutes).
// - what the memory checks cost: 100 000 small addspectre (maps of 160 x 160
//   and of 10 x 10 points, below the size measured one by one, the one name
//   replaced each time) and 100 000 assignments of a running script, each
//   run with the checks and without them in turns.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/MemoryLimit.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/TextLines.h"
#include "script/core/HklRemap.h"
#include "script/core/ScriptHost.h"
#include "script/core/ScriptIncludes.h"
#include "script/core/ScriptInterpreter.h"
#include "script/core/SpotFinding.h"
#include "spectra/Spectrum.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

// ---------------------------------------------------------------- FindCentres

// 20,000 squares of 3 x 3 pixels at random places (they may touch).
const TSpotImage& SpotImage() {
  static const TSpotImage image = [] {
    TSpotImage img(2048, 2048);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> at(2, 2043);
    for (int n = 0; n < 20000; ++n) {
      const int i = at(random), j = at(random), s = 3;
      for (int a = 0; a < s; ++a)
        for (int b = 0; b < s; ++b) img.at(i + a, j + b) = 1;
    }
    return img;
  }();
  return image;
}

// The merging pass as written: every ordered pair of the listed centres.
void MergeEveryPair(TSpotImage& img) {
  std::vector<std::pair<int, int>> list;
  for (int j = 1; j < img.ny - 1; ++j)
    for (int i = 1; i < img.nx - 1; ++i)
      if (img.at(i, j) == 1) list.emplace_back(i, j);
  for (std::size_t p = 0; p < list.size(); ++p)
    for (std::size_t q = 0; q < list.size(); ++q) {
      if (p == q) continue;
      const auto [ip, jp] = list[p];
      const auto [iq, jq] = list[q];
      if ((ip - iq) * (ip - iq) + (jp - jq) * (jp - jq) < 50) {
        img.at(ip, jp) = 0;
        img.at(iq, jq) = 0;
        img.at(static_cast<int>(std::nearbyint((ip + iq) / 2.0)),
               static_cast<int>(std::nearbyint((jp + jq) / 2.0))) = 1;
      }
    }
}

// The peeling passes of FindCentres as written (the centres before merging).
TSpotImage PlainPeel(const TSpotImage& image) {
  TSpotImage result(image.nx, image.ny), b(image.nx, image.ny);
  for (int j = 1; j < image.ny - 1; ++j)
    for (int i = 1; i < image.nx - 1; ++i) b.at(i, j) = image.at(i, j);
  PeelSpotEdges(image, b);
  TSpotImage a = b;
  auto all0 = [](const TSpotImage& m, int i, int j) {
    for (int dj = -1; dj <= 1; ++dj)
      for (int di = -1; di <= 1; ++di)
        if ((di || dj) && m.at(i + di, j + dj) != 0) return false;
    return true;
  };
  auto any0 = [](const TSpotImage& m, int i, int j) {
    for (int dj = -1; dj <= 1; ++dj)
      for (int di = -1; di <= 1; ++di)
        if ((di || dj) && m.at(i + di, j + dj) == 0) return true;
    return false;
  };
  for (int pass = 0; pass < 4; ++pass) {
    for (int j = 1; j < image.ny - 1; ++j)
      for (int i = 1; i < image.nx - 1; ++i) {
        if (b.at(i, j) == 1 && all0(b, i, j))
          result.at(i, j) = 1;
        else if (a.at(i, j) == 1)
          b.at(i, j) = any0(a, i, j) ? 0 : 1;
        else
          b.at(i, j) = a.at(i, j);
      }
    a.v = b.v;
  }
  return result;
}

// FindCentres as written: the peeling passes, then four every-pair merges.
TSpotImage PlainFindCentres(const TSpotImage& image) {
  TSpotImage r = PlainPeel(image);
  for (int pass = 0; pass < 4; ++pass) MergeEveryPair(r);
  return r;
}

void CheckFindCentres() {
  if (FindCentresByPeeling(SpotImage()).v != PlainFindCentres(SpotImage()).v)
    throw std::runtime_error("FindCentres differs from the plain transcription");
  long long centres = 0;
  for (double v : PlainPeel(SpotImage()).v) centres += v == 1;
  std::printf("FindCentres: %lld centres before merging; results identical\n", centres);
}

void BM_FindCentres_Ours(benchmark::State& state) {
  const TSpotImage& image = SpotImage();
  for (auto _ : state) benchmark::DoNotOptimize(FindCentresByPeeling(image));
}
BENCHMARK(BM_FindCentres_Ours)->Unit(benchmark::kMillisecond);

void BM_FindCentres_PlainEveryPair(benchmark::State& state) {
  const TSpotImage& image = SpotImage();
  for (auto _ : state) benchmark::DoNotOptimize(PlainFindCentres(image));
}
BENCHMARK(BM_FindCentres_PlainEveryPair)->Unit(benchmark::kMillisecond)->Iterations(2);

// --------------------------------------------------------------- FindCentres3

// 1,000 connected clusters of 1 to 12 pixels on a 1024 x 1024 image, 30 pixels apart.
const TSpotImage& ClusterImage() {
  static const TSpotImage image = [] {
    TSpotImage img(1024, 1024);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> count(1, 12);
    int made = 0;
    for (int cj = 0; cj < 33 && made < 1000; ++cj)
      for (int ci = 0; ci < 33 && made < 1000; ++ci, ++made) {
        const int i0 = 10 + ci * 30, j0 = 10 + cj * 30;
        const int n = count(random);
        // The first n pixels of a 3 x 4 box, rows in turn: always connected.
        for (int p = 0; p < n; ++p) img.at(i0 + p % 3, j0 + p / 3) = 1;
      }
    return img;
  }();
  return image;
}

// The power sum with one complex transform, plan and buffers per cluster.
std::vector<double> PlainClusterPower(const TSpotImage& image) {
  const int nx = image.nx, ny = image.ny;
  std::vector<int> m(image.v.size());
  for (std::size_t n = 0; n < m.size(); ++n)
    m[n] = static_cast<int>(std::llrint(image.v[n]) & 0xFF);
  std::vector<double> q(256 * 256, 0.0);
  std::vector<std::pair<int, int>> cluster;
  // Recursive fill, as written.
  auto fill = [&](auto&& self, int i, int j) -> void {
    m[static_cast<std::size_t>(j) * nx + i] = 0;
    cluster.emplace_back(i, j);
    const int di[8] = {-1, 0, 1, -1, 1, -1, 0, 1}, dj[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    for (int n = 0; n < 8; ++n) {
      const int a = i + di[n], b = j + dj[n];
      if (a >= 0 && b >= 0 && a < nx && b < ny && m[static_cast<std::size_t>(b) * nx + a] == 1)
        self(self, a, b);
    }
  };
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      if (m[static_cast<std::size_t>(j) * nx + i] != 1) continue;
      cluster.clear();
      fill(fill, i, j);
      bool border = false;
      long long si = 0, sj = 0;
      for (auto [a, b] : cluster) {
        border = border || a == 0 || b == 0 || a == nx - 1 || b == ny - 1;
        si += a;
        sj += b;
      }
      if (border) continue;
      const int ci = static_cast<int>(std::nearbyint(double(si) / cluster.size()));
      const int cj = static_cast<int>(std::nearbyint(double(sj) / cluster.size()));
      auto* f = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * 256 * 256));
      fftw_plan plan = fftw_plan_dft_2d(256, 256, f, f, FFTW_FORWARD, FFTW_ESTIMATE);
      std::fill(&f[0][0], &f[0][0] + 2 * 256 * 256, 0.0);
      for (auto [a, b] : cluster) f[(a - ci + 128) * 256 + (b - cj + 128)][0] = 1;
      fftw_execute(plan);
      for (int n = 0; n < 256 * 256; ++n) q[n] += f[n][0] * f[n][0] + f[n][1] * f[n][1];
      fftw_destroy_plan(plan);
      fftw_free(f);
    }
  return q;
}

// 28,900 isolated pixels, 3 apart, on a 512 x 512 image.
const TSpotImage& OnePixelClusterImage() {
  static const TSpotImage image = [] {
    TSpotImage img(512, 512);
    for (int a = 0; a < 170; ++a)
      for (int b = 0; b < 170; ++b) img.at(1 + 3 * a, 1 + 3 * b) = 1;
    return img;
  }();
  return image;
}

// Solid squares of side `side`, `count` x `count` of them `pitch` apart from
// (4, 4), on an n x n image.
TSpotImage SquareClusterImage(int n, int count, int side, int pitch) {
  TSpotImage img(n, n);
  for (int a = 0; a < count; ++a)
    for (int b = 0; b < count; ++b)
      for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) img.at(4 + pitch * a + i, 4 + pitch * b + j) = 1;
  return img;
}

// 1,296 clusters of 26 x 26 pixels on a 1024 x 1024 image.
const TSpotImage& MiddleClusterImage() {
  static const TSpotImage image = SquareClusterImage(1024, 36, 26, 28);
  return image;
}

// 64 clusters of 120 x 120 pixels on a 1024 x 1024 image.
const TSpotImage& LargeClusterImage() {
  static const TSpotImage image = SquareClusterImage(1024, 8, 120, 126);
  return image;
}

void CheckFindCentres3(const TSpotImage& image) {
  const TClusterCentres ours = FindCentresByClusters(image);
  const std::vector<double> plain = PlainClusterPower(image);
  double largest = 0, diff = 0;
  for (std::size_t n = 0; n < plain.size(); ++n) {
    largest = std::max(largest, std::fabs(plain[n]));
    diff = std::max(diff, std::fabs(plain[n] - ours.power[n]));
  }
  std::printf(
      "FindCentres3: %d clusters; largest |P| difference %.3g of max %.6g (%.3g relative)\n",
      ours.clusters, diff, largest, diff / largest);
  if (diff > 1e-12 * largest) throw std::runtime_error("FindCentres3 power differs");
}

void BM_FindCentres3_Ours(benchmark::State& state) {
  const TSpotImage& image = ClusterImage();
  for (auto _ : state) benchmark::DoNotOptimize(FindCentresByClusters(image));
}
BENCHMARK(BM_FindCentres3_Ours)->Unit(benchmark::kMillisecond);

void BM_FindCentres3_PlanPerCluster(benchmark::State& state) {
  const TSpotImage& image = ClusterImage();
  for (auto _ : state) benchmark::DoNotOptimize(PlainClusterPower(image));
}
BENCHMARK(BM_FindCentres3_PlanPerCluster)->Unit(benchmark::kMillisecond);

void BM_FindCentres3_OnePixelClusters_Ours(benchmark::State& state) {
  const TSpotImage& image = OnePixelClusterImage();
  for (auto _ : state) benchmark::DoNotOptimize(FindCentresByClusters(image));
}
BENCHMARK(BM_FindCentres3_OnePixelClusters_Ours)->Unit(benchmark::kMillisecond);

void BM_FindCentres3_OnePixelClusters_TransformPerCluster(benchmark::State& state) {
  const TSpotImage& image = OnePixelClusterImage();
  for (auto _ : state) benchmark::DoNotOptimize(PlainClusterPower(image));
}
BENCHMARK(BM_FindCentres3_OnePixelClusters_TransformPerCluster)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_FindCentres3_MiddleClusters_Ours(benchmark::State& state) {
  const TSpotImage& image = MiddleClusterImage();
  for (auto _ : state) benchmark::DoNotOptimize(FindCentresByClusters(image));
}
BENCHMARK(BM_FindCentres3_MiddleClusters_Ours)->Unit(benchmark::kMillisecond);

void BM_FindCentres3_MiddleClusters_TransformPerCluster(benchmark::State& state) {
  const TSpotImage& image = MiddleClusterImage();
  for (auto _ : state) benchmark::DoNotOptimize(PlainClusterPower(image));
}
BENCHMARK(BM_FindCentres3_MiddleClusters_TransformPerCluster)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_FindCentres3_LargeClusters_Ours(benchmark::State& state) {
  const TSpotImage& image = LargeClusterImage();
  for (auto _ : state) benchmark::DoNotOptimize(FindCentresByClusters(image));
}
BENCHMARK(BM_FindCentres3_LargeClusters_Ours)->Unit(benchmark::kMillisecond);

void BM_FindCentres3_LargeClusters_TransformPerCluster(benchmark::State& state) {
  const TSpotImage& image = LargeClusterImage();
  for (auto _ : state) benchmark::DoNotOptimize(PlainClusterPower(image));
}
BENCHMARK(BM_FindCentres3_LargeClusters_TransformPerCluster)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------- Remap_HKL_7R4

const THklGrid& HklGrid() {
  static const THklGrid grid = [] {
    THklBox box;
    box.h0 = box.k0 = box.l0 = -5;
    box.h1 = box.k1 = box.l1 = 5;
    box.step = 0.1L;
    THklGrid g = MakeHklGrid(box);
    std::mt19937 random(13);
    std::uniform_real_distribution<double> coord(-5, 5), intensity(0, 1000);
    for (int n = 0; n < 1000000; ++n)
      AddHklLine(g, box,
                 numtext::Shortest(coord(random)) + "\t" + numtext::Shortest(coord(random)) + "\t" +
                     numtext::Shortest(coord(random)) + "\t" +
                     numtext::Shortest(intensity(random)));
    AverageHklGrid(g);
    return g;
  }();
  return grid;
}

// The smoothing as written: one thread, every window cell, sqrt at each use.
std::vector<double> PlainSmooth(const THklGrid& g, int r) {
  std::vector<double> out(g.value.size(), 0.0);
  for (int a = 0; a < g.nh; ++a)
    for (int b = 0; b < g.nk; ++b)
      for (int c = 0; c < g.nl; ++c) {
        double& sum = out[g.Cell(a, b, c)];
        for (int x = a - r; x <= a + r; ++x)
          for (int y = b - r; y <= b + r; ++y)
            for (int z = c - r; z <= c + r; ++z) {
              if (x < 0 || y < 0 || z < 0 || x >= g.nh || y >= g.nk || z >= g.nl) continue;
              if (g.monitor[g.Cell(x, y, z)] == 0) continue;
              const double v = g.value[g.Cell(x, y, z)];
              if (x != a && y != b && z != c)
                sum += v /
                       std::sqrt(double((x - a) * (x - a) + (y - b) * (y - b) + (z - c) * (z - c)));
              else
                sum += v;
            }
      }
  return out;
}

int Threads() {
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

void CheckHkl() {
  const THklGrid& g = HklGrid();
  const std::vector<double> all = SmoothHklGrid(g, 2, 0);
  if (all != SmoothHklGrid(g, 2, 1) || all != PlainSmooth(g, 2))
    throw std::runtime_error("HKL smoothing differs between thread counts or from the plain loop");
  std::printf(
      "Remap_HKL_7R4: %d^3 cells; smoothing identical on 1 and %d threads and the plain loop\n",
      g.nh, Threads());
}

// Ours on 1, 2, 4 and 8 threads (at most as many as OpenMP offers).
void BM_HklSmooth_Threads(benchmark::State& state) {
  const THklGrid& g = HklGrid();
  const int threads = std::min(static_cast<int>(state.range(0)), Threads());
  for (auto _ : state) benchmark::DoNotOptimize(SmoothHklGrid(g, 2, threads));
  state.counters["threads"] = threads;
}
BENCHMARK(BM_HklSmooth_Threads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_HklSmooth_Plain(benchmark::State& state) {
  const THklGrid& g = HklGrid();
  for (auto _ : state) benchmark::DoNotOptimize(PlainSmooth(g, 2));
}
BENCHMARK(BM_HklSmooth_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();

// ------------------------------------------------------------ include fan

// The folder of the fan f0 .. f39, written once (removed at the end of main).
const std::filesystem::path& FanFolder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("veltrane_bench_fan_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (int i = 0; i <= 39; ++i) {
      std::FILE* f = std::fopen((dir / ("f" + std::to_string(i) + ".seq")).c_str(), "wb");
      if (f == nullptr) throw std::runtime_error("cannot write the include fan");
      if (i == 0)
        std::fputs("x=x+1;\r\n", f);
      else
        for (int k = 0; k < 2; ++k) std::fprintf(f, "inc=f%d;\r\n", i - 1);
      std::fclose(f);
    }
    return dir;
  }();
  return folder;
}

// The plain expansion: depth first, the file of every include resolved and
// read again each time it is included.
std::vector<std::string> ExpandReadingEachInclude(const std::vector<std::string>& text,
                                                  const std::filesystem::path& folder,
                                                  std::size_t bound) {
  struct Open {
    std::vector<std::string> lines;
    std::size_t next = 0;
  };
  std::vector<std::string> program;
  std::size_t included = 0;
  std::vector<Open> open{{text, 0}};
  while (!open.empty()) {
    if (open.back().next == open.back().lines.size()) {
      open.pop_back();
      continue;
    }
    std::string entry = open.back().lines[open.back().next++];
    if (entry.find(';') == std::string::npos) entry += ';';
    entry.resize(entry.find(';') + 1);
    if (entry.compare(0, 4, "inc=") != 0) {
      program.push_back(entry);
      continue;
    }
    const std::string name = entry.substr(4, entry.size() - 5);
    const std::filesystem::path file =
        std::filesystem::weakly_canonical(folder / paths::FromNativeName(name + ".seq"));
    std::vector<std::string> lines;
    if (!textlines::ReadTextFile(file, lines)) throw std::runtime_error("Cannot open " + name);
    included += lines.size();
    if (included > bound)
      throw std::runtime_error("Include bound reached: with \"" + name +
                               "\" the includes of this script bring in more than " +
                               std::to_string(bound) + " lines");
    open.push_back({std::move(lines), 0});
  }
  return program;
}

const std::vector<std::string>& FanScript(int top) {
  static const std::vector<std::string> f39 = {"x=0;", "inc=f39;"};
  static const std::vector<std::string> f22 = {"inc=f22;"};
  return top == 39 ? f39 : f22;
}

constexpr std::size_t kPlainBound = 100'000;

// The refusal's message, or the program's length when there is none.
template <typename Expand>
std::string FanOutcome(Expand expand, const std::vector<std::string>& text, std::size_t bound) {
  try {
    return std::to_string(expand(text, FanFolder(), bound).size());
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

// Both expansions give the same program within the bound and the same
// refusal beyond it.
void CheckIncludeFan() {
  const std::vector<std::string> f10 = {"x=0;", "inc=f10;"};
  for (const auto* text : {&f10, &FanScript(39), &FanScript(22)})
    for (const std::size_t bound : {std::size_t{100}, std::size_t{4000}, kPlainBound}) {
      const std::string ours = FanOutcome(ExpandScriptIncludes, *text, bound);
      const std::string plain = FanOutcome(ExpandReadingEachInclude, *text, bound);
      if (ours != plain) throw std::runtime_error("include fan: " + ours + " / " + plain);
    }
  if (FanOutcome(ExpandScriptIncludes, FanScript(39), kMaxIncludedLines).find("\"f2\"") ==
      std::string::npos)
    throw std::runtime_error("include fan: not refused at the bound");
}

void BM_IncludeFan_Ours(benchmark::State& state) {
  const std::vector<std::string>& text = FanScript(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(FanOutcome(ExpandScriptIncludes, text, kMaxIncludedLines));
}
BENCHMARK(BM_IncludeFan_Ours)->Arg(39)->Arg(22)->Unit(benchmark::kMillisecond);

void BM_IncludeFan_Ours_SmallBound(benchmark::State& state) {
  const std::vector<std::string>& text = FanScript(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(FanOutcome(ExpandScriptIncludes, text, kPlainBound));
}
BENCHMARK(BM_IncludeFan_Ours_SmallBound)->Arg(39)->Arg(22)->Unit(benchmark::kMillisecond);

void BM_IncludeFan_ReadEachInclude_SmallBound(benchmark::State& state) {
  const std::vector<std::string>& text = FanScript(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(FanOutcome(ExpandReadingEachInclude, text, kPlainBound));
}
BENCHMARK(BM_IncludeFan_ReadEachInclude_SmallBound)
    ->Arg(39)
    ->Arg(22)
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------- memory checks

constexpr int kSmallCommands = 100'000;
constexpr int kBlock = 1'000;  // commands run in turn with and without the checks

// Runs `block()` (kBlock commands) kSmallCommands / kBlock times with the
// memory checks and as often without them, in turns (so that a change of the
// machine's load falls on both alike); reports both times and what the checks
// add, in per cent.
template <typename Block>
void WithAndWithoutChecks(benchmark::State& state, Block block) {
  using Clock = std::chrono::steady_clock;
  Clock::duration with{}, without{};
  for (auto _ : state) {
    for (int first = 0; first < kSmallCommands; first += kBlock)
      for (const bool checks : {true, false}) {
        memlimit::SetMemoryChecks(checks);
        const Clock::time_point start = Clock::now();
        block();
        (checks ? with : without) += Clock::now() - start;
      }
    memlimit::SetMemoryChecks(true);
  }
  const double runs = static_cast<double>(state.iterations());
  const double withMs = std::chrono::duration<double, std::milli>(with).count() / runs;
  const double withoutMs = std::chrono::duration<double, std::milli>(without).count() / runs;
  state.counters["with_ms"] = withMs;
  state.counters["without_ms"] = withoutMs;
  state.counters["checks_add_pct"] = 100.0 * (withMs / withoutMs - 1.0);
}

// addspectre[2,"k",side,side,1] (range(0) is the side), the map "k" replaced
// each time.
void BM_SmallAddspectre(benchmark::State& state) {
  const std::string command = "addspectre[2,\"k\"," + std::to_string(state.range(0)) + "," +
                              std::to_string(state.range(0)) + ",1]";
  RecordingScriptHost host;
  TScriptInterpreter interp(host);
  WithAndWithoutChecks(state, [&] {
    for (int n = 0; n < kBlock; ++n) {
      std::string text = command;
      interp.ExecuteTypedStatement(text);
    }
  });
  if (!host.errors.empty() || Spectres2D.Count() != 1)
    throw std::runtime_error("small addspectre: " +
                             (host.errors.empty() ? std::string("count") : host.errors.front()));
  Spectres2D.Clear();
}
BENCHMARK(BM_SmallAddspectre)
    ->ArgName("side")
    ->Arg(160)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A script of kBlock assignments "x=x+1;" started (its program made) and run
// to its end, one statement a tick.
void BM_SmallAssignments(benchmark::State& state) {
  RecordingScriptHost host;
  TScriptInterpreter interp(host);
  std::string text;
  for (int n = 0; n < kBlock; ++n) text += "x=x+1;\r\n";
  WithAndWithoutChecks(state, [&] {
    if (!interp.ExecuteText(text)) throw std::runtime_error("assignments refused");
    while (host.timerActive) interp.Timer1Timer();
  });
  if (!host.errors.empty()) throw std::runtime_error("assignments: " + host.errors.front());
}
BENCHMARK(BM_SmallAssignments)->Iterations(1)->Unit(benchmark::kMillisecond);

// One reading of the limits, for scale.
void BM_ReadingTheLimits(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(memlimit::FreeBytes());
}
BENCHMARK(BM_ReadingTheLimits)->Unit(benchmark::kMicrosecond);

// The reading a refused check takes again: freed memory handed back first,
// with the heap holding range(0) free blocks of 64 bytes between blocks in
// use (the blocks of a deleted list).
void BM_ReadingAfterRelease(benchmark::State& state) {
  std::vector<std::unique_ptr<char[]>> blocks(2 * static_cast<std::size_t>(state.range(0)));
  for (auto& b : blocks) b.reset(new char[64]);
  for (std::size_t i = 0; i < blocks.size(); i += 2) blocks[i].reset();
  for (auto _ : state) benchmark::DoNotOptimize(memlimit::FreeBytesAfterRelease());
}
BENCHMARK(BM_ReadingAfterRelease)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  CheckFindCentres();
  CheckFindCentres3(ClusterImage());
  CheckFindCentres3(OnePixelClusterImage());
  CheckFindCentres3(MiddleClusterImage());
  CheckFindCentres3(LargeClusterImage());
  CheckHkl();
  CheckIncludeFan();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(FanFolder());
  return 0;
}
