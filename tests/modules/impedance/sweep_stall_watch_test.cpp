#include "modules/impedance/sweep_stall_watch.hpp"
#include "support/exception_text.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace qorvex {
namespace {

using std::chrono::duration_cast;
using Seconds = std::chrono::duration<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A clock the test moves by hand; the watch reads it on every check.
class ManualClock {
public:
  SweepStallWatch::Clock source() {
    return [this] { return now_; };
  }
  void advance(double seconds) { now_ += duration_cast<std::chrono::steady_clock::duration>(Seconds(seconds)); }

private:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

std::string stallMessage(double seconds, double percent) {
  return "The calibration sweep made no progress for " + std::to_string(static_cast<int>(seconds)) + " s (at " +
         std::to_string(static_cast<int>(percent)) + "%): the device's samples did not arrive or did not settle.";
}

class SweepStallWatchTest : public ::testing::Test {
protected:
  ManualClock clock;
  SweepStallWatch watch{clock.source()};

  // Polls at `progress` every `step` seconds until `seconds` have passed; the
  // message of the failure, or kNoException.
  std::string stallFor(double seconds, double progress, double remaining, double step = 0.5) {
    return test::messageOf<QXException>([&] {
      watch.check(progress, remaining);
      for (double t = step; t <= seconds + 1e-9; t += step) {
        clock.advance(step);
        watch.check(progress, remaining);
      }
    });
  }
};

TEST_F(SweepStallWatchTest, ASweepThatKeepsMovingNeverFailsHoweverLongItRuns) {
  // An hour of polls, each progress value held for 55 s: slow, not stalled.
  EXPECT_EQ(test::messageOf<QXException>([&] {
              for (int minute = 0; minute < 65; ++minute) {
                const double progress = minute / 65.0;
                for (int poll = 0; poll <= 550; ++poll) {
                  watch.check(progress, 0.0);
                  clock.advance(0.1);
                }
              }
            }),
            test::kNoException);
}

struct BoundCase {
  const char* name;
  double remaining;      // the sweeper's estimate, s
  double boundSeconds;   // the longest stall allowed
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class SweepStallBound : public SweepStallWatchTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(SweepStallBound, FailsOnlyOnceTheStallOutlastsTheBoundWithTheExactMessage) {
  const BoundCase& c = GetParam();
  EXPECT_EQ(stallFor(c.boundSeconds, 0.25, c.remaining), test::kNoException);
  clock.advance(1.0);
  EXPECT_EQ(test::messageOf<QXException>([&] { watch.check(0.25, c.remaining); }),
            stallMessage(c.boundSeconds + 1.0, 25));
}

INSTANTIATE_TEST_SUITE_P(Estimates, SweepStallBound,
                         ::testing::Values(BoundCase{"NoEstimate", 0.0, 60.0},
                                           BoundCase{"UnknownEstimate", kNaN, 60.0},
                                           BoundCase{"NegativeEstimate", -5.0, 60.0},
                                           BoundCase{"TenSecondsLeft", 10.0, 90.0},
                                           BoundCase{"FiveMinutesLeft", 300.0, 960.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SweepStallWatchTest, ALongerEstimateWhileStalledWidensTheBoundAndAShorterOneDoesNotNarrowIt) {
  ASSERT_EQ(stallFor(80.0, 0.5, 10.0), test::kNoException);  // bound 90 s so far
  ASSERT_EQ(stallFor(20.0, 0.5, 40.0), test::kNoException);  // 100 s stalled, bound now 180 s
  ASSERT_EQ(stallFor(80.0, 0.5, 1.0), test::kNoException);   // 180 s stalled, the estimate shrank
  clock.advance(1.0);
  EXPECT_EQ(test::messageOf<QXException>([&] { watch.check(0.5, 1.0); }), stallMessage(181.0, 50));
}

TEST_F(SweepStallWatchTest, AProgressStepRestartsTheWaitAndForgetsTheOldEstimate) {
  ASSERT_EQ(stallFor(300.0, 0.1, 100.0), test::kNoException);  // bound 360 s
  // One step on: the wait starts again and the estimate of the last value no
  // longer counts, so the plain minute applies.
  EXPECT_EQ(stallFor(60.0, 0.2, 0.0), test::kNoException);
  clock.advance(1.0);
  EXPECT_EQ(test::messageOf<QXException>([&] { watch.check(0.2, 0.0); }), stallMessage(61.0, 20));
  // Going back to an earlier value is a change too.
  SweepStallWatch restarted{clock.source()};
  EXPECT_EQ(test::messageOf<QXException>([&] {
              for (int i = 0; i < 400; ++i) {
                restarted.check(i % 2 == 0 ? 0.3 : 0.0, 0.0);
                clock.advance(1.0);
              }
            }),
            test::kNoException);
}

}  // namespace
}  // namespace qorvex
