// A scope streaming while the script waits on its requests and does not poll:
// the receive queue keeps at most its limit, losing whole shots only, and the
// next poll of the scope flags the loss.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/protocol/session/binmsg/client/receive_queue_bound.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/short_wait_session.hpp"
#include "qxInterface/qxCore/waves/core_scope_wave.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "simserver/sim_server.hpp"
#include "support/scoped_env.hpp"

namespace qorvex {
namespace {

namespace sim = qorvex::simserver;

constexpr const char* kScope = "/dev2345/scopes/0";
constexpr std::uint32_t kShotLength = 4096;      // samples, one channel: four frames
constexpr std::uint64_t kShotBytes = 2 * kShotLength;
constexpr std::uint64_t kQueueLimit = 16 * kShotBytes;
constexpr double kStepSeconds = 0.01;  // device time: 10 shots at the hold-off below
constexpr int kUnpolledSteps = 20;      // 200 shots, 12 times the limit
constexpr int kMaxPolls = 1000;

struct Shot {
  std::uint32_t sequence;
  bool whole;
  bool lossFlagged;
};

class ScopeQueueBoundTest : public ::testing::Test {
protected:
  void SetUp() override {
    sim::ServerOptions options;
    options.speed = 0;  // the test moves the device clock
    options.model.tuning.scopeFramesPerMessage = 1;  // a shot in four messages
    server = std::make_unique<sim::SimServer>(options);
    server->start();
    const test::ScopedEnv limit(ReceiveQueueBound::kLimitVariable, std::to_string(kQueueLimit));
    session = test::connectShortWaitSession(*server, 6);
    const std::string scope(kScope);
    session->setInt(NodePath(scope + "/length"), kShotLength);
    session->setDouble(NodePath(scope + "/trigholdoff"), 0.001);
    session->subscribe(NodePath(scope + "/wave"));
    session->syncSetInt(NodePath(scope + "/enable"), 1);
  }

  // One block a poll, until the stream has nothing more.
  std::vector<Shot> pollShots() {
    std::vector<Shot> shots;
    for (int i = 0; i < kMaxPolls; ++i) {
      const CoreNodeTree tree = session->poll(0, 100, kPollFlagDefault);
      const auto it = tree.find(std::string(kScope) + "/wave");
      if (it == tree.end()) break;
      const auto* node = dynamic_cast<const qxData<CoreScopeWave>*>(it->second.get());
      if (node == nullptr || node->chunks.empty()) break;
      const auto& chunk = node->lastDataChunk();
      for (const CoreScopeWave& w : chunk.data) {
        const bool whole = w.flags == 0 && w.blocknumber == 0 && w.blockmarker == 1 &&
                           w.totalsamples == kShotLength && w.samplecount == kShotLength;
        shots.push_back({w.sequencenumber, whole, chunk.dataloss});
      }
    }
    return shots;
  }

  std::unique_ptr<sim::SimServer> server;
  std::unique_ptr<ClientSession> session;
};

TEST_F(ScopeQueueBoundTest, WholeShotsGoAndTheNextPollFlagsTheLoss) {
  server->advance(kStepSeconds);
  const std::vector<Shot> first = pollShots();
  ASSERT_FALSE(first.empty());
  for (const Shot& s : first) EXPECT_FALSE(s.lossFlagged) << "shot " << s.sequence;

  for (int step = 0; step < kUnpolledSteps; ++step) server->advance(kStepSeconds);
  // The reply comes behind every shot produced: they all wait in the queue.
  session->getDouble(NodePath("/dev2345/system/sim/double"));
  const std::vector<Shot> kept = pollShots();
  ASSERT_FALSE(kept.empty());
  EXPECT_LE(kept.size(), kQueueLimit / kShotBytes) << "the queue kept more than its limit";
  EXPECT_GT(kept.front().sequence, first.back().sequence + 1) << "no shot was dropped";
  EXPECT_TRUE(kept.front().lossFlagged);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_TRUE(kept[i].whole) << "shot " << kept[i].sequence;
    if (i == 0) continue;
    EXPECT_FALSE(kept[i].lossFlagged) << "shot " << kept[i].sequence;
    EXPECT_EQ(kept[i].sequence, kept[i - 1].sequence + 1) << "a shot went after the newest kept";
  }
}

}  // namespace
}  // namespace qorvex
