#include "modules/sweeper/brisk_sweeper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "modules/sweeper/sweeper.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"
#include "resonator_sweep_fixture.hpp"
#include "simserver/sim_server.hpp"
#include "support/param_names.hpp"
#include "support/temp_dir.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/node_path.hpp"

namespace qorvex {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

const std::string kSample = "/dev4567/demods/0/sample";

using Chunk = qxData<CoreSweeperWave>::Chunk;

// Resonance frequency and quality factor of the r column, points of equal
// grid value averaged (a bidirectional scan measures each twice), the
// half-power points interpolated linearly.
std::pair<double, double> resonance(const CoreSweeperWave& wave) {
  std::map<double, std::pair<double, int>> sums;
  const auto& grid = wave.doubleColumns().at("grid");
  const auto& r = wave.doubleColumns().at("r");
  for (std::size_t i = 0; i < grid.size(); ++i) {
    EXPECT_FALSE(std::isnan(r[i])) << "point " << i;
    sums[grid[i]].first += r[i];
    ++sums[grid[i]].second;
  }
  std::vector<double> f, a;
  for (const auto& [g, s] : sums) {
    f.push_back(g);
    a.push_back(s.first / s.second);
  }
  const std::size_t peak = static_cast<std::size_t>(std::max_element(a.begin(), a.end()) - a.begin());
  const double half = a[peak] / std::sqrt(2.0);
  auto crossing = [&](int step) {
    std::size_t i = peak;
    while (a[i] > half) {
      if ((step < 0 && i == 0) || (step > 0 && i + 1 == a.size())) return f[i];
      i = static_cast<std::size_t>(static_cast<long>(i) + step);
    }
    const std::size_t j = static_cast<std::size_t>(static_cast<long>(i) - step);
    return f[i] + (half - a[i]) * (f[j] - f[i]) / (a[j] - a[i]);
  };
  return {f[peak], f[peak] / (crossing(1) - crossing(-1))};
}

// A simulated Brisk lock-in with its resonator (100 kHz, Q 50) whose clock
// runs 20 times faster than the wall clock, its input on the baseband path,
// and two sessions: one for the module, one for direct node access.
class BriskServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    simserver::DeviceSpec spec = simserver::makeDevice(type, "dev4567");
    spec.resonance = resonanceHz;
    spec.quality = quality;
    server = test::startSimServer(speed, {spec});
    device = test::connectSession(*server);
    if (type == "BriskLI") device->setInt(NodePath("/dev4567/sigins/0/rfpath"), 0);
    device->setDouble(NodePath("/dev4567/demods/0/rate"), 2000);
    session = test::connectSession(*server);
  }
  void TearDown() override {
    session->disconnect();
    device->disconnect();
  }

  std::string type = "BriskLI";
  double speed = 20;  // device seconds per wall-clock second; 0: moved by the test
  double resonanceHz = 100e3;
  double quality = 50;
  test::TempDir dir;
  threading::ExceptionCarrier carrier{64};
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<ClientSession> device;
  std::unique_ptr<ClientSession> session;
};

// A frequency sweep of the resonator through the sweeper facade.
class BriskSweepTest : public BriskServerTest {
protected:
  void SetUp() override {
    BriskServerTest::SetUp();
    sweeper = Sweeper::makeShared(carrier, *session, dir.str(), "");
    sweeper->start();
    test::configureResonatorSweep(*sweeper, "dev4567");
  }
  void TearDown() override {
    sweeper->join();
    sweeper.reset();
    BriskServerTest::TearDown();
  }

  bool waitFinished(std::chrono::seconds limit = 60s) {
    return waitUntil([this] { return sweeper->finished(); }, limit);
  }

  static qxData<CoreSweeperWave>& node(const CoreNodeTree& tree) {
    return static_cast<qxData<CoreSweeperWave>&>(*tree.at(kSample));
  }
  static std::vector<const Chunk*> chunks(const CoreNodeTree& tree) {
    std::vector<const Chunk*> out;
    for (const auto& c : node(tree).chunks) out.push_back(c.get());
    return out;
  }
  // The number of points of the wave measured so far.
  static std::size_t measured(const CoreSweeperWave& wave) {
    const auto& count = wave.integerColumns().at("count");
    return static_cast<std::size_t>(std::count_if(count.begin(), count.end(), [](auto c) { return c > 0; }));
  }

  std::shared_ptr<Sweeper> sweeper;
};

struct ResonanceCase {
  std::int64_t bandwidthControl;
  std::int64_t scan;
};

void PrintTo(const ResonanceCase& c, std::ostream* os) {
  *os << "bandwidthcontrol " << c.bandwidthControl << ", scan " << c.scan;
}

class BriskSweepResonance : public BriskSweepTest, public ::testing::WithParamInterface<ResonanceCase> {};

