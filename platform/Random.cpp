#include "platform/Random.h"

#include <chrono>

long long MersenneRandom::RandomInt(long long n) {
  if (n <= 1) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  // Multiply-shift keeps the bias below n / 2^64 and is the same everywhere.
  const unsigned __int128 product =
      static_cast<unsigned __int128>(engine_()) * static_cast<unsigned long long>(n);
  return static_cast<long long>(product >> 64);
}

double MersenneRandom::RandomReal() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

void MersenneRandom::Seed(uint64_t seed) {
  std::lock_guard<std::mutex> lock(mutex_);
  engine_.seed(seed);
}

uint64_t ClockSeed() {
  return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

namespace {

std::unique_ptr<IRandomGenerator>& Installed() {
  static std::unique_ptr<IRandomGenerator> g = std::make_unique<MersenneRandom>(ClockSeed());
  return g;
}

}  // namespace

IRandomGenerator& RandomGenerator() { return *Installed(); }

void SetRandomGenerator(std::unique_ptr<IRandomGenerator> generator) {
  Installed() = generator ? std::move(generator) : std::make_unique<MersenneRandom>(ClockSeed());
}
