#include "modules/common/data_wait_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qorvex {
namespace {

using Seconds = std::chrono::duration<double>;

// A clock the test moves by hand.
struct ManualClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  DataWaitWatch::Clock source() {
    return [this] { return now; };
  }
  void advance(double seconds) {
    now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(Seconds(seconds));
  }
};

// Checks every half second for `seconds` after a restart with `expected`
// seconds; the waited times of the warnings given.
std::vector<double> warningsWithin(double expected, double seconds, int restartsAt = -1) {
  ManualClock clock;
  DataWaitWatch watch(clock.source());
  watch.restart(std::chrono::duration_cast<std::chrono::steady_clock::duration>(Seconds(expected)));
  std::vector<double> said;
  for (int step = 1; step * 0.5 <= seconds + 1e-9; ++step) {
    clock.advance(0.5);
    if (step == restartsAt) watch.restart();
    watch.check([&](double waited) {
      said.push_back(waited);
      return std::string("waiting");
    });
  }
  return said;
}

TEST(DataWaitWatch, WarnsOnceAfterTheQuietLimitAndTheExpectedTime) {
  struct Case {
    const char* name;
    double expected, seconds;
    int restartsAt;
    std::vector<double> said;
  };
  const Case cases[] = {
      {"quiet for less than the limit", 0.0, 10.0, -1, {}},
      {"quiet past the limit: once", 0.0, 60.0, -1, {10.5}},
      {"a slow point extends the wait", 5.0, 15.0, -1, {}},
      {"past a slow point's time", 5.0, 16.0, -1, {15.5}},
      {"data came: the wait starts again", 0.0, 19.0, 18, {}},
      {"a new wait after data may be said again", 0.0, 40.0, 30, {10.5, 10.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(warningsWithin(c.expected, c.seconds, c.restartsAt), c.said);
  }
}

TEST(DataWaitWatch, DescribesInTheSharedShape) {
  EXPECT_EQ(DataWaitWatch::describe("Quantum analyser: no results", 12.9,
                                    "; it waits for data of /dev1/a, /dev1/b. Is the server answering?", "module"),
            "Quantum analyser: no results for 12 s; it waits for data of /dev1/a, /dev1/b. Is the server answering? "
            "The module goes on waiting.");
  EXPECT_EQ(DataWaitWatch::describe("Sweeper: no point completed", 10.5, " (at point 3 of 9). Is it?", "sweep"),
            "Sweeper: no point completed for 10 s (at point 3 of 9). Is it? The sweep goes on waiting.");
}

}  // namespace
}  // namespace qorvex
