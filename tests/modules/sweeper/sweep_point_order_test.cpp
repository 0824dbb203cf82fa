#include "modules/sweeper/sweep_point_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qorvex {
namespace {

using Order = std::vector<std::uint64_t>;

TEST(SweepPointOrder, BinaryOrderTakesTheWidestMaskFirst) {
  EXPECT_EQ(makePointOrder(8, 1), (Order{7, 3, 1, 5, 0, 2, 4, 6}));
  EXPECT_EQ(makePointOrder(10, 1), (Order{7, 3, 1, 5, 9, 0, 2, 4, 6, 8}));
  EXPECT_EQ(makePointOrder(5, 1), (Order{3, 1, 0, 2, 4}));
}

TEST(SweepPointOrder, OtherScansMeasureInVectorOrder) {
  for (std::int64_t scan : {0, 2, 3}) EXPECT_EQ(makePointOrder(4, scan), (Order{0, 1, 2, 3}));
  EXPECT_TRUE(makePointOrder(0, 1).empty());
}

TEST(SweepPointOrder, BinaryOrderIsAPermutation) {
  for (std::uint64_t n = 1; n < 300; ++n) {
    Order order = makePointOrder(n, 1);
    std::sort(order.begin(), order.end());
    Order expected(n);
    for (std::uint64_t i = 0; i < n; ++i) expected[i] = i;
    EXPECT_EQ(order, expected) << n;
  }
}

}  // namespace
}  // namespace qorvex
