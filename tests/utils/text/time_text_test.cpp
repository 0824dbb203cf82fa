#include "utils/text/cleanup_guard.hpp"
#include "utils/text/time_text.hpp"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <gtest/gtest.h>

#include <stdexcept>

namespace qorvex {
namespace {

namespace pt = boost::posix_time;

const pt::ptime kTime(boost::gregorian::date(2024, 1, 31), pt::hours(14) + pt::minutes(3) + pt::seconds(7));

TEST(TimeText, Timestamp) {
  EXPECT_EQ(timestampText(kTime, true), "20240131_140307");
  EXPECT_EQ(timestampText(kTime, false), "2024/01/31 14:03:07");
}

TEST(TimeText, FormatTime) {
  EXPECT_EQ(formatTime(kTime + pt::microseconds(250), "%H:%M:%S.%f"), "14:03:07.000250");
  EXPECT_EQ(formatTime(kTime, "%Y-%m-%d"), "2024-01-31");
  EXPECT_EQ(formatTime(pt::ptime(), "%Y"), "not-a-date-time");
  EXPECT_EQ(formatTime(pt::ptime(pt::pos_infin), "%Y"), "+infinity");
  EXPECT_EQ(formatTime(pt::ptime(pt::neg_infin), "%Y"), "-infinity");
}

TEST(CleanupGuard, RunsOnceOnLeavingTheScope) {
  int calls = 0;
  { CleanupGuard g([&] { ++calls; }); }
  EXPECT_EQ(calls, 1);
  try {
    CleanupGuard g([&] { ++calls; });
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(calls, 2);
  { CleanupGuard empty{std::function<void()>()}; }
}

}  // namespace
}  // namespace qorvex
