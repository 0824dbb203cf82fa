#include "modules/sweeper/sweeper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"
#include "simserver/instrument.hpp"
#include "simserver/sim_server.hpp"
#include "resonator_sweep_fixture.hpp"
#include "support/param_names.hpp"
#include "support/temp_dir.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/node_path.hpp"

namespace qorvex {
namespace {

using namespace std::chrono_literals;

class GeneralSweepTest : public test::ResonatorSweepTest {};

class GeneralSweepBandwidth : public GeneralSweepTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(GeneralSweepBandwidth, FindsTheResonanceInFastMode) {
  sweeper->setInt("bandwidthcontrol", GetParam());
  sweeper->execute();
  ASSERT_TRUE(waitFinished(60s));
  EXPECT_DOUBLE_EQ(sweeper->progress(), 1.0);
  CoreNodeTree tree;
  sweeper->read(tree);
  const CoreSweeperWave wave = lastWave(tree);
  const auto& grid = wave.doubleColumns().at("grid");
  const auto& r = wave.doubleColumns().at("r");
  ASSERT_EQ(grid.size(), 21u);
  std::size_t peak = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    ASSERT_FALSE(std::isnan(r[i])) << i;
    if (r[i] > r[peak]) peak = i;
  }
  EXPECT_NEAR(grid[peak], 100e3, 1e3);
  // Quality factor from the half-power points, interpolated linearly.
  const double half = r[peak] / std::sqrt(2.0);
  auto crossing = [&](std::size_t from, int step) {
    std::size_t i = from;
    while (r[i] > half) i = static_cast<std::size_t>(static_cast<long>(i) + step);
    const std::size_t j = static_cast<std::size_t>(static_cast<long>(i) - step);
    return grid[i] + (half - r[i]) * (grid[j] - grid[i]) / (r[j] - r[i]);
  };
  const double q = grid[peak] / (crossing(peak, 1) - crossing(peak, -1));
  EXPECT_NEAR(q, 50.0, 5.0);
  EXPECT_GE(sweeper->getDouble("remainingtime"), 0.0);
  const double expected = 0.5 / std::sqrt(2.0) * std::abs(simserver::Instrument::resonator(grid[0]));
  EXPECT_NEAR(r[0], expected, 0.02 * expected);
  EXPECT_NEAR(wave.doubleColumns().at("frequency")[3], grid[3], 1e-3);
}

// Manual (the device's own filters), fixed and automatic bandwidth.
INSTANTIATE_TEST_SUITE_P(Modes, GeneralSweepBandwidth, ::testing::Values(0, 1, 2), test::CaseName{"BandwidthControl"});

TEST_F(GeneralSweepTest, SynchronousSetModeSweepsAnyNode) {
  sweeper->setString("gridnode", "sigouts/0/amplitude");
  sweeper->setDouble("start", 0.1);
  sweeper->setDouble("stop", 0.5);
  sweeper->setInt("samplecount", 5);
  sweeper->setDouble("settling/time", 0.05);
  device->setDouble(NodePath("/dev2345/oscs/0/freq"), 100e3);
  sweeper->execute();
  ASSERT_TRUE(waitFinished(60s));
  CoreNodeTree tree;
  sweeper->read(tree);
  const CoreSweeperWave wave = lastWave(tree);
  const auto& grid = wave.doubleColumns().at("grid");
  const auto& r = wave.doubleColumns().at("r");
  for (std::size_t i = 0; i < grid.size(); ++i) {
    // At resonance the response is 1: r follows the drive amplitude.
    EXPECT_NEAR(r[i], grid[i] / std::sqrt(2.0), 0.02 * grid[i]) << i;
  }
}

struct ScanCase {
  std::int64_t scan;
  std::size_t points;
};
void PrintTo(const ScanCase& c, std::ostream* os) { test::printFields(c, os); }

class GeneralSweepScans : public GeneralSweepTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(GeneralSweepScans, EveryPointLandsAtItsGridPosition) {
  sweeper->setInt("scan", GetParam().scan);
  sweeper->setInt("samplecount", 9);
  sweeper->setInt("loopcount", 2);
  sweeper->execute();
  ASSERT_TRUE(waitFinished(60s));
  CoreNodeTree tree;
  sweeper->read(tree);
  auto& node = static_cast<qxData<CoreSweeperWave>&>(*tree.at("/dev2345/demods/0/sample"));
  ASSERT_GE(node.chunkCount(), 2u);
  for (const auto& chunk : node.chunks) {
    if (chunk->data.empty()) continue;
    EXPECT_EQ(chunk->header->flags & 1u, 1u);
    const CoreSweeperWave& wave = chunk->data.back();
    const auto& grid = wave.doubleColumns().at("grid");
    const auto& frequency = wave.doubleColumns().at("frequency");
    ASSERT_EQ(grid.size(), GetParam().points);
    for (std::size_t i = 0; i < grid.size(); ++i) {
      ASSERT_FALSE(std::isnan(grid[i])) << i;
      EXPECT_NEAR(frequency[i], grid[i], 1e-3) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scans, GeneralSweepScans,
                         ::testing::Values(ScanCase{1, 9}, ScanCase{2, 18}, ScanCase{3, 9}), test::CaseName());

TEST_F(GeneralSweepTest, LoopsGiveOneFinishedChunkPerPass) {
  sweeper->setInt("samplecount", 5);
  sweeper->setInt("loopcount", 3);
  sweeper->execute();
  ASSERT_TRUE(waitFinished(60s));
  CoreNodeTree tree;
  sweeper->read(tree);
  auto& node = static_cast<qxData<CoreSweeperWave>&>(*tree.at("/dev2345/demods/0/sample"));
  ASSERT_EQ(node.chunkCount(), 3u);
  for (const auto& chunk : node.chunks) {
    EXPECT_EQ(chunk->header->flags & 1u, 1u);
    ASSERT_EQ(chunk->data.size(), 1u);
  }
}

TEST_F(GeneralSweepTest, EndlessSweepsRunUntilFinished) {
  sweeper->setInt("samplecount", 3);
  sweeper->setInt("endless", 1);
  sweeper->execute();
  // Each read hands over the passes finished since the last one.
  std::size_t finishedPasses = 0;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (finishedPasses < 3 && std::chrono::steady_clock::now() < deadline) {
    CoreNodeTree part;
    sweeper->read(part);
    const auto found = part.find("/dev2345/demods/0/sample");
    if (found == part.end()) continue;
    for (const auto& chunk : static_cast<qxData<CoreSweeperWave>&>(*found->second).chunks) {
      if (chunk->header->flags & 1u) ++finishedPasses;
    }
  }
  EXPECT_GE(finishedPasses, 3u);
  EXPECT_FALSE(sweeper->finished());
  sweeper->finish();
  EXPECT_TRUE(sweeper->finished());
}

TEST_F(GeneralSweepTest, ReadDuringTheSweepKeepsFillingTheCurrentPass) {
  sweeper->setInt("samplecount", 40);
  sweeper->execute();
  CoreNodeTree during;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (during.empty() && std::chrono::steady_clock::now() < deadline) {
    sweeper->read(during);
    std::erase_if(during, [](const auto& entry) { return entry.first != "/dev2345/demods/0/sample"; });
  }
  ASSERT_FALSE(during.empty());
  ASSERT_TRUE(waitFinished(60s));
  CoreNodeTree after;
  sweeper->read(after);
  // Keep the wave: its columns live only as long as it does.
  const CoreSweeperWave wave = lastWave(after);
  const auto& grid = wave.doubleColumns().at("grid");
  EXPECT_TRUE(std::none_of(grid.begin(), grid.end(), [](double g) { return std::isnan(g); }));
}

TEST_F(GeneralSweepTest, ASaveAfterTheResultsWereReadOutSaysThereIsNothingToSave) {
  sweeper->setInt("samplecount", 5);
  sweeper->execute();
  ASSERT_TRUE(waitFinished(60s));
  CoreNodeTree tree;
  sweeper->read(tree);  // hands the finished results over
  ASSERT_EQ(tree.count("/dev2345/demods/0/sample"), 1u);
  sweeper->save("handedover");
  ASSERT_TRUE(test::waitUntil([this] { return sweeper->getInt("save/save") == 0; }, 30s));
  EXPECT_FALSE(carrier.pop());  // the sweeper's own failure, not the session's
  const std::exception_ptr failure = sweeper->takeSaveFailure();
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "No results to save. The results were already read by read(); set save/saveonread to 1 "
                           "to save them as they are read.");
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.str()) / "handedover_000"));
}

