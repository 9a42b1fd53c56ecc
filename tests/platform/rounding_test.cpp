#include "platform/Rounding.h"

#include <gtest/gtest.h>

using namespace rounding;

TEST(Rounding, HalvesGoToEven) {
  const struct {
    double v;
    long long r;
  } cases[] = {{0.5, 0},   {1.5, 2},    {2.5, 2},    {3.5, 4},     {-0.5, 0},   {-1.5, -2},
               {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {127.5, 128}, {128.5, 128}};
  for (const auto& c : cases) EXPECT_EQ(RoundEven(c.v), c.r) << c.v;
}

TEST(Rounding, TruncGoesTowardsZero) {
  EXPECT_EQ(Trunc(2.7), 2);
  EXPECT_EQ(Trunc(-2.7), -2);
  EXPECT_EQ(Trunc(-0.2), 0);
}

// The worked example of counts from quotients: a scan from 0.1 to 2 by 0.01 has
// Floor((2 - 0.1) / 0.01) + 1 = 190 points, because the quotient is taken in
// extended precision (in double it would round up to 190 and give 191).
TEST(Rounding, TheHundredAndNinetyPointScan) {
  EXPECT_EQ(FloorQuotient(2.0L - static_cast<long double>(0.1), 0.01), 189);
  EXPECT_EQ(ScanPointCount(0.1, 2.0, 0.01), 190);
  // The plain double quotient differs, which is why the rule matters.
  EXPECT_EQ(static_cast<long long>(std::floor((2.0 - 0.1) / 0.01)) + 1, 191);
}

TEST(Rounding, ExactQuotientsStayExact) {
  EXPECT_EQ(ScanPointCount(0, 10, 1), 11);
  EXPECT_EQ(ScanPointCount(0, 1, 0.25), 5);
  EXPECT_EQ(ScanPointCount(-1, 1, 0.5), 5);
  EXPECT_EQ(FloorQuotient(-1.0L, 2.0L), -1);
}
