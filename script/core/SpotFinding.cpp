#include "script/core/SpotFinding.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <utility>

#include "spectra/FftwSupport.h"

namespace {

bool AnyNeighbourIs(const TSpotImage& m, int i, int j, double value) {
  for (int dj = -1; dj <= 1; ++dj)
    for (int di = -1; di <= 1; ++di)
      if ((di != 0 || dj != 0) && m.at(i + di, j + dj) == value) return true;
  return false;
}

// The interior of `source` copied into a new image of the same size (border 0).
TSpotImage InteriorCopy(const TSpotImage& source) {
  TSpotImage out(source.nx, source.ny);
  for (int j = 1; j < source.ny - 1; ++j)
    for (int i = 1; i < source.nx - 1; ++i) out.at(i, j) = source.at(i, j);
  return out;
}

// The rounded midpoint coordinate (halves to even).
int Midpoint(int a, int b) { return static_cast<int>(std::nearbyint((a + b) / 2.0)); }

}  // namespace

void PeelSpotEdges(const TSpotImage& source, TSpotImage& target) {
  for (int j = 1; j < source.ny - 1; ++j)
    for (int i = 1; i < source.nx - 1; ++i)
      if (source.at(i, j) == 1.0 && AnyNeighbourIs(source, i, j, 0.0)) target.at(i, j) = 0.0;
}

namespace {

struct Centre {
  int i, j;
};

// One merging pass over the centres at the given positions (a superset of the
// image's interior 1s, in any order). On return `candidates` holds a superset
// of the interior 1s after the pass: the centres listed and the midpoints set.
void MergeCentresAt(TSpotImage& centres, std::vector<Centre>& candidates) {
  std::sort(candidates.begin(), candidates.end(),
            [](const Centre& x, const Centre& y) { return x.j != y.j ? x.j < y.j : x.i < y.i; });
  std::vector<Centre> list;
  list.reserve(candidates.size());
  for (std::size_t n = 0; n < candidates.size(); ++n) {
    const Centre& c = candidates[n];
    if (n > 0 && c.i == candidates[n - 1].i && c.j == candidates[n - 1].j) continue;
    if (centres.at(c.i, c.j) == 1.0) list.push_back(c);
  }
  candidates = list;
  if (list.size() < 2) return;
  // Centres closer than sqrt(50) differ by at most 7 in each index: buckets of
  // 8 x 8 pixels, a centre's partners lie in its own and the eight around it.
  constexpr int kShift = 3;
  const int bx = (centres.nx >> kShift) + 1, by = (centres.ny >> kShift) + 1;
  std::vector<int> start(static_cast<std::size_t>(bx) * by + 1, 0);
  auto bucket = [&](const Centre& c) {
    return static_cast<std::size_t>(c.j >> kShift) * bx + (c.i >> kShift);
  };
  for (const Centre& c : list) ++start[bucket(c) + 1];
  for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  std::vector<int> members(list.size());
  {
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (std::size_t p = 0; p < list.size(); ++p)
      members[fill[bucket(list[p])]++] = static_cast<int>(p);
  }
  std::vector<int> partners;
  for (std::size_t p = 0; p < list.size(); ++p) {
    const Centre& cp = list[p];
    partners.clear();
    const int gx = cp.i >> kShift, gy = cp.j >> kShift;
    for (int y = std::max(gy - 1, 0); y <= std::min(gy + 1, by - 1); ++y)
      for (int x = std::max(gx - 1, 0); x <= std::min(gx + 1, bx - 1); ++x) {
        const std::size_t b = static_cast<std::size_t>(y) * bx + x;
        for (int m = start[b]; m < start[b + 1]; ++m) {
          const int q = members[m];
          if (q == static_cast<int>(p)) continue;
          const int di = cp.i - list[q].i, dj = cp.j - list[q].j;
          if (di * di + dj * dj < 50) partners.push_back(q);
        }
      }
    std::sort(partners.begin(), partners.end());
    for (int q : partners) {
      const Centre& cq = list[q];
      centres.at(cp.i, cp.j) = 0.0;
      centres.at(cq.i, cq.j) = 0.0;
      const Centre mid{Midpoint(cp.i, cq.i), Midpoint(cp.j, cq.j)};
      centres.at(mid.i, mid.j) = 1.0;
      candidates.push_back(mid);
    }
  }
}

}  // namespace

