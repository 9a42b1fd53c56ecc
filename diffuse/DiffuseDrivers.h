// Drivers of the diffuse kernel shared by the console program and the library:
// the angle grids, the intensities of the four spin channels and the loops over
// maps, lists of angle pairs and wavelength maps. The loops run in parallel over
// exit angles (or list entries), each thread on its own copy of the record; every
// point is computed by the same operations whatever the number of threads.
#pragma once

#include <vector>

#include "diffuse/KernelModel.h"

namespace zelm {

// The stop message of a calculation that memory ran short for: a sentence,
// never the bare name of the exception.
inline constexpr const char* kOutOfMemoryText =
    "Not enough memory for the diffuse calculation: it needs more memory than is left to the "
    "program.";

// Spin channels in file order: pp, mm, pm, mp (polariser sign first).
inline constexpr int kChannelIn[4] = {+1, -1, +1, -1};
inline constexpr int kChannelOut[4] = {+1, -1, -1, +1};
inline constexpr const char* kChannelName[4] = {"pp", "mm", "pm", "mp"};

// Intensities of one angle pair per channel.
struct DiffusePoint {
  double magxx[4] = {0, 0, 0, 0};
  double magyy[4] = {0, 0, 0, 0};
  double rough[4] = {0, 0, 0, 0};
  double total[4] = {0, 0, 0, 0};
};

enum class DiffuseTerms {
  RoughOnly,  // DIFF_STRUCT alone (the unpolarised library exports)
  All         // DIFFMAG_XX, DIFFMAG_YY, DIFF_STRUCT and their sum
};

// Angle of grid point k: min + k (max - min) / n (any k, also outside 1..n).
double GridAngle(double min, double max, int n, int k);

// log10(I) when I >= 1e-10 or I is not a number, otherwise -10.
double MapValue(double intensity);

// Number of threads the loops use: 0 (the default) means all available.
void SetKernelThreads(int n);
int KernelThreads();

// One angle pair (rad) on the record as it stands: both beams, CAL_G, qx and the
// diffuse routines. An angle of 0 gives intensity 0 in every channel.
void DiffuseAtPair(KernelModel& km, DiffuseTerms terms, double alphaI, double alphaF,
                   DiffusePoint& out);

// The map over the grids of the record (DEFINITIONS and CAL_RHO done):
// out[(f - 1) * nn_i + (i - 1)], exit angle slowest. A stop is thrown as
// KernelStop whose point() is the first point, in that order, that stopped;
// the points before it are complete in out.
void DiffuseMap(const KernelModel& km, DiffuseTerms terms, std::vector<DiffusePoint>& out);

// n angle pairs given in mrad: out[k] for pair k (0-based).
void DiffuseList(const KernelModel& km, DiffuseTerms terms, int n, const double* alphaIMrad,
                 const double* alphaFMrad, std::vector<DiffusePoint>& out);

// Wavelength map at the incidence angle alphai_min: wavelength point j = 1..nn_i
// (lambdaMin + j (lambdaMax - lambdaMin) / nn_i) and exit point f;
// out[(f - 1) * nn_i + (j - 1)]. Roughness term only.
void DiffuseMapTof(const KernelModel& km, double lambdaMin, double lambdaMax,
                   std::vector<DiffusePoint>& out);

}  // namespace zelm
