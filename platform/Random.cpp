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

namespace {

// SplitMix64 finaliser: every bit of the input reaches every bit of the output.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

}  // namespace

uint64_t ClockSeed() {
  // Both clocks advance together, so a plain XOR of the two cancels most of
  // the change between two calls; the wall clock is mixed first.
  return Mix(static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count())) ^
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
