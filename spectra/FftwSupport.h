// FFTW support shared by everything that transforms: memory from fftw_malloc,
// plans made and destroyed under one planner lock (FFTW's planner is not
// thread-safe; executing a ready plan is).
#pragma once

#include <fftw3.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>

#include "spectra/SpectrumError.h"

namespace fftw_support {

// The one lock around FFTW's planner for the whole program.
inline std::mutex& PlannerLock() {
  static std::mutex lock;
  return lock;
}

// Memory from fftw_malloc (aligned for FFTW's SIMD code).
template <typename T>
class FftwArray {
 public:
  explicit FftwArray(std::size_t n)
      : p_(static_cast<T*>(fftw_malloc(sizeof(T) * std::max<std::size_t>(n, 1)))) {
    if (!p_) throw std::bad_alloc();
  }
  ~FftwArray() { fftw_free(p_); }
  FftwArray(const FftwArray&) = delete;
  FftwArray& operator=(const FftwArray&) = delete;
  T* get() const { return p_; }
  T& operator[](std::size_t m) const { return p_[m]; }

 private:
  T* p_;
};

// One FFTW plan, made and destroyed under the planner lock.
class FftwPlan {
 public:
  template <typename Make>
  explicit FftwPlan(Make make) {
    std::lock_guard<std::mutex> guard(PlannerLock());
    plan_ = make();
  }
  ~FftwPlan() {
    std::lock_guard<std::mutex> guard(PlannerLock());
    if (plan_) fftw_destroy_plan(plan_);
  }
  FftwPlan(const FftwPlan&) = delete;
  FftwPlan& operator=(const FftwPlan&) = delete;
  fftw_plan get() const {
    if (!plan_) throw ESpectrumError("FFTW could not plan the transform");
    return plan_;
  }

 private:
  fftw_plan plan_ = nullptr;
};

}  // namespace fftw_support