void MergeCloseCentres(TSpotImage& centres) {
  std::vector<Centre> candidates;
  for (int j = 1; j < centres.ny - 1; ++j)
    for (int i = 1; i < centres.nx - 1; ++i)
      if (centres.at(i, j) == 1.0) candidates.push_back({i, j});
  MergeCentresAt(centres, candidates);
}

namespace {

// The peeling passes need to know of each pixel only whether it is 0, 1 or
// something else: one byte per pixel.
enum : std::uint8_t { kZero = 0, kOne = 1, kOther = 2 };

struct ClassImage {
  int nx, ny;
  std::vector<std::uint8_t> c;
  std::uint8_t& at(int i, int j) { return c[static_cast<std::size_t>(j) * nx + i]; }
  std::uint8_t at(int i, int j) const { return c[static_cast<std::size_t>(j) * nx + i]; }
};

bool AnyNeighbourZero(const ClassImage& m, int i, int j) {
  const std::uint8_t* up = &m.c[static_cast<std::size_t>(j - 1) * m.nx + i];
  const std::uint8_t* mid = up + m.nx;
  const std::uint8_t* down = mid + m.nx;
  return up[-1] == kZero || up[0] == kZero || up[1] == kZero || mid[-1] == kZero ||
         mid[1] == kZero || down[-1] == kZero || down[0] == kZero || down[1] == kZero;
}

bool AllNeighboursZero(const ClassImage& m, int i, int j) {
  const std::uint8_t* up = &m.c[static_cast<std::size_t>(j - 1) * m.nx + i];
  const std::uint8_t* mid = up + m.nx;
  const std::uint8_t* down = mid + m.nx;
  return (up[-1] | up[0] | up[1] | mid[-1] | mid[1] | down[-1] | down[0] | down[1]) == kZero;
}

}  // namespace

TSpotImage FindCentresByPeeling(const TSpotImage& image) {
  TSpotImage result(image.nx, image.ny);
  if (image.nx < 3 || image.ny < 3) return result;
  const int nx = image.nx, ny = image.ny;
  ClassImage source{nx, ny, std::vector<std::uint8_t>(image.v.size())};
  for (std::size_t n = 0; n < image.v.size(); ++n) {
    const double v = image.v[n];
    source.c[n] = v == 0.0 ? kZero : v == 1.0 ? kOne : kOther;
  }
  // B := the image on the interior, peeled once (the border stays 0).
  ClassImage b{nx, ny, std::vector<std::uint8_t>(source.c.size(), kZero)};
  // A pixel that is 0 in both A and B stays 0 in both: the passes visit only
  // the pixels nonzero after peeling, in raster order.
  std::vector<Centre> live;
  for (int j = 1; j < ny - 1; ++j)
    for (int i = 1; i < nx - 1; ++i) {
      std::uint8_t c = source.at(i, j);
      if (c == kOne && AnyNeighbourZero(source, i, j)) c = kZero;
      b.at(i, j) = c;
      if (c != kZero) live.push_back({i, j});
    }
  ClassImage a = b;
  std::vector<std::uint8_t> centre(live.size(), 0);
  for (int pass = 0; pass < 4; ++pass) {
    for (std::size_t n = 0; n < live.size(); ++n) {
      const auto [i, j] = live[n];
      if (b.at(i, j) == kOne && AllNeighboursZero(b, i, j))
        centre[n] = 1;
      else if (a.at(i, j) == kOne)
        b.at(i, j) = AnyNeighbourZero(a, i, j) ? kZero : kOne;
      else
        b.at(i, j) = a.at(i, j);
    }
    for (const auto& [i, j] : live) a.at(i, j) = b.at(i, j);
  }
  // Centres are set only at live pixels; the merges keep track of their own.
  std::vector<Centre> candidates;
  for (std::size_t n = 0; n < live.size(); ++n)
    if (centre[n]) {
      result.at(live[n].i, live[n].j) = 1.0;
      candidates.push_back(live[n]);
    }
  for (int pass = 0; pass < 4; ++pass) MergeCentresAt(result, candidates);
  return result;
}

