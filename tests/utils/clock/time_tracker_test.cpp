#include "utils/clock/time_tracker.hpp"

#include "utils/clock/numeric.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <thread>

namespace qorvex {
namespace {

TEST(TimeTracker, ReadsTheSteadyClock) {
  const auto before = steadyNowNs();
  auto clock = makeTimeTracker();
  const auto taken = clock->now();
  EXPECT_GE(taken, before);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(clock->now(), taken) << "no re-read without update";
  const auto updated = clock->update();
  EXPECT_EQ(clock->now(), updated);
  EXPECT_GE(updated - taken, 2'000'000);
  EXPECT_EQ(clock->shared_from_this(), clock);
  EXPECT_NE(TimeTracker::makeShared(), nullptr);
}

TEST(Deadline, StandAloneHasItsOwnClock) {
  Deadline d;
  ASSERT_NE(d.clock, nullptr);
  EXPECT_EQ(d.deadline, d.clock->now());
  EXPECT_EQ(d.timeout, 0);
  EXPECT_EQ(d.checkInterval, 0u);
  EXPECT_FALSE(d.stopped);
  EXPECT_FALSE(d.hasExpired()) << "a reading equal to the deadline has not expired";
  d.clock->update();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(d.checkExpired());
}

TEST(Deadline, ExpiryIsStrict) {
  auto clock = makeTimeTracker();
  Deadline d(clock, 0);
  EXPECT_EQ(d.deadline, clock->now());
  EXPECT_FALSE(d.hasExpired());
  d.deadline = clock->now() - 1;
  EXPECT_TRUE(d.hasExpired());
  EXPECT_TRUE(d.expired);
}

TEST(Deadline, ReReadsTheClockEvery51stCheckWithInterval50) {
  auto clock = makeTimeTracker();
  Deadline d(clock, 1'000'000, 50);  // 1 ms
  d.restart();
  const auto reading = clock->now();
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  for (int i = 1; i <= 50; ++i) {
    EXPECT_FALSE(d.checkExpired()) << i;
    EXPECT_EQ(clock->now(), reading) << i;
  }
  EXPECT_TRUE(d.checkExpired()) << "the 51st check re-reads";
  EXPECT_NE(clock->now(), reading);
  EXPECT_EQ(d.counter, 0u);
  // The next re-read comes with the 102nd check.
  const auto second = clock->now();
  for (int i = 52; i <= 101; ++i) d.checkExpired();
  EXPECT_EQ(clock->now(), second);
  std::this_thread::sleep_for(std::chrono::microseconds(10));
  d.checkExpired();
  EXPECT_NE(clock->now(), second);
}

TEST(Deadline, IntervalZeroReReadsEveryCheck) {
  auto clock = makeTimeTracker();
  Deadline d(clock, 10'000'000'000);
  const auto first = clock->now();
  std::this_thread::sleep_for(std::chrono::microseconds(10));
  EXPECT_FALSE(d.checkExpired());
  EXPECT_GT(clock->now(), first);
}

TEST(Deadline, StoppedChecksKeepTheirValue) {
  auto clock = makeTimeTracker();
  Deadline d(clock, 0, 3);
  d.deadline = clock->now() - 1;
  EXPECT_TRUE(d.hasExpired());
  d.stop();
  EXPECT_TRUE(d.isStopped());
  const auto reading = clock->now();
  d.deadline = clock->now() + 1'000'000'000;
  const auto counter = d.counter;
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(d.checkExpired());
  EXPECT_TRUE(d.hasExpired());
  EXPECT_EQ(clock->now(), reading);
  EXPECT_EQ(d.counter, counter);
  d.restart();
  EXPECT_FALSE(d.isStopped());
  EXPECT_EQ(d.counter, 0u);
  EXPECT_FALSE(d.hasExpired());
}

TEST(Deadline, SharedClockIsSeenByAllDeadlines) {
  auto clock = makeTimeTracker();
  Deadline tenSeconds(clock, 10'000'000'000);
  Deadline halfSecond(clock, 500'000'000, 50);
  EXPECT_EQ(tenSeconds.deadline - halfSecond.deadline, 9'500'000'000);
  const auto before = halfSecond.now();
  std::this_thread::sleep_for(std::chrono::microseconds(10));
  tenSeconds.checkExpired();
  EXPECT_GT(halfSecond.now(), before);
  halfSecond.timeout = 0;
  halfSecond.resetDeadline();
  EXPECT_EQ(halfSecond.deadline, clock->now());
  DeadlineTracker alias(clock, 1);
  EXPECT_EQ(alias.clock, clock);
}

TEST(Numeric, ToInt64TruncatesTowardZero) {
  EXPECT_EQ(toInt64(2.9), 2);
  EXPECT_EQ(toInt64(-2.9), -2);
  EXPECT_EQ(toInt64(1e18), 1'000'000'000'000'000'000);
  EXPECT_EQ(toInt64(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(toInt64(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(toInt64(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(toInt64(std::nan("")), 0);
}

TEST(Numeric, TickDifference) {
  EXPECT_EQ(tickDifference(10, 25), 15);
  EXPECT_EQ(tickDifference(25, 10), -15);
  EXPECT_EQ(tickDifference(std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()), 1);
}

TEST(Numeric, SecondsSinceEpoch) {
  const auto t = static_cast<std::int64_t>(std::time(nullptr));
  const auto s = secondsSinceEpoch();
  EXPECT_LE(std::abs(s - t), 1);
  EXPECT_GT(s, 1'700'000'000);
}

TEST(Numeric, NearlyEqual) {
  EXPECT_TRUE(nearlyEqual(1.0, 1.0));
  EXPECT_TRUE(nearlyEqual(1.0, 1.0 + std::ldexp(1.0, -52)));
  EXPECT_FALSE(nearlyEqual(1.0, 1.0 + 2 * std::ldexp(1.0, -52)));
  EXPECT_TRUE(nearlyEqual(0.0, -0.0));
  EXPECT_TRUE(nearlyEqual(1e-320, 2e-320));
  EXPECT_FALSE(nearlyEqual(1.0, -1.0));
  EXPECT_FALSE(nearlyEqual(0.0, 1e-300));
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(nearlyEqual(inf, inf));
  EXPECT_TRUE(nearlyEqual(-inf, -inf));
  EXPECT_FALSE(nearlyEqual(-inf, inf));
  EXPECT_FALSE(nearlyEqual(inf, 1e308));
  EXPECT_FALSE(nearlyEqual(1e308, inf));
  EXPECT_FALSE(nearlyEqual(nan, nan));
  EXPECT_FALSE(nearlyEqual(nan, 1.0));
}

TEST(Numeric, ExactEquals) {
  EXPECT_TRUE(floatEquals(0.5f, 0.5f));
  EXPECT_FALSE(floatEquals(std::nanf(""), std::nanf("")));
  EXPECT_TRUE(doubleEquals(0.0, -0.0));
  EXPECT_FALSE(doubleEquals(std::nan(""), std::nan("")));
}

}  // namespace
}  // namespace qorvex
