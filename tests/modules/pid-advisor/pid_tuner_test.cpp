// Tuning on the simulated device, whose PID error is a bowl of its gains
// with the minimum at p = 2, i = 2000 (pidErrorBowl).
#include "modules/pid-advisor/pid_advisor.hpp"
#include "modules/pid-advisor/pid_tuning_cost_function.hpp"

#include "pid_advisor_fixture.hpp"
#include "simserver/pid_nodes.hpp"
#include "simserver/server_model.hpp"
#include "simserver/instrument.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace qorvex {
namespace {

using namespace std::chrono_literals;
using test::varnDevice;

constexpr char pPath[] = "/dev2345/pids/0/p";
constexpr char iPath[] = "/dev2345/pids/0/i";
constexpr char streamPath[] = "/dev2345/pids/0/stream/error";

struct PidTunerTest : test::PidAdvisorFixture {
  void SetUp() override {
    startServer();
    advisor->setString("device", varnDevice);
    advisor->setInt("auto", 0);
    advisor->setInt("tuner/mode", 3);
    advisor->setDouble("tuner/averagetime", 0.002);
  }

  // The (p, i) pairs the tuner wrote, in order.
  std::vector<std::pair<double, double>> candidates() {
    const auto ps = setsOf(pPath);
    const auto is = setsOf(iPath);
    std::vector<std::pair<double, double>> pairs;
    for (std::size_t k = 0; k < std::min(ps.size(), is.size()); ++k) pairs.emplace_back(ps[k], is[k]);
    return pairs;
  }

  // Whether the tuner wrote `count` values of p within a bound.
  bool waitForCandidates(std::ptrdiff_t count) {
    return server->journal().waitFor(
        [count](const auto& entries) {
          return std::count_if(entries.begin(), entries.end(), [](const auto& e) {
                   return e.type == simserver::msg::setDouble && e.path == pPath;
                 }) >= count;
        },
        120s);
  }