TEST_P(BriskSweepResonance, FindsTheResonance) {
  sweeper->setInt("bandwidthcontrol", GetParam().bandwidthControl);
  sweeper->setInt("scan", GetParam().scan);
  sweeper->execute();
  ASSERT_TRUE(waitFinished());
  EXPECT_DOUBLE_EQ(sweeper->progress(), 1.0);
  CoreNodeTree tree;
  sweeper->read(tree);
  ASSERT_EQ(chunks(tree).size(), 1u);
  const Chunk& chunk = *chunks(tree).front();
  EXPECT_TRUE(chunk.header->isFinished());
  ASSERT_EQ(chunk.data.size(), 1u);
  const CoreSweeperWave& wave = chunk.data.front();
  const auto& grid = wave.doubleColumns().at("grid");
  ASSERT_EQ(grid.size(), GetParam().scan == 2 ? 41u : 21u);
  EXPECT_EQ(measured(wave), grid.size());
  // Binary scans write each point at its sorted place.
  if (GetParam().scan == 0 || GetParam().scan == 1) {
    EXPECT_TRUE(std::is_sorted(grid.begin(), grid.end()));
  }
  if (GetParam().scan == 3) {
    EXPECT_TRUE(std::is_sorted(grid.rbegin(), grid.rend()));
  }
  const auto [f0, q] = resonance(wave);
  EXPECT_NEAR(f0, 100e3, 1e3);
  EXPECT_NEAR(q, 50.0, 5.0);
  const double expected = 0.5 / std::sqrt(2.0) * std::abs(simserver::Instrument::resonator(grid[0]));
  EXPECT_NEAR(wave.doubleColumns().at("r")[0], expected, 0.05 * expected);
}

// Manual, fixed and automatic bandwidth; sequential, binary, bidirectional and reverse scans.
INSTANTIATE_TEST_SUITE_P(Modes, BriskSweepResonance,
                         ::testing::Values(ResonanceCase{0, 0}, ResonanceCase{1, 0}, ResonanceCase{2, 0},
                                           ResonanceCase{1, 1}, ResonanceCase{2, 1}, ResonanceCase{1, 2},
                                           ResonanceCase{0, 2}, ResonanceCase{2, 3}), test::CaseName());

TEST_F(BriskSweepTest, LoopsCloseOneChunkPerPass) {
  sweeper->setInt("loopcount", 3);
  sweeper->execute();
  ASSERT_TRUE(waitFinished());
  EXPECT_DOUBLE_EQ(sweeper->progress(), 1.0);
  CoreNodeTree tree;
  sweeper->read(tree);
  const auto passes = chunks(tree);
  ASSERT_EQ(passes.size(), 3u);
  for (const Chunk* c : passes) {
    EXPECT_TRUE(c->header->isFinished());
    ASSERT_EQ(c->data.size(), 1u);
    EXPECT_EQ(measured(c->data.front()), 21u);
  }
  // Each pass has a chunk name of its own.
  EXPECT_NE(passes[0]->header->name, passes[1]->header->name);
}

TEST_F(BriskSweepTest, EndlessSweepsRunUntilFinished) {
  sweeper->setInt("endless", 1);
  sweeper->execute();
  std::size_t finishedPasses = 0;
  ASSERT_TRUE(waitUntil(
      [&] {
        CoreNodeTree tree;
        sweeper->read(tree);
        if (tree.count(kSample) == 0) return false;
        // Finished chunks move to the reader; the pass in progress is copied.
        for (const Chunk* c : chunks(tree)) finishedPasses += c->header->isFinished() ? 1 : 0;
        return finishedPasses >= 2;
      },
      60s));
  EXPECT_FALSE(sweeper->finished());
  sweeper->finish();
  EXPECT_TRUE(sweeper->finished());
}

// The device clock moves only when the test moves it. Each point is stepped
// by the client and takes device time after its settings, so a pass gets no
// further than the clock let it, however long this thread is paused.
class BriskSweepClockByHandTest : public BriskSweepTest {
protected:
  BriskSweepClockByHandTest() { speed = 0; }
  // Moves the clock on a little at a time until `condition` holds (bounded).
  bool runClockUntil(const std::function<bool()>& condition) {
    return waitUntil(
        [&] {
          if (condition()) return true;
          server->advance(0.05);
          return false;
        },
        60s);
  }
};

