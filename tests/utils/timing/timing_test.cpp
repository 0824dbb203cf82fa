#include "utils/timing/entry_name_generator.hpp"
#include "utils/timing/timing.hpp"

#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

namespace qorvex {
namespace {

using Clock = std::chrono::steady_clock;

TEST(SleepMilliseconds, ZeroAndNegativeReturnAtOnce) {
  const auto start = Clock::now();
  sleepMilliseconds(0);
  sleepMilliseconds(-5);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5));
}

TEST(SleepMilliseconds, SleepsAtLeastTheTime) {
  const auto start = Clock::now();
  sleepMilliseconds(20);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
}

TEST(TimerResolution, NominalPeriodAndNoErrorLogged) {
  test::LogCapture log(0);
  EXPECT_EQ(timerMinimumPeriod(), 1u);
  const int before = outstandingTimerResolutionRaises();
  raiseTimerResolution();
  raiseTimerResolution();
  EXPECT_EQ(outstandingTimerResolutionRaises(), before + 2);
  restoreTimerResolution();
  restoreTimerResolution();
  EXPECT_EQ(outstandingTimerResolutionRaises(), before);
  EXPECT_EQ(timerMinimumPeriod(), 1u);
  EXPECT_EQ(log.text(), "");
}

TEST(Manifest, AnswersWhetherTheFileExists) {
  EXPECT_EQ(isManifestPresent(), std::filesystem::exists("/opt/qx/Tessra/manifest.json"));
  EXPECT_EQ(isManifestPresent(), isManifestPresent());
}

TEST(EntryNameGenerator, NameFormat) {
  EntryNameGenerator gen;
  const std::string name = gen.nameFor(0);
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(000 \d\d:\d\d:\d\d\.\d{4})"))) << name;
}

TEST(EntryNameGenerator, SameKeySameName) {
  EntryNameGenerator gen;
  const std::string a = gen.nameFor(42);
  EXPECT_EQ(gen.nameFor(42), a);
  EXPECT_EQ(gen.nameFor(43).substr(0, 4), "001 ") << "the counter advanced once";
  EXPECT_EQ(gen.nameFor(42).substr(0, 4), "002 ") << "only the last key is remembered";
}

TEST(EntryNameGenerator, CounterWrapsAfter999) {
  EntryNameGenerator gen;
  std::string name;
  for (std::uint64_t key = 1; key <= 1000; ++key) name = gen.nameFor(key);
  EXPECT_EQ(name.substr(0, 4), "999 ");
  EXPECT_EQ(gen.nameFor(1001).substr(0, 4), "000 ");
  EXPECT_EQ(gen.nameFor(1002).substr(0, 4), "001 ");
}

}  // namespace
}  // namespace qorvex
