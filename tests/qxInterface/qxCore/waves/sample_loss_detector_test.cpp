#include "qxInterface/qxCore/waves/sample_loss_detector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "log_count.hpp"
#include "support/param_names.hpp"

namespace qorvex {
namespace {

using Ts = std::vector<std::uint64_t>;

class SampleLossDetectorTest : public ::testing::Test {
protected:
  SampleLossDetectorTest() { state.detect = true; }
  Ts detect(const Ts& t) { return detector.detectMissingTimestamps(t, state); }

  SampleLossDetector detector;
  SampleLossState state;
};

TEST_F(SampleLossDetectorTest, EmptyBlockChangesNothing) {
  state.fill = true;
  EXPECT_TRUE(detect({}).empty());
  EXPECT_FALSE(detector.valid());
  EXPECT_EQ(state, [] {
    SampleLossState s;
    s.detect = s.fill = true;
    return s;
  }());
}

TEST_F(SampleLossDetectorTest, FirstBlockSetsSpacing) {
  detect({100, 200, 300});
  EXPECT_EQ(state.mindelta, 100u);
  EXPECT_FALSE(state.dataloss || state.deviationPending || state.ratechange);
  EXPECT_TRUE(detector.valid());
  EXPECT_EQ(detector.lastTimestamp(), 300u);
}

TEST_F(SampleLossDetectorTest, BoundaryDeviationThenExpectedSpacingRecordsLoss) {
  detect({100, 200, 300});
  detect({400, 500});
  EXPECT_FALSE(state.deviationPending || state.dataloss);
  detect({616});
  EXPECT_TRUE(state.deviationPending);
  detect({716, 816});
  EXPECT_TRUE(state.dataloss);
  EXPECT_TRUE(state.blockloss);
  EXPECT_FALSE(state.deviationPending);
}

TEST_F(SampleLossDetectorTest, InBlockToleranceIsSixteenBoundaryFifteen) {
  detect({100, 200});
  detect({300, 416, 516});  // 116 inside a block: within tolerance
  EXPECT_FALSE(state.deviationPending);
  detect({632});  // 116 at the boundary deviates
  EXPECT_TRUE(state.deviationPending);
}

struct SpacingCase {
  Ts block;
  bool dataloss;
  bool ratechange;
  std::uint64_t mindelta;
};
void PrintTo(const SpacingCase& c, std::ostream* os) { test::printFields(c, os); }

class SpacingTest : public ::testing::TestWithParam<SpacingCase> {};

TEST_P(SpacingTest, InBlockSpacings) {
  SampleLossDetector detector;
  SampleLossState state;
  state.detect = true;
  state.mindelta = 100;
  detector.detectMissingTimestamps(GetParam().block, state);
  EXPECT_EQ(state.dataloss, GetParam().dataloss);
  EXPECT_EQ(state.blockloss, GetParam().dataloss);
  EXPECT_EQ(state.ratechange, GetParam().ratechange);
  EXPECT_EQ(state.mindelta, GetParam().mindelta);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpacingTest,
                         ::testing::Values(SpacingCase{{0, 100, 300, 400}, true, false, 100},
                                           SpacingCase{{0, 100, 300, 500}, false, true, 200},
                                           SpacingCase{{0, 100, 216, 316}, false, false, 100}), test::CaseName());

TEST_F(SampleLossDetectorTest, FillListsMissingTimestamps) {
  state.fill = true;
  state.mindelta = 100;
  detect({400, 500});
  EXPECT_EQ(detect({600, 900, 1000}), (Ts{700, 800}));
  EXPECT_TRUE(state.dataloss);
}

TEST_F(SampleLossDetectorTest, FillIsBoundedPerGap) {
  state.fill = true;
  state.mindelta = 100;
  state.dataloss = true;
  detect({100});
  const Ts missing = detect({200, 200 + 2000000ull * 100, 200 + 2000001ull * 100});
  EXPECT_EQ(missing.size(), 9999u);
  EXPECT_EQ(missing.front(), 300u);
}

TEST_F(SampleLossDetectorTest, GapNotMultipleOfSpacingThrowsAndFollowsTheBlock) {
  state.fill = true;
  state.mindelta = 100;
  detect({100, 200});
  state.dataloss = true;
  try {
    detect({300, 400, 650});
    FAIL() << "no exception";
  } catch (const detail::InvalidTimeDeltaException& e) {
    EXPECT_EQ(e.index, 2u);
    EXPECT_TRUE(e.timestamps.empty());
    EXPECT_STREQ(e.what(), "QXException");
    EXPECT_EQ(e.code(), 0x8000);
  }
  EXPECT_TRUE(state.invalidtimestamp);
  // Every sample of the block is kept: the stream goes on from its last.
  EXPECT_EQ(detector.lastTimestamp(), 650u);
  EXPECT_TRUE(detect({750, 850}).empty());
}

TEST_F(SampleLossDetectorTest, AfterAJumpOffTheGridOnlyRealGapsAreFilled) {
  state.fill = true;
  state.detect = true;
  detect({100, 200, 300});
  EXPECT_THROW(detect({400 + 12345, 500 + 12345}), detail::InvalidTimeDeltaException);
  // On the new grid: a whole block is filled with nothing, a real gap of two
  // samples with their two timestamps.
  EXPECT_TRUE(detect({600 + 12345, 700 + 12345}).empty());
  EXPECT_EQ(detect({1000 + 12345, 1100 + 12345}), (Ts{800 + 12345, 900 + 12345}));
  // Back on the old grid: refused, nothing filled for samples that came.
  try {
    detect({13500, 13600});
    FAIL() << "no exception";
  } catch (const detail::InvalidTimeDeltaException& e) {
    EXPECT_TRUE(e.timestamps.empty());
  }
  EXPECT_TRUE(detect({13700}).empty());
}

TEST_F(SampleLossDetectorTest, FillAfterRateChangeIsRefused) {
  state.fill = true;
  state.mindelta = 100;
  state.dataloss = true;
  state.ratechange = true;
  EXPECT_TRUE(detect({100, 300}).empty());
  EXPECT_TRUE(state.invalidtimestamp);
}

TEST_F(SampleLossDetectorTest, TimestampGoingBackWarnsAndMovesOn) {
  testing::LogCount log;
  state.fill = true;
  detect({1000, 1100});
  state.dataloss = true;
  EXPECT_NO_THROW(detect({500, 600}));
  EXPECT_EQ(log.warnings(), 1u);
  EXPECT_EQ(detector.lastTimestamp(), 600u);
}

// A frame sent twice: its timestamps step back once. However the samples are
// cut into blocks (one poll's event or several, an earlier poll before them),
// the step is flagged the same: an invalid time delta, no loss, no spacing.
struct StepBackCase {
  const char* name;
  std::vector<Ts> blocks;
};
void PrintTo(const StepBackCase& c, std::ostream* os) { *os << c.name; }
class StepBack : public ::testing::TestWithParam<std::tuple<StepBackCase, int>> {};

TEST_P(StepBack, IsFlaggedTheSameWhereverItFalls) {
  const auto& [c, flags] = GetParam();
  SampleLossDetector detector;
  SampleLossState state;
  state.detect = true;
  state.fill = (flags & 1) != 0;
  state.throwOnLoss = (flags & 4) != 0;
  for (const Ts& block : c.blocks) EXPECT_NO_THROW(detector.detectMissingTimestamps(block, state));
  EXPECT_TRUE(state.invalidtimestamp);
  EXPECT_FALSE(state.dataloss);
  EXPECT_FALSE(state.blockloss);
  EXPECT_FALSE(state.ratechange);
  EXPECT_FALSE(state.deviationPending);
  EXPECT_EQ(state.mindelta, 100u);
  EXPECT_EQ(detector.lastTimestamp(), 400u);
}

INSTANTIATE_TEST_SUITE_P(
    Splits, StepBack,
    ::testing::Combine(
        ::testing::Values(StepBackCase{"OneBlock", {{0, 100, 200, 300, 400, 0, 100, 200, 300, 400}}},
                          StepBackCase{"AtTheBoundary", {{0, 100, 200, 300, 400}, {0, 100, 200, 300, 400}}},
                          StepBackCase{"OneSampleBlocks", {{0}, {100}, {200}, {300}, {400}, {0}, {100}, {200}, {300}, {400}}},
                          StepBackCase{"AcrossUnevenBlocks", {{0, 100, 200}, {300, 400, 0, 100}, {200, 300, 400}}},
                          StepBackCase{"FirstOfABlock", {{0, 100, 200, 300}, {400, 0, 100, 200, 300, 400}}}),
        ::testing::Values(8, 9, 12, 13)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_flags" + std::to_string(std::get<1>(info.param));
    });

// A server repeating its frames: every repeat goes back in time, but the
// warning comes once per logging run, the rest as debug records.
TEST_F(SampleLossDetectorTest, RepeatedFramesAreWarnedOncePerLoggingRun) {
  const Ts frame{1000, 1100, 1200};
  for (int run = 0; run < 2; ++run) {
    test::LogCapture log(1);
    for (int i = 0; i < 5; ++i) EXPECT_NO_THROW(detect(frame));
    const auto lines = log.lines();
    const auto said = [&](const char* tag) {
      return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(tag) != std::string::npos && l.find("Illegal timestamp") != std::string::npos;
      });
    };
    EXPECT_EQ(said("[warning]"), 1) << log.text();
    // The first frame of all is the only one that does not go back.
    EXPECT_EQ(said("[debug]"), run == 0 ? 3 : 4) << log.text();
  }
}

TEST_F(SampleLossDetectorTest, WithoutFlagsOnlyTheDetectorMoves) {
  state.detect = false;
  detect({100, 300, 1000});
  EXPECT_EQ(state.mindelta, 0u);
  EXPECT_EQ(detector.lastTimestamp(), 1000u);
}

TEST(CheckEquisampledBlock, ContiguousMissingAndRateChange) {
  SampleLossDetector detector;
  SampleLossState state;
  state.detect = true;
  detector.checkEquisampledBlock(1000, 10, 8, state);
  detector.checkEquisampledBlock(1080, 10, 8, state);
  EXPECT_FALSE(state.dataloss);
  detector.checkEquisampledBlock(1240, 10, 8, state);
  EXPECT_TRUE(state.dataloss && state.blockloss);
  detector.checkEquisampledBlock(1320, 20, 4, state);
  EXPECT_TRUE(state.ratechange);
  EXPECT_EQ(state.mindelta, 20u);
  EXPECT_EQ(detector.lastTimestamp(), 1380u);
}

TEST(UpdateLastTimestamp, OlderValueWarnsAndIsStored) {
  testing::LogCount log;
  SampleLossState state;
  state.lastTimestamp = 500;
  updateLastTimestamp(state, 400);
  EXPECT_EQ(state.lastTimestamp, 400u);
  EXPECT_EQ(log.warnings(), 1u);
}

}  // namespace
}  // namespace qorvex
