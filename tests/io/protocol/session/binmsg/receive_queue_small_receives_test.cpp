// Stream data nobody polls costs the script that data, flagged as lost, and
// never the connection: also when it comes a little at a time, each bit in
// a receive of its own, so that it holds many receive buffers with few bytes.
#if __has_include("simserver/sim_server.hpp")
#include "io/protocol/session/binmsg/unpolled_updates.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace qorvex {
namespace {

using namespace std::chrono_literals;

TEST(ReceiveQueueSmallReceives, ManyUnpolledUpdatesLoseTheOldestNotTheConnection) {
  // Fewer buffers than a session has by default, so that a few thousand
  // receives reach the end of them.
  constexpr std::size_t kBuffers = 256;
  test::UnpolledUpdates updates(kBuffers);
  BinmsgConnection& connection = updates.connection;
  const NodePath& path = updates.path;

  // Every set is answered by its reply and the update of the subscribed
  // node, which this or the next set's wait receives: many more receives,
  // each holding an unpolled update, than the session has receive buffers.
  constexpr int kSets = 4000;
  double last = 0;
  for (int i = 0; i < kSets; ++i) {
    last = static_cast<double>(i % 1000);
    ASSERT_NO_THROW(connection.setDoubleData(path, last, SetValueMode::normal)) << "set " << i;
  }

  EXPECT_GT(connection.receiveQueueBound().droppedFrames(), 0u);
  EXPECT_LE(connection.receiveQueueBound().heldBuffers(), kBuffers);
  EXPECT_TRUE(connection.takeDataLoss(path.str()));
  auto event = std::make_unique<QXEvent>();
  connection.poll(*event, 1000);
  EXPECT_NE(event->valueType, 0) << "the updates kept are still polled";
  EXPECT_EQ(connection.getDoubleData(path), last);
}

}  // namespace
}  // namespace qorvex
#endif
