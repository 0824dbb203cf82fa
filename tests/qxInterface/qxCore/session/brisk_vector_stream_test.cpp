// Demodulator vectors of a simulated Brisk lock-in as the client session
// receives them: assembled, their extra header decoded and dt turned into
// device ticks, one vector continuing where the last one ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/short_wait_session.hpp"
#include "qxInterface/qxCore/waves/brisk_vector_data.hpp"
#include "simserver/instrument.hpp"
#include "simserver/sim_server.hpp"
#include "support/param_names.hpp"
#include "utils/node_path.hpp"

namespace qorvex {
namespace {

using namespace std::chrono_literals;
namespace sim = qorvex::simserver;

constexpr const char* kDevice = "/dev4567/";
constexpr const char* kPath = "/dev4567/demods/0/sample";
constexpr double kClockbase = 6e9;

struct StreamCase {
  const char* name;
  double resonance;
  double quality;
  std::int64_t rfpath;
  double centre;
  double oscillator;
  double expectedCentre;  // the centre frequency in force
};
void PrintTo(const StreamCase& c, std::ostream* os) { test::printFields(c, os); }

class BriskVectorStreamTest : public ::testing::TestWithParam<StreamCase> {
protected:
  void start(const StreamCase& c) {
    sim::ServerOptions options;
    options.speed = 0;
    sim::DeviceSpec device = sim::makeDevice("BriskLI", "dev4567");
    device.resonance = c.resonance;
    device.quality = c.quality;
    options.model.devices = {device};
    server = std::make_unique<sim::SimServer>(options);
    server->start();
    session = test::connectShortWaitSession(*server, 6);
  }
  void setDouble(const std::string& sub, double v) { session->setDouble(NodePath(kDevice + sub), v); }
  void setInt(const std::string& sub, std::int64_t v) { session->setInt(NodePath(kDevice + sub), v); }

  // Advances the device in steps and polls after each, until `samples` samples arrived.
  std::vector<BriskDemodulatorVectorData> receive(std::size_t samples) {
    std::vector<BriskDemodulatorVectorData> vectors;
    std::size_t have = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (have < samples && std::chrono::steady_clock::now() < deadline) {
      server->advance(0.004);
      const CoreNodeTree tree = session->poll(0.02, 10, 0);
      const auto it = tree.find(kPath);
      if (it == tree.end()) continue;
      const auto* node = dynamic_cast<const qxData<BriskDemodulatorVectorData>*>(it->second.get());
      EXPECT_NE(node, nullptr) << "demodulator data of another kind";
      if (node == nullptr) break;
      for (const auto& chunk : node->chunks) {
        for (const BriskDemodulatorVectorData& v : chunk->data) {
          have += v.samplePairs().size();
          vectors.push_back(v);
        }
      }
    }
    return vectors;
  }

  std::unique_ptr<sim::SimServer> server;
  std::unique_ptr<ClientSession> session;
};

TEST_P(BriskVectorStreamTest, VectorsCarryTheResonatorResponseAtTheFrequencyInForce) {
  const StreamCase& c = GetParam();
  start(c);
  // 1.6 MSa/s / 80: every sample 80 * 3750 ticks after the one before.
  setDouble("demods/0/rate", 20e3);
  setDouble("demods/0/timeconstant", 1e-4);
  setInt("demods/0/oscselect", 1);
  setInt("sigins/0/rfpath", c.rfpath);
  setDouble("synthesizers/0/centerfreq", c.centre);
  setDouble("oscs/1/freq", c.oscillator);
  session->subscribe(NodePath(kPath));

  const std::vector<BriskDemodulatorVectorData> vectors = receive(500);
  ASSERT_GE(vectors.size(), 3u);
  const std::uint64_t spacing = static_cast<std::uint64_t>(kClockbase / 20e3);
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const BriskDemodulatorVectorData& v = vectors[i];
    const BriskDemodulatorHeader& h = v.decodedHeader();
    ASSERT_TRUE(v.decoded()) << i;
    EXPECT_TRUE(v.dtInTicks()) << i;
    EXPECT_TRUE(v.hasValidData()) << i;
    EXPECT_EQ(h.dt, spacing) << i;
    EXPECT_EQ(h.timestamp, v.timestamp) << i;
    EXPECT_DOUBLE_EQ(h.centerfreq, c.expectedCentre) << i;
    EXPECT_EQ(h.oscillatorsource, 1u) << i;
    EXPECT_EQ(h.signalsource, 0u) << i;
    EXPECT_GT(h.scaling, 0.0) << i;
    if (i > 0) {
      const BriskDemodulatorHeader& before = vectors[i - 1].decodedHeader();
      EXPECT_EQ(h.timestamp, before.timestamp + vectors[i - 1].samplePairs().size() * before.dt) << i;
    }
  }
  const BriskDemodulatorVectorData& last = vectors.back();
  const BriskSamplePair pair = last.samplePairs().back();
  const std::complex<double> measured(static_cast<double>(pair.x) * last.decodedHeader().scaling,
                                      static_cast<double>(pair.y) * last.decodedHeader().scaling);
  // Drive 0.5 V through the resonator, demodulated at centre + offset.
  const std::complex<double> expected =
      0.5 / std::sqrt(2.0) * sim::Instrument::resonator(c.expectedCentre + c.oscillator, c.resonance, c.quality);
  EXPECT_NEAR(std::abs(measured - expected), 0.0, 1e-9) << measured << " vs " << expected;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, BriskVectorStreamTest,
    ::testing::Values(
        // Half a bandwidth above a 1.2 GHz resonance: 1/sqrt 2 of the peak at -45 degrees.
        StreamCase{"RfPathHalfABandwidthAbove", 1.2e9, 1000, 1, 1.1e9, 100.6e6, 1.1e9},
        // The baseband path ignores the synthesizer: the oscillator alone meets a 100 kHz resonance.
        StreamCase{"BasebandPathAtTheResonance", 100e3, 50, 0, 1.1e9, 100e3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex
