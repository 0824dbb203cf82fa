#include "modules/sweeper/sweeper_grid.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

TEST(SweeperGrid, LinearGridKeepsTheFormulaForTheLastPoint) {
  EXPECT_EQ(makeLinearGrid(1, 2, 3), (SweepGrid{1, 1.5, 2}));
  EXPECT_EQ(makeLinearGrid(2, 1, 3), (SweepGrid{2, 1.5, 1}));
  const SweepGrid two = makeLinearGrid(1000, 1e6, 2);
  EXPECT_EQ(two, (SweepGrid{1000, 1000 + (1e6 - 1000)}));
}

TEST(SweeperGrid, LogarithmicGridClampsStartAndStopToTheirFloors) {
  const SweepGrid grid = makeLogarithmicGrid(0, 1000, 4);
  const double expected[] = {1e-15, 1e-9, 1e-3, 1000};
  ASSERT_EQ(grid.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(grid[i] / expected[i], 1.0, 1e-12) << i;
  const SweepGrid decade = makeLogarithmicGrid(10, 1000, 3);
  EXPECT_NEAR(decade[1], 100.0, 1e-9);
}

TEST(SweeperGrid, RefusesNegativeLogGridsAndTooFewPointsFirst) {
  try {
    makeLogarithmicGrid(-1, 10, 5);
    FAIL();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "For negative grid values only linear sweeps are supported.");
  }
  for (auto make : {&makeLinearGrid, &makeLogarithmicGrid}) {
    try {
      make(-1, 10, 1);
      FAIL();
    } catch (const QXAPIException& e) {
      EXPECT_STREQ(e.what(), "At least two samples must be recorded in a sweep.");
    }
  }
}

SweepGrid indices(std::size_t n) {
  SweepGrid g(n);
  for (std::size_t i = 0; i < n; ++i) g[i] = static_cast<double>(i);
  return g;
}

struct OrderCase {
  std::int64_t scan;
  std::size_t n;
  SweepGrid expected;
};
void PrintTo(const OrderCase& c, std::ostream* os) { test::printFields(c, os); }

class ScanOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ScanOrder, ReordersTheRawGrid) {
  const OrderCase& c = GetParam();
  EXPECT_EQ(applyScanOrder(indices(c.n), c.scan), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ScanOrder,
    ::testing::Values(OrderCase{0, 4, {0, 1, 2, 3}}, OrderCase{3, 4, {3, 2, 1, 0}},
                      OrderCase{2, 3, {0, 1, 2, 1, 0}}, OrderCase{2, 0, {}}, OrderCase{1, 2, {0, 1}},
                      OrderCase{1, 3, {0, 2, 1}}, OrderCase{1, 5, {0, 4, 2, 1, 3}},
                      OrderCase{1, 8, {0, 7, 3, 1, 5, 2, 4, 6}}), test::CaseName());

TEST(SweeperGrid, BinaryOrderEmitsEveryPointOnce) {
  for (std::size_t n = 3; n < 200; ++n) {
    SweepGrid out = binaryScanOrder(indices(n));
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, indices(n)) << n;
  }
}

TEST(SweeperGrid, UnknownCodesNameTheParameter) {
  try {
    makeGrid(1, 2, 3, 2);
    FAIL();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Unknown xmapping.");
  }
  try {
    applyScanOrder(indices(3), 4);
    FAIL();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Unknown scan.");
  }
}

TEST(RfBands, TableIsContiguousWithTheKnownRows) {
  const RfBandTable& t = rfBandTable();
  ASSERT_EQ(t.size(), 75u);
  for (std::size_t i = 1; i < t.size(); ++i) EXPECT_EQ(t[i].low, t[i - 1].high) << i;
  auto row = [&](std::size_t i, double low, double high, double centre) {
    EXPECT_EQ(t[i].low, low) << i;
    EXPECT_EQ(t[i].high, high) << i;
    EXPECT_EQ(t[i].centre, centre) << i;
  };
  row(0, 0, 8e8, 0);
  row(1, 8e8, 9.9e8, 1e9);
  row(2, 9.9e8, 1.09e9, 1.1e9);
  row(13, 2.09e9, 2.19e9, 2.2e9);
  row(14, 2.19e9, 2.2e9, 2.3e9);
  row(15, 2.2e9, 2.3e9, 2.1e9);
  row(16, 2.3e9, 2.4e9, 2.2e9);
  row(73, 8e9, 8.1e9, 7.9e9);
  row(74, 8.1e9, 8500000000.001, 8e9);
  EXPECT_EQ(&rfBandTable(), &t);
}

TEST(RfBands, LookupTakesTheFirstBandReachingTheFrequency) {
  const RfBandTable& t = rfBandTable();
  EXPECT_EQ(&findRfBand(t, 8e8), &t[0]);
  EXPECT_EQ(&findRfBand(t, 2.2e9), &t[14]);
  EXPECT_EQ(&findRfBand(t, 8.5e9), &t[74]);
  EXPECT_EQ(&findRfBand(t, -5.0), &t[0]);
  EXPECT_THROW(findRfBand(t, 8.6e9), QXAPIException);
  EXPECT_THROW(findRfBand(t, std::nan("")), QXAPIException);
}

TEST(GridNode, NormalisesToTheRelativeForm) {
  EXPECT_EQ(normalizeGridNode("/dev8/oscs/1/freq/"), "oscs/1/freq");
  EXPECT_EQ(normalizeGridNode("oscs/1/freq"), "oscs/1/freq");
  EXPECT_EQ(normalizeGridNode("/qx/x"), "x");
  EXPECT_EQ(normalizeGridNode("/oscs/0/freq"), "oscs/0/freq");
  // Only the lower-case root is a root.
  EXPECT_EQ(normalizeGridNode("/DEV2/oscs/0/freq"), "DEV2/oscs/0/freq");
  EXPECT_TRUE(isMultibandGridNode("multiband/sigins/0/oscs/0"));
  EXPECT_FALSE(isMultibandGridNode("sigins/0/oscs/0"));
}

TEST(GridSettings, SingleNodeGridsGiveOneDoubleSettingPerPoint) {
  const GridSettings s = makeGridSettings({1, 2}, "/dev3/demods/0/phaseshift/", rfBandTable());
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], (GridSettingsList{{"demods/0/phaseshift", 1.0}}));
  EXPECT_EQ(s[1], (GridSettingsList{{"demods/0/phaseshift", 2.0}}));
}

TEST(GridSettings, MultibandGridsExpandThroughTheBandTable) {
  const GridSettings s = makeGridSettings({5e8, 1.5e9, 1.55e9}, "/dev8/multiband/sigins/0/oscs/1", rfBandTable());
  ASSERT_EQ(s.size(), 3u);
  const std::int64_t lf = 0;
  const std::int64_t rf = 1;
  EXPECT_EQ(s[0], (GridSettingsList{{"sigouts/0/rfpath", lf}, {"sigins/0/rfpath", lf}, {"oscs/1/freq", 5e8}}));
  EXPECT_EQ(s[1], (GridSettingsList{{"sigouts/0/rfpath", rf},
                                    {"sigins/0/rfpath", rf},
                                    {"synthesizers/0/centerfreq", 1.6e9},
                                    {"oscs/1/freq", -1e8}}));
  EXPECT_EQ(s[2], (GridSettingsList{{"oscs/1/freq", -5e7}}));
}

}  // namespace
}  // namespace qorvex