TEST_F(BriskSweepClockByHandTest, AParameterChangeMidPassRestartsThePass) {
  sweeper->execute();
  ASSERT_TRUE(runClockUntil([&] { return sweeper->progress() >= 0.2; }));
  ASSERT_LT(sweeper->progress(), 0.6);
  sweeper->setDouble("start", 95e3);
  server->setSpeed(20);
  ASSERT_TRUE(waitFinished());
  CoreNodeTree tree;
  sweeper->read(tree);
  // The partial pass is dropped; one complete pass over the new grid remains.
  const auto passes = chunks(tree);
  ASSERT_EQ(passes.size(), 1u);
  ASSERT_EQ(passes[0]->data.size(), 1u);
  const CoreSweeperWave& wave = passes[0]->data.front();
  EXPECT_EQ(wave.doubleColumns().at("grid").front(), 95e3);
  EXPECT_EQ(measured(wave), 21u);
}

TEST_F(BriskSweepClockByHandTest, AReadDuringThePassHandsOverThePointsSoFar) {
  sweeper->execute();
  ASSERT_TRUE(runClockUntil([&] { return sweeper->progress() >= 0.3; }));
  CoreNodeTree during;
  sweeper->read(during);
  ASSERT_EQ(chunks(during).size(), 1u);
  const Chunk& partial = *chunks(during).front();
  EXPECT_FALSE(partial.header->isFinished());
  ASSERT_EQ(partial.data.size(), 1u);
  const std::size_t soFar = measured(partial.data.front());
  EXPECT_GE(soFar, 6u);
  EXPECT_LT(soFar, 21u);
  server->setSpeed(20);
  ASSERT_TRUE(waitFinished());
  CoreNodeTree after;
  sweeper->read(after);
  // The pass went on in a copy of its chunk: the second read holds it whole.
  ASSERT_EQ(chunks(after).size(), 1u);
  const Chunk& whole = *chunks(after).front();
  EXPECT_TRUE(whole.header->isFinished());
  EXPECT_EQ(whole.header->name, partial.header->name);
  EXPECT_EQ(measured(whole.data.front()), 21u);
  const auto& r0 = partial.data.front().doubleColumns().at("r");
  const auto& r1 = whole.data.front().doubleColumns().at("r");
  for (std::size_t i = 0; i < soFar; ++i) EXPECT_EQ(r0[i], r1[i]) << i;
}

TEST_F(BriskSweepTest, HistoryLengthLimitsTheChunksARead) {
  sweeper->setInt("loopcount", 3);
  sweeper->setInt("historylength", 0);
  sweeper->execute();
  ASSERT_TRUE(waitFinished());
  CoreNodeTree tree;
  sweeper->read(tree);
  // A history length of 0 still hands over the newest pass.
  ASSERT_EQ(chunks(tree).size(), 1u);
  EXPECT_EQ(measured(chunks(tree).front()->data.front()), 21u);
}

TEST_F(BriskSweepTest, ClearHistoryEmptiesTheResults) {
  sweeper->setInt("loopcount", 2);
  sweeper->execute();
  ASSERT_TRUE(waitFinished());
  sweeper->setInt("clearhistory", 1);
  CoreNodeTree tree;
  sweeper->read(tree);
  // The result node stays, emptied of every pass.
  ASSERT_EQ(tree.count(kSample), 1u);
  EXPECT_EQ(node(tree).chunkCount(), 0u);
  EXPECT_EQ(sweeper->getInt("clearhistory"), 0);
}

class DunelSweepTest : public BriskSweepTest {
protected:
  DunelSweepTest() { type = "DunelLI"; }
};

TEST_F(DunelSweepTest, FindsTheResonance) {
  sweeper->execute();
  ASSERT_TRUE(waitFinished());
  CoreNodeTree tree;
  sweeper->read(tree);
  const auto [f0, q] = resonance(chunks(tree).front()->data.front());
  EXPECT_NEAR(f0, 100e3, 1e3);
  EXPECT_NEAR(q, 50.0, 5.0);
}

// An RF resonance swept over the multiband grid: the grid switches the input
// and output to the RF path, sets each band's synthesizer centre and sweeps
// the oscillator over the offsets from it.
struct MultibandCase {
  const char* name;
  double resonanceHz;
  double start, stop;  // 41 points
  double centreFirst, centreMiddle, centreLast;
  double offsetAbove, offsetAtMost;  // every point's offset from its centre
};
void PrintTo(const MultibandCase& c, std::ostream* os) { test::printFields(c, os); }

class BriskMultibandSweepTest : public BriskSweepTest, public ::testing::WithParamInterface<MultibandCase> {
protected:
  BriskMultibandSweepTest() {
    resonanceHz = GetParam().resonanceHz;
    quality = 100;
  }
};