// The sweeper's server goes away mid-sweep: the sweep ends with the failure
// instead of standing still, execute reports it again, and the module stops.
TEST_F(GeneralSweepTest, AServerLostMidSweepEndsTheSweepWithItsFailure) {
  sweeper->setInt("samplecount", 100);
  sweeper->execute();
  ASSERT_TRUE(test::waitUntil([this] { return sweeper->progress() > 0.0; }, 30s));
  server->stop();
  std::exception_ptr failure;
  ASSERT_TRUE(test::waitUntil([&] { return (failure = carrier.pop()) != nullptr; }, 30s));
  std::string message;
  try {
    std::rethrow_exception(failure);
  } catch (const QXException& e) {
    message = e.what();
  }
  ASSERT_FALSE(message.empty());
  EXPECT_TRUE(sweeper->finished());
  try {
    sweeper->execute();
    ADD_FAILURE() << "execute after the failure returned";
  } catch (const QXException& e) {
    EXPECT_EQ(e.what(), message);
  }
  EXPECT_TRUE(sweeper->finished());
  // The points measured before the failure can still be read.
  CoreNodeTree tree;
  sweeper->read(tree);
  EXPECT_EQ(tree.count("/dev2345/demods/0/sample"), 1u);
  sweeper->stop();
  sweeper->join();
  EXPECT_FALSE(sweeper->isRunning());
}

}  // namespace
}  // namespace qorvex
