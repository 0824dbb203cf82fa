#include "modules/sweeper/sweeper.hpp"

#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"
#include "simserver/server_model.hpp"
#include "simserver/sim_server.hpp"
#include "resonator_sweep_fixture.hpp"
#include "support/param_names.hpp"
#include "support/temp_dir.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/node_path.hpp"

namespace qorvex {
namespace {

using namespace std::chrono_literals;

// Sweeps whose points the simulated waveform generator applies, each announced
// by trigger bit 10 in the demodulator samples.
class GeneralSweepAwgTest : public test::ResonatorSweepTest {
protected:
  // Values written to a node of the sweep unit, as text, in arrival order.
  std::vector<std::string> written(const std::string& leaf) {
    std::vector<std::string> values;
    for (const auto& e : server->journal().entries()) {
      if (boost::algorithm::iequals(e.path, "/dev2345/raw/awgs/0/sweeps/0/" + leaf)) values.push_back(e.value);
    }
    return values;
  }
};

TEST_F(GeneralSweepAwgTest, GeneratorAppliesEachPointOfAnOscillatorSweep) {
  sweeper->setInt("awgcontrol", 1);
  sweeper->setInt("loopcount", 2);
  server->journal().clear();
  sweeper->execute();
  ASSERT_TRUE(waitFinished(60s));

  // Set up once per loop: stopped, one value per trigger, pointed at the oscillator, started.
  EXPECT_EQ(written("enable"), (std::vector<std::string>{"0", "1", "0", "1"}));
  EXPECT_EQ(written("mode"), (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(written("count"), (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(written("duration").size(), 2u);
  EXPECT_EQ(written("node"), (std::vector<std::string>{"/dev2345/oscs/0/freq", "/dev2345/oscs/0/freq"}));
  EXPECT_EQ(written("value").size(), 42u);

  CoreNodeTree tree;
  sweeper->read(tree);
  auto& node = static_cast<qxData<CoreSweeperWave>&>(*tree.at("/dev2345/demods/0/sample"));
  const CoreSweeperWave wave = node.lastDataChunk().data.back();
  const auto& grid = wave.doubleColumns().at("grid");
  const auto& r = wave.doubleColumns().at("r");
  const auto& frequency = wave.doubleColumns().at("frequency");
  ASSERT_EQ(grid.size(), 21u);
  std::size_t peak = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    // Only samples after the point's trigger are averaged: they show its frequency.
    EXPECT_NEAR(frequency[i], grid[i], 1e-3) << i;
    if (r[i] > r[peak]) peak = i;
  }
  EXPECT_NEAR(grid[peak], 100e3, 1e3);
  EXPECT_GE(sweeper->getDouble("remainingtime"), 0.0);
}

TEST_F(GeneralSweepAwgTest, TriggerGridNodeLetsTheGeneratorProgramStep) {
  sweeper->setString("gridnode", "awgs/0/sweep/awgtrigs/1");
  EXPECT_EQ(sweeper->getInt("awgcontrol"), 1);
  sweeper->setInt("samplecount", 50);
  server->journal().clear();
  sweeper->execute();
  ASSERT_TRUE(server->journal().waitFor(
      [](const std::vector<simserver::JournalEntry>& entries) {
        return std::count_if(entries.begin(), entries.end(), [](const simserver::JournalEntry& e) {
                 return boost::algorithm::iequals(e.path, "/dev2345/raw/awgs/0/sweeps/0/enable") && e.value == "1";
               }) == 1;
      },
      10s));
  EXPECT_EQ(written("mode"), std::vector<std::string>{"0"});
  EXPECT_EQ(written("count"), std::vector<std::string>{"50"});
  EXPECT_TRUE(written("node").empty());
  // Without the program's triggers no point completes, and nothing is written per point.
  std::this_thread::yield();
  EXPECT_TRUE(written("value").empty());
  EXPECT_FALSE(sweeper->finished());
  sweeper->finish();
}

TEST_F(GeneralSweepAwgTest, ProgramStepsAreAssignedInOrderAndMissedTriggersSkipTheirPoint) {
  sweeper->setString("gridnode", "awgs/0/sweep/awgtrigs/1");
  sweeper->setInt("samplecount", 10);
  sweeper->setDouble("start", 1);
  sweeper->setDouble("stop", 10);
  // The program announces each step for three samples; the trigger of step 4 is lost.
  server->withModel([](simserver::ServerModel& m) { m.instrumentFor("/dev2345")->dropAwgProgramTrigger(4); });
  sweeper->execute();
  ASSERT_TRUE(waitFinished(60s));
  CoreNodeTree tree;
  sweeper->read(tree);
  auto& node = static_cast<qxData<CoreSweeperWave>&>(*tree.at("/dev2345/demods/0/sample"));
  const CoreSweeperWave wave = node.lastDataChunk().data.back();
  const auto& grid = wave.doubleColumns().at("grid");
  const auto& r = wave.doubleColumns().at("r");
  ASSERT_EQ(grid.size(), 10u);
  for (std::size_t i = 0; i < grid.size(); ++i) {
    // The lost step leaves its point without a result; every other point has one.
    if (i == 4) {
      EXPECT_TRUE(std::isnan(grid[i]));
      EXPECT_TRUE(std::isnan(r[i]));
    } else {
      EXPECT_DOUBLE_EQ(grid[i], 1.0 + static_cast<double>(i)) << i;
      EXPECT_FALSE(std::isnan(r[i])) << i;
    }
  }
}

struct AwgStreamCase {
  const char* name;
  const char* deviceType;
  const char* device;
  const char* path;    // the only subscribed stream: its trigger bits time the points
  const char* enable;  // relative node that starts the stream
  const char* frequencyColumn;  // a column that shows each point's frequency, or null
};
void PrintTo(const AwgStreamCase& c, std::ostream* os) { test::printFields(c, os); }

// Counter and impedance samples carry the generator's trigger as well: a sweep
// that subscribes only such a stream is timed by it.
class GeneralSweepAwgStreams : public ::testing::TestWithParam<AwgStreamCase>, protected test::SimSweeperRig {
protected:
  void SetUp() override {
    const AwgStreamCase& c = GetParam();
    server = test::startSimServer(20, {simserver::makeDevice(c.deviceType, c.device)});
    device = test::connectSession(*server);
    device->setInt(NodePath("/" + std::string(c.device) + "/" + c.enable), 1);
    startSweeper();
    sweeper->setString("device", c.device);
    sweeper->setDouble("start", 90e3);
    sweeper->setDouble("stop", 110e3);
    sweeper->setInt("samplecount", 11);
    sweeper->setDouble("averaging/tc", 0);
    sweeper->setDouble("averaging/time", 0);
    sweeper->setInt("averaging/sample", 3);
    sweeper->setInt("awgcontrol", 1);
    sweeper->subscribe(c.path);
  }
};

TEST_P(GeneralSweepAwgStreams, TriggersInTheStreamCompleteEveryPoint) {
  const AwgStreamCase& c = GetParam();
  server->journal().clear();
  sweeper->execute();
  ASSERT_TRUE(waitFinished(60s));
  std::size_t values = 0;
  for (const auto& e : server->journal().entries()) {
    if (boost::algorithm::iequals(e.path, "/" + std::string(c.device) + "/raw/awgs/0/sweeps/0/value")) ++values;
  }
  EXPECT_EQ(values, 11u);

  CoreNodeTree tree;
  sweeper->read(tree);
  auto& node = static_cast<qxData<CoreSweeperWave>&>(*tree.at(c.path));
  const CoreSweeperWave wave = node.lastDataChunk().data.back();
  const auto& grid = wave.doubleColumns().at("grid");
  ASSERT_EQ(grid.size(), 11u);
  for (std::size_t i = 0; i < grid.size(); ++i) {
    EXPECT_NEAR(grid[i], 90e3 + 2e3 * static_cast<double>(i), 1e-6) << i;
    EXPECT_GE(wave.integerColumns().at("count")[i], 3) << i;
    // Only samples after the point's trigger are averaged: they show its frequency.
    if (c.frequencyColumn) {
      EXPECT_NEAR(wave.doubleColumns().at(c.frequencyColumn)[i], grid[i], 1e-3) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, GeneralSweepAwgStreams,
    ::testing::Values(AwgStreamCase{"Impedance", "PellIA", "dev3100", "/dev3100/imps/0/sample", "imps/0/enable", "frequency"},
                      AwgStreamCase{"Counter", "VarnLI", "dev2345", "/dev2345/cnts/0/sample", "cnts/0/enable", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex
