#include "qxControlSystems/spaced_grid.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qorvex::control {
namespace {

TEST(SpacedGrid, LinspaceIncludesBothEnds) {
  const auto v = linspace(2.0, 4.0, 5);
  ASSERT_EQ(v.size(), 5u);
  EXPECT_DOUBLE_EQ(v[0], 2.0);
  EXPECT_DOUBLE_EQ(v[1], 2.5);
  EXPECT_DOUBLE_EQ(v[4], 4.0);
}

TEST(SpacedGrid, LogspaceTakesDecimalExponents) {
  const auto v = logspace(std::log10(0.1), std::log10(200000.0), 250);
  ASSERT_EQ(v.size(), 250u);
  EXPECT_NEAR(v.front(), 0.1, 1e-15);
  EXPECT_NEAR(v.back(), 200000.0, 1e-9);
  // Evenly spaced in log10.
  const double step = std::log10(v[1]) - std::log10(v[0]);
  EXPECT_NEAR(std::log10(v[200]) - std::log10(v[199]), step, 1e-12);
}

TEST(SpacedGrid, DegenerateCounts) {
  EXPECT_TRUE(linspace(1.0, 2.0, 0).empty());
  EXPECT_TRUE(logspace(1.0, 2.0, 0).empty());
  // One point is the lower end, not 0 / 0.
  EXPECT_EQ(linspace(1.0, 2.0, 1), std::vector<double>{1.0});
  EXPECT_EQ(logspace(1.0, 2.0, 1), std::vector<double>{10.0});
}

}  // namespace
}  // namespace qorvex::control
