// Stream data nobody polls costs the script that data, flagged as lost, and
// never the connection: also when it comes a little at a time, each bit in
// a receive of its own, so that it holds many receive buffers with few bytes.
#if __has_include("simserver/sim_server.hpp")
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "support/child_program.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace qorvex {
namespace {

using namespace std::chrono_literals;

TEST(ReceiveQueueSmallReceives, ManyUnpolledUpdatesLoseTheOldestNotTheConnection) {
  test::ChildProgram server(SIMSERVER_PROGRAM, {"--port", "0", "--speed", "0"});
  const auto port = static_cast<std::uint16_t>(std::stoul("0" + server.readLine()));
  ASSERT_NE(port, 0) << "the simulated server did not start";
  BinmsgConnection connection;
  // Fewer buffers than a session has by default, so that a few thousand
  // receives reach the end of them.
  constexpr std::size_t kBuffers = 256;
  connection.setReceiveBuffers(kBuffers);
  BinmsgTimeouts t;
  t.reply = 5000ms;
  t.sync = 5000ms;
  connection.setTimeouts(t);
  connection.connect("127.0.0.1", port, 6);
  const NodePath path("/dev2345/system/sim/double");
  connection.subscribe(path);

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
