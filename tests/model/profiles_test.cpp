// Depth-profile definitions and the "cos" re-interpolation.
#include "model/Profiles.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "platform/CellTable.h"

namespace {

// The potentials ApplyCosProfile is expected to write: PotentialRe is kKn times density times B,
// and with magnetisation 1 PotentialDown is PotentialRe minus kMuN.
constexpr double kKn = 4.171964372199373e-41;
constexpr double kMuN = 9.6470662e-27;

// Fills row r as one profile definition: "Y" in column 1 marks it, columns 2 to 5 hold name,
// layer, parameter word and shape, 6 and 7 the two values, 8 the sublayer count and 9 the weight.
void MarkRow(CellTable& grid, int r, const char* name, const char* layer, const char* word,
             const char* shape) {
  grid.SetCell(1, r, "Y");
  grid.SetCell(2, r, name);
  grid.SetCell(3, r, layer);
  grid.SetCell(4, r, word);
  grid.SetCell(5, r, shape);
  grid.SetCell(6, r, "1.5");
  grid.SetCell(7, r, "2.5");
  grid.SetCell(8, r, "5");
  grid.SetCell(9, r, "0.1");
}

// Marked rows 1 and 3 fill slots 1 and 2 in row order, skipping the blank row 2, so slot 2 holds
// "third" and slot 3 stays inactive.
TEST(Profiles, MarkedRowsTakeTheSlotsInOrder) {
  CellTable grid(10, 4);
  MarkRow(grid, 1, "first", "3", "rhoN", "cos");
  MarkRow(grid, 3, "third", "7", "M", "smooth");
  TProfiles p;
  p.ReadFromGrid(grid);
  EXPECT_EQ(p.Count, 2);
  EXPECT_TRUE(p.Active[1]);
  EXPECT_TRUE(p.Active[2]);
  EXPECT_FALSE(p.Active[3]);
  EXPECT_EQ(p.Name[2], "third");
  EXPECT_EQ(p.Layer[2], 7);
  EXPECT_EQ(p.Shape[1], "cos");
  EXPECT_EQ(p.SublayerCount[1], 5);
  EXPECT_EQ(p.Value1[1], 1.5);
  EXPECT_EQ(p.Value2[1], 2.5);
  EXPECT_EQ(p.Weight[2], 0.1);
  EXPECT_TRUE(p.ProfiledLayers.test(3));
  EXPECT_TRUE(p.ProfiledLayers.test(7));
  EXPECT_EQ(p.ProfiledLayers.count(), 2u);

  // An empty grid clears the count, the active flags and the layer bits, so each read replaces the
  // previous definitions rather than adding to them.
  CellTable empty(10, 4);
  p.ReadFromGrid(empty);
  EXPECT_EQ(p.Count, 0);
  EXPECT_TRUE(p.ProfiledLayers.none());
  EXPECT_FALSE(p.Active[1]);
}

// The out-of-range layer throws and Count stays at 1, so a failed read keeps the earlier
// definitions whole.
TEST(Profiles, LayerOutsideTheRangeRaisesAndKeepsTheDefinitions) {
  CellTable grid(10, 4);
  MarkRow(grid, 1, "first", "3", "rhoN", "cos");
  TProfiles p;
  p.ReadFromGrid(grid);
  MarkRow(grid, 2, "second", "300", "rhoN", "cos");
  EXPECT_THROW(p.ReadFromGrid(grid), ERangeError);
  EXPECT_EQ(p.Count, 1);
}

class CosProfileTest : public ::testing::Test {
 protected:
  CosProfileTest() {
    m.LayerCount = 7;
    m.Resize(7);
    for (int i = 0; i < 7; ++i) {
      m.Density[i] = 1e28;
      m.B[i] = 5e-15;
      m.Magnetisation[i] = 1.0;
    }
    profiles.Shape[2] = "cos";
    profiles.Parameter[2] = "rhoN";
    profiles.FirstSublayer[2] = 1;
    profiles.LastSublayer[2] = 5;
    profiles.SublayerCount[2] = 5;
    m.Density[1] = 2e28;
    m.Density[5] = 6e28;
  }
  TMultiLayer m;
  TProfiles profiles;
};

TEST_F(CosProfileTest, HalfCosineBetweenTheEndValues) {
  ApplyCosProfile(m, 2, profiles);
  // Each value is 2 + (6 - 2)*(1 - cos(pi*d/4))/2 for d = 0..4, so d = 1 gives 2 + 4*0.14645 =
  // 2.5858 and d = 2 gives 4.
  const double expected[] = {2, 2.5857864376269049, 4, 5.4142135623730949, 6};
  for (int d = 0; d < 5; ++d) {
    EXPECT_NEAR(m.Density[1 + d] / 1e28, expected[d], 1e-12) << d;
    EXPECT_DOUBLE_EQ(m.PotentialRe[1 + d], kKn * m.Density[1 + d] * 5e-15);
    EXPECT_DOUBLE_EQ(m.PotentialDown[1 + d], m.PotentialRe[1 + d] - kMuN);
  }
  // Layers outside sublayers 1 to 5 keep their density, and layer 6 keeps its zero potential.
  EXPECT_EQ(m.Density[0], 1e28);
  EXPECT_EQ(m.Density[6], 1e28);
  EXPECT_EQ(m.PotentialRe[6], 0.0);
}

// Only shape "cos" with the exact word "rhoN" is applied; anything else returns without a change
// or a throw.
TEST_F(CosProfileTest, OtherShapesAndWordsAreLeftAlone) {
  profiles.Shape[2] = "smooth";
  ApplyCosProfile(m, 2, profiles);
  EXPECT_EQ(m.Density[2], 1e28);
  profiles.Shape[2] = "cos";
  profiles.Parameter[2] = "rho_n";
  ApplyCosProfile(m, 2, profiles);
  EXPECT_EQ(m.Density[2], 1e28);
}

TEST_F(CosProfileTest, SingleSublayerKeepsItsValue) {
  profiles.SublayerCount[2] = 1;
  profiles.LastSublayer[2] = 1;
  ApplyCosProfile(m, 2, profiles);
  EXPECT_EQ(m.Density[1], 2e28);
}

// A span of 7 sublayers from sublayer 1 would need layer 7 of a stack indexed 0 to 6; every
// refusal here comes before any write.
TEST_F(CosProfileTest, BadSlotOrSublayersRaiseAndChangeNothing) {
  EXPECT_THROW(ApplyCosProfile(m, 0, profiles), ERangeError);
  EXPECT_THROW(ApplyCosProfile(m, 4, profiles), ERangeError);
  profiles.SublayerCount[2] = 7;  // runs past the last layer
  EXPECT_THROW(ApplyCosProfile(m, 2, profiles), ERangeError);
  EXPECT_EQ(m.Density[2], 1e28);
}

}  // namespace
