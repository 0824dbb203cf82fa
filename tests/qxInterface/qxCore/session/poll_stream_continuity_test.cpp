// Several demodulators streamed into many short polls: without the align flag
// every received sample reaches the caller, so each stream continues from one
// poll to the next at its own spacing; with the flag the demodulator nodes of
// each poll start together.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <memory>
#include <string>

#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/short_wait_session.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "simserver/sim_server.hpp"

namespace qorvex {
namespace {

namespace sim = qorvex::simserver;

constexpr int kDemods = 8;
constexpr double kStepSeconds = 0.001;  // device time per poll
constexpr int kSteps = 40;
constexpr std::uint64_t kBasePeriod = 1000;  // ticks; demodulator d samples every (d + 1) periods

struct ContinuityCase {
  const char* name;
  int flags;
  friend void PrintTo(const ContinuityCase& c, std::ostream* out) { *out << c.name; }
};

class PollStreamContinuityTest : public ::testing::TestWithParam<ContinuityCase> {
protected:
  void SetUp() override {
    sim::ServerOptions options;
    options.speed = 0;  // the test moves the device clock
    server = std::make_unique<sim::SimServer>(options);
    server->start();
    session = test::connectShortWaitSession(*server, 6);
    // Spacings differ, so the demodulators' first samples of a step differ
    // as well: leading samples are what an alignment would drop.
    const double clockbase = 1.0 / session->getTimeBase("/dev2345/demods/0/sample");
    for (int d = 0; d < kDemods; ++d) {
      const std::string base = "/dev2345/demods/" + std::to_string(d) + "/";
      session->setInt(NodePath(base + "enable"), 1);
      session->syncSetDouble(NodePath(base + "rate"), clockbase / static_cast<double>(period(d)));
      session->subscribe(NodePath(base + "sample"));
    }
    session->sync();
  }

  static std::uint64_t period(int demod) { return kBasePeriod * static_cast<std::uint64_t>(demod + 1); }
  static std::string samplePath(int demod) { return "/dev2345/demods/" + std::to_string(demod) + "/sample"; }
  static const qxDataChunk<CoreDemodSample>* demodChunk(const CoreNodeTree& tree, int demod) {
    const auto it = tree.find(samplePath(demod));
    if (it == tree.end()) return nullptr;
    const auto* node = dynamic_cast<const qxData<CoreDemodSample>*>(it->second.get());
    return node == nullptr || node->chunks.empty() ? nullptr : &node->lastDataChunk();
  }

  std::unique_ptr<sim::SimServer> server;
  std::unique_ptr<ClientSession> session;
};

TEST_P(PollStreamContinuityTest, EverySampleArrivesAtItsSpacingAcrossPolls) {
  const int flags = GetParam().flags;
  std::map<int, std::uint64_t> newest;  // demodulator -> newest timestamp seen
  auto take = [&](const CoreNodeTree& tree, int poll) {
    for (int d = 0; d < kDemods; ++d) {
      const auto* chunk = demodChunk(tree, d);
      if (chunk == nullptr) continue;
      EXPECT_FALSE(chunk->dataloss) << samplePath(d) << " poll " << poll;
      for (const CoreDemodSample& sample : chunk->data) {
        if (newest.contains(d)) {
          ASSERT_EQ(sample.timestamp - newest[d], period(d)) << samplePath(d) << " poll " << poll;
        }
        newest[d] = sample.timestamp;
      }
    }
  };
  for (int step = 0; step < kSteps; ++step) {
    server->advance(kStepSeconds);
    take(session->poll(0.005, 5, flags), step);
  }
  // Whatever the short polls left behind arrives with the next ones, the
  // last step's samples too, which a loaded machine may not have delivered
  // to any demodulator yet. The device clock stands still, so each stream
  // ends within its spacing before the clock.
  std::uint64_t end = 0;
  server->withModel([&](sim::ServerModel& model) { end = model.ticksFor(samplePath(0)); });
  auto complete = [&] {
    return newest.size() == kDemods && std::all_of(newest.begin(), newest.end(), [&](const auto& e) {
             return e.second <= end && end - e.second < period(e.first);
           });
  };
  for (int poll = kSteps; poll < kSteps + 200 && !complete(); ++poll) take(session->poll(0, 100, flags), poll);
  ASSERT_EQ(newest.size(), static_cast<std::size_t>(kDemods));
  for (int d = 0; d < kDemods; ++d) {
    EXPECT_LE(newest[d], end) << samplePath(d);
    EXPECT_LT(end - newest[d], period(d)) << samplePath(d);
  }
}

INSTANTIATE_TEST_SUITE_P(Flags, PollStreamContinuityTest,
                         ::testing::Values(ContinuityCase{"NoFlags", kPollFlagDefault},
                                           ContinuityCase{"Detect", kPollFlagDetect},
                                           ContinuityCase{"DetectFillThrow",
                                                          kPollFlagDetect | kPollFlagFill | kPollFlagThrow}),
                         [](const ::testing::TestParamInfo<ContinuityCase>& info) {
                           return std::string(info.param.name);
                         });

using PollAlignTest = PollStreamContinuityTest;

// Half of the demodulators join one step later; with the align flag the
// early half gives up its first step so that all start together.
TEST_F(PollAlignTest, AlignFlagStartsEveryDemodulatorTogether) {
  const double clockbase = 1.0 / session->getTimeBase(samplePath(0));
  for (int d = 0; d < kDemods; ++d) {
    session->syncSetDouble(NodePath("/dev2345/demods/" + std::to_string(d) + "/rate"), clockbase / kBasePeriod);
    if (d >= kDemods / 2) session->unsubscribe(NodePath(samplePath(d)));
  }
  session->sync();
  server->advance(kStepSeconds);
  for (int d = kDemods / 2; d < kDemods; ++d) session->subscribe(NodePath(samplePath(d)));
  session->sync();
  server->advance(kStepSeconds);

  CoreNodeTree tree;
  auto late = [&] { return demodChunk(tree, kDemods - 1); };
  for (int poll = 0; poll < 50 && (late() == nullptr || tree.size() < static_cast<std::size_t>(kDemods)); ++poll) {
    session->pollAndAppend(0.005, 5, tree, kPollFlagAlign);
  }
  ASSERT_NE(late(), nullptr);
  ASSERT_FALSE(late()->data.empty());
  const std::uint64_t start = late()->data.front().timestamp;
  for (int d = 0; d < kDemods; ++d) {
    const auto* chunk = demodChunk(tree, d);
    ASSERT_TRUE(chunk != nullptr && !chunk->data.empty()) << samplePath(d);
    EXPECT_EQ(chunk->data.front().timestamp, start) << samplePath(d);
  }
}

}  // namespace
}  // namespace qorvex