TWindowCentres FindCentresByWindows(const TSpotImage& image) {
  TWindowCentres out{TSpotImage(image.nx, image.ny), TSpotImage(image.nx, image.ny)};
  if (image.nx < 3 || image.ny < 3) return out;
  out.peeled = InteriorCopy(image);
  PeelSpotEdges(image, out.peeled);
  // Whether each pixel's rounded value is 1.
  std::vector<std::uint8_t> one(out.peeled.v.size());
  for (std::size_t n = 0; n < one.size(); ++n) one[n] = std::nearbyint(out.peeled.v[n]) == 1.0;
  auto isOne = [&](int i, int j) -> std::uint8_t& {
    return one[static_cast<std::size_t>(j) * image.nx + i];
  };
  for (int j = 0; j <= image.ny - 11; ++j)
    for (int i = 5; i <= image.nx - 6; ++i) {
      if (!isOne(i, j)) continue;
      long long si = 0, sj = 0, count = 0;
      for (int wi = i - 5; wi <= i + 5; ++wi)
        for (int wj = j; wj <= j + 10; ++wj)
          if (isOne(wi, wj)) {
            isOne(wi, wj) = 0;
            si += wi;
            sj += wj;
            ++count;
          }
      const int ci = static_cast<int>(std::nearbyint(static_cast<double>(si) / count));
      const int cj = static_cast<int>(std::nearbyint(static_cast<double>(sj) / count));
      out.centres.at(ci, cj) = 1.0;
    }
  return out;
}

namespace {

// True when the value rounds to an integer whose low 8 bits read 1.
bool LowByteIsOne(double v) {
  if (!(std::fabs(v) < 9.0e18)) return false;  // NaN, infinities and beyond 64 bits
  return (static_cast<std::uint64_t>(std::llrint(v)) & 0xFFu) == 1u;
}

}  // namespace

