/*
 * Turns a curve-scale exponent into its label by table lookup and into its factor 2^(v - 6): v = 6
 * gives "   1" and 1, v = 1 gives "1/32".
 */
#include "graphs/core/CurveScale.h"

#include <cmath>

namespace {

const char* const kScaleLabels[kMaxCurveScale + 1] = {
    "",     "1/32", "1/16", " 1/8", " 1/4", " 1/2", "   1", "   2", "   4", "   8", "  16",
    "  32", "  64", " 128", " 256", " 512", "  1k", "  2k", "  4k", "  8k", " 16k", " 32k",
    " 64k", "128k", "256k", "512k", "  1M", "  2M", "  4M", "  8M", " 16M", " 32M"};

}  // namespace

std::string ScaleLabel(int v) {
  if (v < kMinCurveScale || v > kMaxCurveScale) return std::string();
  return kScaleLabels[v];
}

double CurveScaleFactor(int v) { return static_cast<double>(std::ldexp(1.0L, v - 6)); }
