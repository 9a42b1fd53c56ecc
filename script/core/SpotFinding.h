// Spot finding in binary images: the peeling of spot edges, the centres found
// by peeling and merging close centres, by 11 x 11 windows, and by tracing
// connected clusters (with their size histogram, summed shape and summed power
// spectrum). The images are plain arrays; the commands move them in and out of
// the spectrum stores.
#pragma once

#include <cstddef>
#include <vector>

// An nx x ny image; pixel (i, j) (column i, row j) at j * nx + i.
struct TSpotImage {
  int nx = 0;
  int ny = 0;
  std::vector<double> v;

  TSpotImage() = default;
  TSpotImage(int nx_, int ny_) : nx(nx_), ny(ny_), v(static_cast<std::size_t>(nx_) * ny_, 0.0) {}
  double& at(int i, int j) { return v[static_cast<std::size_t>(j) * nx + i]; }
  double at(int i, int j) const { return v[static_cast<std::size_t>(j) * nx + i]; }
};

// One peeling step: every interior pixel of `source` that is exactly 1 and has
// a neighbour (of eight) that is exactly 0 becomes 0 in `target`; the other
// interior pixels of `target` keep their values.
void PeelSpotEdges(const TSpotImage& source, TSpotImage& target);

// The centres by peeling: the image's spots peeled to single pixels in four
// passes, then four passes that merge centres closer than sqrt(50) into their
// rounded midpoint. Values other than 0 and 1 are neither spot nor background.
TSpotImage FindCentresByPeeling(const TSpotImage& image);

// One merging pass over a centre image (1 at centres): for every ordered pair
// (p, q) of the centres listed in raster order (rows outer, columns inner) with
// a squared distance below 50, p and q become 0 and their rounded midpoint 1,
// the writes applied in pair order. Only nearby pairs are examined.
void MergeCloseCentres(TSpotImage& centres);

struct TWindowCentres {
  TSpotImage centres;  // 1 at each window's mean position
  TSpotImage peeled;   // the image after one peeling step (border 0)
};
// The centres by 11 x 11 windows opened at the first spot pixel found, rows
// outer, columns 5 .. nx - 6 inner, rows 0 .. ny - 11.
TWindowCentres FindCentresByWindows(const TSpotImage& image);

struct TClusterCentres {
  static constexpr int kSide = 256;        // shape and power matrices
  static constexpr int kHistogram = 2048;  // sizes counted in the histogram
  TSpotImage centres;                      // 1 at each kept cluster's rounded mean
  std::vector<double> histogram;           // kHistogram counts by cluster size
  std::vector<double> shapes;  // kSide x kSide, (a, b) at a * kSide + b: clusters covering
                               // the offset (a - 128, b - 128) from their centre
  std::vector<double> power;   // kSide x kSide: summed |forward FFT of each shape|^2
  int clusters = 0;            // kept clusters
};
// The centres of connected clusters (eight neighbours) of the pixels whose
// rounded value has 1 in its low 8 bits; clusters touching the border are
// dropped. Clusters of kHistogram pixels or more stay out of the histogram;
// shape pixels more than 127 from the centre stay out of the shapes.
TClusterCentres FindCentresByClusters(const TSpotImage& image);