TClusterCentres FindCentresByClusters(const TSpotImage& image) {
  constexpr int kSide = TClusterCentres::kSide;
  constexpr int kHalf = kSide / 2;
  constexpr int kCols = kSide / 2 + 1;  // columns of the real transform's output
  TClusterCentres out;
  out.centres = TSpotImage(image.nx, image.ny);
  out.histogram.assign(TClusterCentres::kHistogram, 0.0);
  out.shapes.assign(static_cast<std::size_t>(kSide) * kSide, 0.0);
  out.power.assign(out.shapes.size(), 0.0);

  const int nx = image.nx, ny = image.ny;
  std::vector<std::uint8_t> one(image.v.size());
  for (std::size_t n = 0; n < one.size(); ++n) one[n] = LowByteIsOne(image.v[n]);

  // The summed power |F|^2 of the shapes is the transform of their summed
  // cyclic autocorrelation (the count of pixel pairs at each offset), so one
  // transform at the end serves every cluster whose pairs are counted cheaply.
  // A shape is read as runs of pixels along the second matrix index: two runs
  // of lengths L1 and L2 meet at offsets forming a trapezoid, whose second
  // difference along that index has just four nonzero entries. The clusters
  // add those entries (work in proportion to their pairs of runs, not of
  // pixels); two running sums per row at the end give the pair counts. A
  // cluster broken into so many runs that its pairs cost more than a
  // transform is transformed on its own. One plan and one pair of buffers
  // serve every transform: the inputs are real, so the forward transform's
  // upper half mirrors the lower one, and the summed power is mirrored once
  // at the end.
  fftw_support::FftwArray<double> shape(static_cast<std::size_t>(kSide) * kSide);
  fftw_support::FftwArray<fftw_complex> spectrum(static_cast<std::size_t>(kSide) * kCols);
  std::fill(shape.get(), shape.get() + kSide * kSide, 0.0);
  fftw_support::FftwPlan plan([&] {
    return fftw_plan_dft_r2c_2d(kSide, kSide, shape.get(), spectrum.get(), FFTW_ESTIMATE);
  });
  std::vector<double> halfPower(static_cast<std::size_t>(kSide) * kCols, 0.0);
  const auto addTransformedPower = [&] {
    fftw_execute(plan.get());
    for (std::size_t n = 0; n < halfPower.size(); ++n)
      halfPower[n] += spectrum[n][0] * spectrum[n][0] + spectrum[n][1] * spectrum[n][1];
  };

  // Shape pixels lie at 1 .. 255 on both indices, so two of them differ by
  // -254 .. 254; the second differences reach 256 on the second index.
  constexpr int kOffset = kSide;         // index of the offset 0
  constexpr int kRows = 2 * kSide;       // offsets -256 .. 255 on the first index
  constexpr int kWidth = 2 * kSide + 2;  // offsets -256 .. 257 on the second index
  // The rows are cleared when first reached (most images reach few of them).
  std::unique_ptr<std::int64_t[]> bends(new std::int64_t[static_cast<std::size_t>(kRows) * kWidth]);
  int widestA = -1, widestB = 0;  // the largest extents of those clusters along each index
  const auto reachRows = [&](int extent) {
    for (int da = widestA + 1; da <= extent; ++da)
      for (int row : {kOffset + da, kOffset - da})
        std::fill_n(bends.get() + static_cast<std::size_t>(row) * kWidth, kWidth, 0);
    widestA = std::max(widestA, extent);
  };
  constexpr std::size_t kMostRunPairs = std::size_t{1} << 16;  // well below a transform's work
  struct Run {
    int a, b, length;  // first index, first second index, pixels
  };
  std::vector<Run> runs;

  struct Pixel {
    int i, j;
  };
  struct Frame {
    int i, j, next;
  };
  static constexpr int kDi[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
  static constexpr int kDj[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
  std::vector<Pixel> cluster;
  std::vector<Frame> stack;
  std::vector<std::size_t> placed;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      if (!one[static_cast<std::size_t>(j) * nx + i]) continue;
      // Depth-first fill in the neighbour order above, without recursion.
      cluster.clear();
      bool border = false;
      auto take = [&](int a, int b) {
        one[static_cast<std::size_t>(b) * nx + a] = 0;
        cluster.push_back({a, b});
        stack.push_back({a, b, 0});
        border = border || a == 0 || b == 0 || a == nx - 1 || b == ny - 1;
      };
      take(i, j);
      while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == 8) {
          stack.pop_back();
          continue;
        }
        const int a = f.i + kDi[f.next], b = f.j + kDj[f.next];
        ++f.next;
        if (a >= 0 && b >= 0 && a < nx && b < ny && one[static_cast<std::size_t>(b) * nx + a])
          take(a, b);
      }
      if (border) continue;

      ++out.clusters;
      long long si = 0, sj = 0;
      for (const Pixel& p : cluster) {
        si += p.i;
        sj += p.j;
      }
      const double count = static_cast<double>(cluster.size());
      const int ci = static_cast<int>(std::nearbyint(static_cast<double>(si) / count));
      const int cj = static_cast<int>(std::nearbyint(static_cast<double>(sj) / count));
      out.centres.at(ci, cj) = 1.0;
      if (cluster.size() < static_cast<std::size_t>(TClusterCentres::kHistogram))
        out.histogram[cluster.size()] += 1.0;

      placed.clear();
      int aLow = kSide, aHigh = -1, bLow = kSide, bHigh = -1;
      for (const Pixel& p : cluster) {
        const int di = p.i - ci, dj = p.j - cj;
        if (di < -127 || di > 127 || dj < -127 || dj > 127) continue;
        const int a = di + kHalf, b = dj + kHalf;
        const std::size_t at = static_cast<std::size_t>(a) * kSide + b;
        shape[at] = 1.0;
        out.shapes[at] += 1.0;
        placed.push_back(at);
        aLow = std::min(aLow, a);
        aHigh = std::max(aHigh, a);
        bLow = std::min(bLow, b);
        bHigh = std::max(bHigh, b);
      }
      runs.clear();
      for (int a = aLow; a <= aHigh; ++a) {
        const double* row = shape.get() + static_cast<std::size_t>(a) * kSide;
        for (int b = bLow; b <= bHigh; ++b) {
          if (row[b] == 0.0) continue;
          const int first = b;
          while (b + 1 <= bHigh && row[b + 1] != 0.0) ++b;
          runs.push_back({a, first, b - first + 1});
        }
      }
      if (runs.size() * runs.size() > kMostRunPairs) {
        addTransformedPower();
        for (std::size_t at : placed) shape[at] = 0.0;
        continue;
      }
      for (std::size_t at : placed) shape[at] = 0.0;
      if (runs.empty()) continue;
      reachRows(aHigh - aLow);
      widestB = std::max(widestB, bHigh - bLow);
      for (const Run& p : runs)
        for (const Run& q : runs) {
          // Pixel pairs of p and q at the offsets (p.a - q.a, d): 1 at
          // d = p.b - q.b - q.length + 1, rising by 1 to min(p.length, q.length),
          // falling back to 1 at d = p.b + p.length - 1 - q.b.
          std::int64_t* row =
              bends.get() + static_cast<std::size_t>(p.a - q.a + kOffset) * kWidth + kOffset;
          const int d = p.b - q.b;
          row[d - q.length + 1] += 1;
          row[d + 1] -= 1;
          row[d + p.length - q.length + 1] -= 1;
          row[d + p.length + 1] += 1;
        }
    }
  if (widestA >= 0) {
    // Two running sums along each row turn the second differences into pair
    // counts, folded onto the cyclic 256 x 256 offsets. The autocorrelation is
    // point-symmetric, so its transform is real: the power of all those
    // clusters at once. Only the offsets that the clusters' extents reach can
    // hold second differences.
    std::fill(shape.get(), shape.get() + kSide * kSide, 0.0);
    for (int da = -widestA; da <= widestA; ++da) {
      const std::int64_t* row =
          bends.get() + static_cast<std::size_t>(da + kOffset) * kWidth + kOffset;
      double* target = shape.get() + static_cast<std::size_t>(da & (kSide - 1)) * kSide;
      std::int64_t slope = 0, count = 0;
      for (int db = -widestB - 1; db <= widestB + 2; ++db) {
        slope += row[db];
        count += slope;
        if (count != 0) target[db & (kSide - 1)] += static_cast<double>(count);
      }
    }
    fftw_execute(plan.get());
    for (std::size_t n = 0; n < halfPower.size(); ++n) halfPower[n] += spectrum[n][0];
  }

  for (int a = 0; a < kSide; ++a)
    for (int b = 0; b < kSide; ++b) {
      const std::size_t from =
          b <= kHalf ? static_cast<std::size_t>(a) * kCols + b
                     : static_cast<std::size_t>((kSide - a) % kSide) * kCols + (kSide - b);
      out.power[static_cast<std::size_t>(a) * kSide + b] = halfPower[from];
    }
  return out;
}
