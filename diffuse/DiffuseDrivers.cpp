/*
 * Computes diffuse-scattering terms in four spin channels over three layouts: a grid of incidence
 * and exit angles, a list of angle pairs given in mrad, or a grid of exit angle against wavelength
 * at a fixed incidence angle. Every parallel driver gives each OpenMP thread its own copy of the
 * KernelModel, because the kernel routines write into it (kz_in2, kz_out2, qx, lambda). A failure
 * at any point is caught inside the loop. FirstStop keeps the failure with the lowest point index
 * and throws it as KernelStop after the parallel region, so the report matches what a serial run
 * would hit first. The thread count comes from SetKernelThreads, where 0 means the OpenMP default.
 */
#include "diffuse/DiffuseDrivers.h"

#include <omp.h>

#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "diffuse/Kernel.h"

namespace zelm {

namespace {

// 0 means no explicit count, and KernelThreads then falls back to omp_get_max_threads.
int gThreads = 0;

// The first stop of a parallel loop, in loop order.
struct FirstStop {
  // The max value means nothing was recorded, and Rethrow then does nothing.
  long point = std::numeric_limits<long>::max();
  std::string message;

  // Under a named critical section, only a smaller index replaces the kept stop. If threads record
  // points 40 and then 12, point 12 and its text are kept; an equal index keeps the first text.
  void Record(long p, const std::string& text) {
#pragma omp critical(zelm_first_stop)
    {
      if (p < point) {
        point = p;
        message = text;
      }
    }
  }
  void Rethrow() const {
    if (point != std::numeric_limits<long>::max()) throw KernelStop(message, point);
  }
};

void SetBeamInputs(KernelModel& km, double alphaI, double alphaF) {
  // kz squared is (2 pi / lambda times sin alpha) squared, so km.lambda must already hold the
  // wavelength of this point.
  const double ti = 2.0 * km.pi / km.lambda * std::sin(alphaI);
  km.kz_in2 = ti * ti;
  const double tf = 2.0 * km.pi / km.lambda * std::sin(alphaF);
  km.kz_out2 = tf * tf;
}

// The diffuse routines for the current pair, both beams already computed.
void PairTerms(KernelModel& km, DiffuseTerms terms, double alphaI, double alphaF,
               DiffusePoint& out) {
  // This needs REFTRANSI_SP and REFTRANSF_SP already run for these same angles. With RoughOnly,
  // magxx, magyy and total keep the default values they were given.
  SetBeamInputs(km, alphaI, alphaF);
  CAL_G(km);
  km.qx = 2.0 * km.pi / km.lambda * (std::cos(alphaF) - std::cos(alphaI));
  SpinResult xx, yy, rough;
  if (terms == DiffuseTerms::All) {
    DIFFMAG_XX(km, xx);
    DIFFMAG_YY(km, yy);
  }
  DIFF_STRUCT(km, rough);
  // Channel c picks its spin pair from kChannelIn and kChannelOut. Each term is the real part
  // scaled by its cal_ factor and by 2 lambda, and total is the sum of the three.
  for (int c = 0; c < 4; ++c) {
    const int si = kChannelIn[c], so = kChannelOut[c];
    out.rough[c] = km.cal_rough * 2.0 * km.lambda * rough(si, so).real();
    if (terms == DiffuseTerms::All) {
      out.magxx[c] = km.cal_xx * 2.0 * km.lambda * xx(si, so).real();
      out.magyy[c] = km.cal_yy * 2.0 * km.lambda * yy(si, so).real();
      out.total[c] = 2.0 * km.lambda *
                     (km.cal_yy * yy(si, so).real() + km.cal_xx * xx(si, so).real() +
                      km.cal_rough * rough(si, so).real());
    }
  }
}

std::string ErrorText(const std::exception& e) {
  // The text of bad_alloc's what() is implementation-defined, so a fixed text is used instead.
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return kOutOfMemoryText;
  return e.what();
}

// Each thread works on its own copy of the model; a copy that cannot be made
// is recorded as a stop at the first point.
std::unique_ptr<KernelModel> ThreadCopy(const KernelModel& km, FirstStop& stop) {
  try {
    // A failed copy is recorded at point 0, so it wins over any other stop. The rows this thread
    // later takes are skipped and stay at their defaults.
    return std::make_unique<KernelModel>(km);
  } catch (const std::exception& e) {
    stop.Record(0, ErrorText(e));
    return nullptr;
  }
}

}  // namespace

// k runs from 1 to n, so min itself is never produced and k = n gives max. For example, min 0, max
// 10 and n 5 give 2, 4, 6, 8 and 10.
double GridAngle(double min, double max, int n, int k) { return min + k * (max - min) / n; }

double MapValue(double intensity) {
  // 1e-3 gives -3. Anything below 1e-10, including 0 and negative values, maps to -10, while NaN
  // passes through log10 and stays NaN.
  if (intensity >= 1e-10 || std::isnan(intensity)) return std::log10(intensity);
  return -10.0;
}

void SetKernelThreads(int n) { gThreads = n > 0 ? n : 0; }

int KernelThreads() { return gThreads > 0 ? gThreads : omp_get_max_threads(); }

void DiffuseAtPair(KernelModel& km, DiffuseTerms terms, double alphaI, double alphaF,
                   DiffusePoint& out) {
  // Reset first, so a pair skipped at angle 0 returns all zeros.
  out = DiffusePoint{};
  // A beam at angle 0 has k0z = 0: no wave enters, the intensity is 0.
  if (alphaI == 0.0 || alphaF == 0.0) return;
  REFTRANSI_SP(km, alphaI);
  REFTRANSF_SP(km, alphaF);
  PairTerms(km, terms, alphaI, alphaF, out);
}

void DiffuseMap(const KernelModel& km, DiffuseTerms terms, std::vector<DiffusePoint>& out) {
  const int nnI = km.nn_i, nnF = km.nn_f;
  // A negative count is treated as 0, which leaves out empty.
  out.assign(static_cast<std::size_t>(nnI > 0 ? nnI : 0) * (nnF > 0 ? nnF : 0), DiffusePoint{});
  if (nnI <= 0 || nnF <= 0) return;
  FirstStop stop;
#pragma omp parallel num_threads(KernelThreads())
  {
    const std::unique_ptr<KernelModel> local = ThreadCopy(km, stop);
#pragma omp for schedule(dynamic, 1)
    // One exit-angle row per chunk. The exit beam is computed once per row, and the incidence beam
    // once per point.
    for (int f = 1; f <= nnF; ++f) {
      if (!local) continue;
      const long rowStart = static_cast<long>(f - 1) * nnI;
      // Holds the index of the pair in progress, so a throw is recorded there. Before the inner
      // loop starts, it is the row start.
      long point = rowStart;
      try {
        const double alphaF = GridAngle(km.alphaf_min, km.alphaf_max, nnF, f);
        // A row at exit angle 0 is left at zero, as DiffuseAtPair would leave it.
        if (alphaF == 0.0) continue;
        REFTRANSF_SP(*local, alphaF);
        for (int i = 1; i <= nnI; ++i) {
          point = rowStart + (i - 1);
          const double alphaI = GridAngle(km.alphai_min, km.alphai_max, nnI, i);
          if (alphaI == 0.0) continue;
          REFTRANSI_SP(*local, alphaI);
          PairTerms(*local, terms, alphaI, alphaF, out[static_cast<std::size_t>(point)]);
        }
      } catch (const std::exception& e) {
        stop.Record(point, ErrorText(e));
      }
    }
  }
  // Points computed by other threads, even those past the stop, remain in out when this throws.
  stop.Rethrow();
}

void DiffuseList(const KernelModel& km, DiffuseTerms terms, int n, const double* alphaIMrad,
                 const double* alphaFMrad, std::vector<DiffusePoint>& out) {
  out.assign(static_cast<std::size_t>(n > 0 ? n : 0), DiffusePoint{});
  if (n <= 0) return;
  FirstStop stop;
#pragma omp parallel num_threads(KernelThreads())
  {
    const std::unique_ptr<KernelModel> local = ThreadCopy(km, stop);
#pragma omp for schedule(dynamic, 4)
    for (int k = 0; k < n; ++k) {
      if (!local) continue;
      try {
        // Inputs are in mrad and are converted to radians here.
        const double alphaI = alphaIMrad[k] / 1000.0;
        const double alphaF = alphaFMrad[k] / 1000.0;
        DiffuseAtPair(*local, terms, alphaI, alphaF, out[static_cast<std::size_t>(k)]);
      } catch (const std::exception& e) {
        stop.Record(k, ErrorText(e));
      }
    }
  }
  stop.Rethrow();
}

void DiffuseMapTof(const KernelModel& km, double lambdaMin, double lambdaMax,
                   std::vector<DiffusePoint>& out) {
  const int nnI = km.nn_i, nnF = km.nn_f;
  out.assign(static_cast<std::size_t>(nnI > 0 ? nnI : 0) * (nnF > 0 ? nnF : 0), DiffusePoint{});
  if (nnI <= 0 || nnF <= 0) return;
  // Only the exit angle varies across rows; the columns are wavelengths.
  const double alphaI = km.alphai_min;
  FirstStop stop;
#pragma omp parallel num_threads(KernelThreads())
  {
    const std::unique_ptr<KernelModel> local = ThreadCopy(km, stop);
#pragma omp for schedule(dynamic, 1)
    for (int f = 1; f <= nnF; ++f) {
      if (!local) continue;
      const long rowStart = static_cast<long>(f - 1) * nnI;
      long point = rowStart;
      try {
        const double alphaF = GridAngle(km.alphaf_min, km.alphaf_max, nnF, f);
        for (int j = 1; j <= nnI; ++j) {
          point = rowStart + (j - 1);
          // Columns are spaced like GridAngle: column 1 is one step above lambdaMin and column nnI
          // equals lambdaMax. The wavelength is set on the thread's copy before DiffuseAtPair,
          // because the beam inputs depend on it.
          local->lambda = lambdaMin + j * (lambdaMax - lambdaMin) / nnI;
          DiffuseAtPair(*local, DiffuseTerms::RoughOnly, alphaI, alphaF,
                        out[static_cast<std::size_t>(point)]);
        }
      } catch (const std::exception& e) {
        stop.Record(point, ErrorText(e));
      }
    }
  }
  stop.Rethrow();
}

}  // namespace zelm