  static double bowlCost(double p, double i) { return simserver::pidErrorCost(p, i, 0.0, 0.0); }
};

enum class WayOut { tuneZero, finish, streamDies };

struct WayOutCase {
  std::string name;
  WayOut way;
};
void PrintTo(const WayOutCase& c, std::ostream* os) { test::printFields(c, os); }

struct PidTunerWayOutTest : PidTunerTest, ::testing::WithParamInterface<WayOutCase> {};

// `tune` 0 and finish() end the repeating tunings, and a failure ends one as
// well: every way the device must be left with the best candidate measured,
// not with the last one tried.
TEST_P(PidTunerWayOutTest, TheDeviceKeepsTheBestCandidate) {
  test::LogCapture log(3);
  advisor->setTunerSampleTimeout(300ms);
  advisor->execute();
  advisor->setInt("tune", 1);
  ASSERT_TRUE(waitForCandidates(120));
  if (GetParam().way == WayOut::tuneZero) {
    advisor->setInt("tune", 0);
  } else if (GetParam().way == WayOut::finish) {
    advisor->finish();  // served once the tuning ended, well within its wait
    EXPECT_TRUE(advisor->finished());
    EXPECT_EQ(advisor->getInt("tune"), 0);
  } else {
    server->withModel([](simserver::ServerModel& model) { model.instrumentFor(streamPath)->stopStream(streamPath); });
  }
  // Logged once the best vector is on the device.
  ASSERT_TRUE(waitFor([&] { return log.contains("tuning left the best values measured on the device"); }));
  const auto tried = candidates();
  ASSERT_FALSE(tried.empty());
  double lowest = std::numeric_limits<double>::infinity();
  for (const auto& [p, i] : tried) lowest = std::min(lowest, bowlCost(p, i));
  const double p = deviceDouble(pPath);
  const double i = deviceDouble(iPath);
  // Measured costs scatter a little around the bowl (odd sample counts).
  EXPECT_LE(bowlCost(p, i), lowest * 1.02 + 1e-12) << "p " << p << ", i " << i;
  EXPECT_NEAR(p, 2.0, 0.2);
  EXPECT_NEAR(i, 2000.0, 200.0);
  // The module's own gains are not the tuner's business.
  EXPECT_EQ(advisor->getDouble("pid/p"), 1.0);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, PidTunerWayOutTest,
                         ::testing::Values(WayOutCase{"TuneSetToZero", WayOut::tuneZero},
                                           WayOutCase{"Finish", WayOut::finish},
                                           WayOutCase{"ErrorStreamDies", WayOut::streamDies}),
                         test::CaseName());

// A stop gives up the worker's waits on the server; the tuning then ends
// without its clean-up on the server (its unsubscribe would wait as well).
TEST_F(PidTunerTest, AStopInTheMiddleOfTheTuningEndsTheWorker) {
  advisor->setTunerSampleTimeout(300ms);
  advisor->execute();
  advisor->setInt("tune", 1);
  ASSERT_TRUE(waitForCandidates(10));
  advisor->stop();
  advisor->join();
}

TEST_F(PidTunerTest, AStoppedStreamFailsTheTuningWithinTheTimeOut) {
  advisor->setTunerSampleTimeout(300ms);
  test::LogCapture log(4);
  advisor->execute();
  server->withModel([](simserver::ServerModel& model) {
    model.instrumentFor(streamPath)->stopStream(streamPath);
  });
  advisor->setInt("tune", 1);
  ASSERT_TRUE(waitFor([&] { return advisor->getInt("tune") == 1; }, 10s));
  ASSERT_TRUE(waitFor([&] { return advisor->getInt("tune") == 0; }, 30s));
  EXPECT_TRUE(log.contains("PID Advisor: calculation was incomplete - tuning aborted"));
  EXPECT_TRUE(log.contains(streamPath));
}

struct RefusalCase {
  std::string name;
  double averageTime;
  std::int64_t mode;
  std::string message;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { test::printFields(c, os); }

struct PidTunerRefusalTest : PidTunerTest, ::testing::WithParamInterface<RefusalCase> {};

// A tuning that could only measure nothing is refused before anything is
// written to the device.
TEST_P(PidTunerRefusalTest, IsRefusedBeforeAnyWrite) {
  const auto& c = GetParam();
  test::LogCapture log(4);
  advisor->setDouble("tuner/averagetime", c.averageTime);
  advisor->setInt("tuner/mode", c.mode);
  advisor->execute();
  advisor->setInt("tune", 1);
  ASSERT_TRUE(waitFor([&] { return advisor->getInt("tune") == 1; }, 10s));
  ASSERT_TRUE(waitFor([&] { return advisor->getInt("tune") == 0; }, 30s));
  EXPECT_TRUE(log.contains(c.message));
  EXPECT_TRUE(setsOf(pPath).empty());
  EXPECT_TRUE(setsOf(iPath).empty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, PidTunerRefusalTest,
                         ::testing::Values(RefusalCase{"AveragingTimeZero", 0.0, 3, "holds no sample"},
                                           RefusalCase{"AveragingTimeBelowOneSample", 1e-7, 3, "holds no sample"},
                                           RefusalCase{"NoTermSelected", 0.002, 0, "No term selected to tune"}),
                         test::CaseName());

// A device I of 0 would stay 0 in every vertex of a relative start simplex.
TEST_F(PidTunerTest, AZeroStartTermMoves) {
  device->setDouble(NodePath(iPath), 0.0);
  advisor->execute();
  advisor->setInt("tune", 1);
  ASSERT_TRUE(server->journal().waitFor(
      [](const auto& entries) {
        for (const auto& e : entries)
          if (e.type == simserver::msg::setDouble && e.path == iPath && std::stod(e.value) > 0.0) return true;
        return false;
      },
      60s));
  advisor->setInt("tune", 0);
  ASSERT_TRUE(waitFor([&] { return advisor->getInt("tune") == 0; }));
}

// Each instance ends the stream on its own; a refused unsubscribe is logged
// once per instance and never thrown.
TEST_F(PidTunerTest, EachInstanceUnsubscribesAndAbsorbsARefusal) {
  test::LogCapture log(4);
  server->faults().add({simserver::msg::unsubscribe, streamPath, simserver::FaultAction::error,
                        std::chrono::milliseconds(0), 0x8000, "refused", 1, -1});
  PidDeviceProfile profile;
  setDeviceType(profile, "VarnLI");
  {
    PidTuningCostFunction cost(*device, varnDevice, 0, profile, PidAdvisorSettings{}, nullptr);
    { const PidTuningCostFunction copy(cost); }
    EXPECT_EQ(setsOf("/dev2345/pids/0/stream/rate"), std::vector<double>{220000.0});
  }
  std::size_t warnings = 0;
  for (const auto& line : log.lines()) warnings += line.find("Could not unsubscribe PID stream.") != std::string::npos;
  EXPECT_EQ(warnings, 2u);
  std::size_t requests = 0;
  for (const auto& e : server->journal().entries())
    requests += e.type == simserver::msg::unsubscribe && e.path == streamPath;
  EXPECT_EQ(requests, 2u);
  // The session still works.
  EXPECT_EQ(deviceDouble(pPath), 1.0);
}

}  // namespace
}  // namespace qorvex
