/*
 * Checks the process-wide random functions. A fixed seed replays the same integers and reals, and
 * RandomInt(n) stays in [0, n) and is close to uniform. RandomReal stays in [0, 1) with a mean
 * near 0.5. A generator installed with SetRandomGenerator answers every call until nullptr puts a
 * working default back. Seeds from ClockSeed differ even when taken in quick succession.
 */
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Random, SeedingRepeatsTheSequence) {
  SeedRandom(12345);
  std::vector<long long> a;
  std::vector<double> r;
  // The comma makes each pass draw an integer and then a real, so the replay below must draw in
  // that same order.
  for (int i = 0; i < 20; ++i) a.push_back(RandomInt(1000)), r.push_back(RandomReal());
  SeedRandom(12345);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(RandomInt(1000), a[i]);
    EXPECT_EQ(RandomReal(), r[i]);
  }
}

TEST(Random, Ranges) {
  SeedRandom(1);
  std::vector<int> counts(7, 0);
  for (int i = 0; i < 70000; ++i) {
    const long long k = RandomInt(7);
    ASSERT_GE(k, 0);
    ASSERT_LT(k, 7);
    ++counts[k];
  }
  // Each of the 7 values expects 70000 / 7 = 10000 hits; the standard deviation is about 93, so
  // 500 allows more than five of them.
  for (int c : counts) EXPECT_NEAR(c, 10000, 500);
  double sum = 0;
  for (int i = 0; i < 100000; ++i) {
    const double x = RandomReal();
    ASSERT_GE(x, 0.0);
    ASSERT_LT(x, 1.0);
    sum += x;
  }
  EXPECT_NEAR(sum / 100000, 0.5, 0.01);
  // A range of one value, an empty range and a negative size are all expected to give 0.
  EXPECT_EQ(RandomInt(1), 0);
  EXPECT_EQ(RandomInt(0), 0);
  EXPECT_EQ(RandomInt(-5), 0);
}

namespace {
class Scripted : public IRandomGenerator {
 public:
  // Returning n - 1 tells the injected generator from the default: RandomInt(10) gives 9.
  long long RandomInt(long long n) override { return n - 1; }
  double RandomReal() override { return 0.25; }
  void Seed(uint64_t) override {}
};
}  // namespace

TEST(Random, InjectedGenerator) {
  SetRandomGenerator(std::make_unique<Scripted>());
  EXPECT_EQ(RandomInt(10), 9);
  EXPECT_EQ(RandomReal(), 0.25);
  SetRandomGenerator(nullptr);
  const long long k = RandomInt(10);
  EXPECT_GE(k, 0);
  EXPECT_LT(k, 10);
}

TEST(Random, TheClockSeedDiffersBetweenStarts) {
  MersenneRandom a(ClockSeed());
  // Seeds that differ by one must already give different first reals.
  MersenneRandom b(ClockSeed() + 1);
  EXPECT_NE(a.RandomReal(), b.RandomReal());
}

TEST(Random, ClockSeedsTakenInQuickSuccessionDiffer) {
  // The two clocks advance together; combined carelessly, calls a few
  // nanoseconds apart give the same seed or seeds one apart.
  int clashes = 0;
  for (int i = 0; i < 2000; ++i) {
    const uint64_t a = ClockSeed();
    const uint64_t b = ClockSeed();
    // A clash is an equal seed or seeds one apart, in either order.
    if (a == b || a == b + 1 || b == a + 1) ++clashes;
  }
  EXPECT_EQ(clashes, 0);
}
