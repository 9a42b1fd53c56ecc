// The five exports of the library over the kernel's drivers.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "diffuse/DiffuseDrivers.h"
#include "diffuse/Kernel.h"
#include "zelmlib/LectureParametres.h"
#include "zelmlib/zelmlib.h"

namespace zelm {

namespace {

KernelModel& Model() {
  static const auto model = std::make_unique<KernelModel>();
  return *model;
}

struct StopHandler {
  zelm_stop_handler handler = nullptr;
  void* context = nullptr;
};

std::mutex& HandlerLock() {
  static std::mutex lock;
  return lock;
}

StopHandler& InstalledHandler() {
  static StopHandler installed;
  return installed;
}

// A stop goes to the installed handler, and the export returns; without one
// it ends the calling process with its one-line message. Destructors of the
// host are not run then: it is stopped in the middle of its own call.
void Stop(const char* message) {
  StopHandler h;
  {
    const std::lock_guard<std::mutex> guard(HandlerLock());
    h = InstalledHandler();
  }
  if (h.handler != nullptr) {
    h.handler(message, h.context);
    return;
  }
  std::fprintf(stderr, "%s\n", message);
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

// The start of every export: unpack the parameters, then the spin algebra.
KernelModel& Prepare(const double* params) {
  KernelModel& km = Model();
  SetKernelConstants(km);
  LECTURE_PARAMETRES(km, params);
  DEFINITIONS(km);
  CAL_RHO(km);
  return km;
}

void CheckMapSize(const KernelModel& km) {
  if (km.nn_i > ZELM_MAP_SIDE || km.nn_f > ZELM_MAP_SIDE)
    throw KernelStop("nn_i or nn_f > 200: a map holds at most 200 x 200 points");
}

void CheckListSize(int n) {
  if (n > ZELM_LIST_SIZE) throw KernelStop("n > 1000: a list holds at most 1000 angle pairs");
}

// Runs an export's body. Every stop of the unpacking, the checks and the
// kernel arrives here as an exception, after the kernel's parallel loops have
// ended (they catch per point and raise the first stop once joined) and
// before any result is written into the caller's arrays.
template <typename F>
void Guarded(F&& body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    Stop("not enough memory for the calculation");
  } catch (const std::exception& e) {
    Stop(e.what());
  } catch (...) {
    Stop("unexpected error in the calculation");
  }
}

inline std::size_t MapIndex(int i, int f) {
  return static_cast<std::size_t>(f - 1) * ZELM_MAP_SIDE + static_cast<std::size_t>(i - 1);
}

// The 13 outputs of the polarised exports in order.
void StorePolarised(const DiffusePoint& p, double* const* out, std::size_t at) {
  out[0][at] = MapValue(p.rough[0]);
  for (int c = 0; c < 4; ++c) {
    out[1 + c][at] = MapValue(p.magxx[c]);
    out[5 + c][at] = MapValue(p.magyy[c]);
    out[9 + c][at] = MapValue(p.total[c]);
  }
}

}  // namespace

}  // namespace zelm

using namespace zelm;

extern "C" {

ZELMLIB_API void zelm_set_stop_handler(zelm_stop_handler handler, void* context) {
  const std::lock_guard<std::mutex> guard(HandlerLock());
  InstalledHandler() = StopHandler{handler, context};
}

ZELMLIB_API void zelm1d_nonpol(const double* params, int32_t n, const double* alpha_i,
                               const double* alpha_f, double* out) {
  Guarded([&] {
    KernelModel& km = Prepare(params);
    CheckListSize(n);
    if (n <= 0) return;
    std::vector<DiffusePoint> points;
    DiffuseList(km, DiffuseTerms::RoughOnly, n, alpha_i, alpha_f, points);
    for (int k = 0; k < n; ++k) out[k] = MapValue(points[static_cast<std::size_t>(k)].rough[0]);
  });
}

ZELMLIB_API void zelm_nonpol(const double* params, double* map) {
  Guarded([&] {
    KernelModel& km = Prepare(params);
    CheckMapSize(km);
    std::vector<DiffusePoint> points;
    DiffuseMap(km, DiffuseTerms::RoughOnly, points);
    for (int f = 1; f <= km.nn_f; ++f)
      for (int i = 1; i <= km.nn_i; ++i)
        map[MapIndex(i, f)] =
            MapValue(points[static_cast<std::size_t>((f - 1) * km.nn_i + (i - 1))].rough[0]);
  });
}

ZELMLIB_API void zelm_nonpol_tof(const double* params, double lambda_min, double lambda_max,
                                 double* map) {
  Guarded([&] {
    KernelModel& km = Prepare(params);
    CheckMapSize(km);
    std::vector<DiffusePoint> points;
    DiffuseMapTof(km, lambda_min, lambda_max, points);
    for (int f = 1; f <= km.nn_f; ++f)
      for (int j = 1; j <= km.nn_i; ++j)
        map[MapIndex(j, f)] =
            MapValue(points[static_cast<std::size_t>((f - 1) * km.nn_i + (j - 1))].rough[0]);
  });
}

ZELMLIB_API void zelm1d_pol(const double* params, int32_t n, const double* alpha_i,
                            const double* alpha_f, double* rough, double* magxx_pp,
                            double* magxx_mm, double* magxx_pm, double* magxx_mp, double* magyy_pp,
                            double* magyy_mm, double* magyy_pm, double* magyy_mp, double* total_pp,
                            double* total_mm, double* total_pm, double* total_mp) {
  double* const out[13] = {rough,    magxx_pp, magxx_mm, magxx_pm, magxx_mp, magyy_pp, magyy_mm,
                           magyy_pm, magyy_mp, total_pp, total_mm, total_pm, total_mp};
  Guarded([&] {
    KernelModel& km = Prepare(params);
    CheckListSize(n);
    if (n <= 0) return;
    std::vector<DiffusePoint> points;
    DiffuseList(km, DiffuseTerms::All, n, alpha_i, alpha_f, points);
    for (int k = 0; k < n; ++k)
      StorePolarised(points[static_cast<std::size_t>(k)], out, static_cast<std::size_t>(k));
  });
}

ZELMLIB_API void zelm_pol(const double* params, double* rough, double* magxx_pp, double* magxx_mm,
                          double* magxx_pm, double* magxx_mp, double* magyy_pp, double* magyy_mm,
                          double* magyy_pm, double* magyy_mp, double* total_pp, double* total_mm,
                          double* total_pm, double* total_mp) {
  double* const out[13] = {rough,    magxx_pp, magxx_mm, magxx_pm, magxx_mp, magyy_pp, magyy_mm,
                           magyy_pm, magyy_mp, total_pp, total_mm, total_pm, total_mp};
  Guarded([&] {
    KernelModel& km = Prepare(params);
    CheckMapSize(km);
    std::vector<DiffusePoint> points;
    DiffuseMap(km, DiffuseTerms::All, points);
    for (int f = 1; f <= km.nn_f; ++f)
      for (int i = 1; i <= km.nn_i; ++i)
        StorePolarised(points[static_cast<std::size_t>((f - 1) * km.nn_i + (i - 1))], out,
                       MapIndex(i, f));
  });
}

}  // extern "C"