TEST_P(BriskMultibandSweepTest, FindsAnRfResonanceAcrossBands) {
  const MultibandCase& c = GetParam();
  sweeper->setString("gridnode", "/dev4567/multiband/sigins0/oscs0");
  sweeper->setDouble("start", c.start);
  sweeper->setDouble("stop", c.stop);
  sweeper->setInt("samplecount", 41);
  sweeper->execute();
  ASSERT_TRUE(waitFinished());
  CoreNodeTree tree;
  sweeper->read(tree);
  const CoreSweeperWave& wave = chunks(tree).front()->data.front();
  const auto& grid = wave.doubleColumns().at("grid");
  const auto& centre = wave.doubleColumns().at("centerfrequency");
  ASSERT_EQ(grid.size(), 41u);
  for (std::size_t i = 0; i < grid.size(); ++i) {
    EXPECT_GT(grid[i] - centre[i], c.offsetAbove) << i;
    EXPECT_LE(grid[i] - centre[i], c.offsetAtMost) << i;
  }
  EXPECT_EQ(centre.front(), c.centreFirst);
  EXPECT_EQ(centre[20], c.centreMiddle);
  EXPECT_EQ(centre.back(), c.centreLast);
  const auto [f0, q] = resonance(wave);
  EXPECT_NEAR(f0, c.resonanceHz, 5e6);
  EXPECT_NEAR(q, 100.0, 15.0);
  EXPECT_EQ(device->getInt(NodePath("/dev4567/sigins/0/rfpath")), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Bands, BriskMultibandSweepTest,
    ::testing::Values(
        // Above 2.2 GHz each band's centre lies 100 to 200 MHz below its
        // points; 3 GHz is a band boundary, the grid spans three bands.
        MultibandCase{"CentresBelowThePoints", 3e9, 2.9e9, 3.1e9, 2.7e9, 2.8e9, 2.9e9, 1e8, 2e8},
        // Below 2.2 GHz the centre lies 10 to 110 MHz above: negative offsets.
        MultibandCase{"CentresAboveThePoints", 1.5e9, 1.45e9, 1.55e9, 1.5e9, 1.6e9, 1.6e9, -1.1e8, -1e7}),
    [](const auto& info) { return std::string(info.param.name); });

// The module itself, for what the facade does not show.
class BriskSweeperModuleTest : public BriskServerTest {
protected:
  void SetUp() override {
    BriskServerTest::SetUp();
    module = BriskSweeper::makeShared("sweep", carrier, *session, dir.str(), "");
    module->start();
  }
  void TearDown() override {
    module->join();
    module.reset();
    BriskServerTest::TearDown();
  }

  std::shared_ptr<BriskSweeper> module;
};

TEST_F(BriskSweeperModuleTest, AReadNotServedInTimeFailsAndTheNextOneWorks) {
  // Nothing subscribed: every poll of the pass waits its full 500 ms.
  module->setString("device", "dev4567");
  module->execute();
  module->setReadWaitLimit(0ns);
  CoreNodeTree tree;
  try {
    module->read(tree);
    FAIL() << "the read did not time out";
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Timeout while reading the sweep results.");
  }
  module->setReadWaitLimit(5s);
  EXPECT_NO_THROW(module->read(tree));
  EXPECT_TRUE(module->isRunning());
}

TEST_F(BriskSweeperModuleTest, AStopWakesAWaitingReader) {
  // Nothing subscribed: every poll of the pass waits its full 500 ms.
  module->setString("device", "dev4567");
  module->execute();
  std::promise<void> reading;
  std::future<void> read = std::async(std::launch::async, [&] {
    CoreNodeTree tree;
    reading.set_value();
    module->read(tree);
  });
  reading.get_future().wait();
  const auto stopped = std::chrono::steady_clock::now();
  module->stop();
  // Well before the 8 s a reader would otherwise wait for the thread.
  ASSERT_EQ(read.wait_for(4s), std::future_status::ready);
  EXPECT_NO_THROW(read.get());
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 4s);
}

TEST_F(BriskSweeperModuleTest, WithoutADeviceAReadHandsOverNoResults) {
  module->execute();
  CoreNodeTree tree;
  tree[kSample] = nullptr;
  module->read(tree);
  EXPECT_EQ(tree.count(kSample), 0u);
  EXPECT_FALSE(module->finished());
}

TEST_F(BriskSweeperModuleTest, AnUnsupportedSubscriptionEndsTheModuleThreadWithItsError) {
  module->subscribe("/dev4567/oscs/0/freq");
  EXPECT_EQ(module->getString("device"), "dev4567");
  module->execute();
  ASSERT_TRUE(waitUntil([&] { return !module->isRunning(); }, 10s));
  const std::exception_ptr error = carrier.pop();
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "The BRISKLI sweeper only supports demodulator data.");
  }
}

TEST_F(BriskSweeperModuleTest, AReadAfterTheThreadEndedLeavesTheTreeAsItWas) {
  module->stop();
  module->join();
  CoreNodeTree tree;
  tree[kSample] = nullptr;
  module->read(tree);
  EXPECT_EQ(tree.count(kSample), 1u);
}

}  // namespace
}  // namespace qorvex
