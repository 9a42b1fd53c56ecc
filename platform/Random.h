// The program's one random generator (the class library's generator of the
// original): uniform integers in 0..n-1 and reals in [0, 1), seeded from the
// clock at start-up. Tests seed it, or install a generator of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>

class IRandomGenerator {
 public:
  virtual ~IRandomGenerator() = default;
  // Uniform in 0..n-1; 0 when n <= 1.
  virtual long long RandomInt(long long n) = 0;
  // Uniform in [0, 1).
  virtual double RandomReal() = 0;
  virtual void Seed(uint64_t seed) = 0;
};

// 64-bit Mersenne Twister; the same seed gives the same numbers on every
// platform. Safe to call from several threads.
class MersenneRandom : public IRandomGenerator {
 public:
  explicit MersenneRandom(uint64_t seed) : engine_(seed) {}
  long long RandomInt(long long n) override;
  double RandomReal() override;
  void Seed(uint64_t seed) override;

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

// The program-wide generator; installing nullptr restores a clock-seeded one.
IRandomGenerator& RandomGenerator();
void SetRandomGenerator(std::unique_ptr<IRandomGenerator> generator);

inline long long RandomInt(long long n) { return RandomGenerator().RandomInt(n); }
inline double RandomReal() { return RandomGenerator().RandomReal(); }
inline void SeedRandom(uint64_t seed) { RandomGenerator().Seed(seed); }
// A seed taken from the clock (what the program starts with).
uint64_t ClockSeed();
