// A lending poll leaves the values of fixed-size records in the receive
// buffer, held there until the next poll; anything else is copied as a plain
// poll copies it.
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"

#include "io/protocol/session/binmsg/fake_binmsg_peer.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

namespace qorvex {
namespace {

using test::FakeBinmsgPeer;
using test::PeerFrame;
using namespace std::chrono_literals;

std::vector<std::uint8_t> f64Values(std::size_t n, double first) {
  std::vector<std::uint8_t> b;
  for (std::size_t i = 0; i < n; ++i) binmsg::appendF64(b, first + static_cast<double>(i));
  return b;
}

class LendingPollTest : public ::testing::Test {
protected:
  static constexpr int kRequests = 6;
  static constexpr int kFillers = 64;  // data messages behind each reply

  // Answers the subscription with the given data frames.
  void serve(std::vector<std::vector<std::uint8_t>> frames) {
    peer.setHandler([frames](const PeerFrame& f, FakeBinmsgPeer& p) {
      if (f.type == kMsgSubscribe) {
        p.sendFrame(kMsgSubscribeReply, f.reference);
        for (const auto& frame : frames) p.send(frame);
      } else if (f.type == kMsgGet) {
        // A reply and more data behind it: receive buffers move on.
        p.sendFrame(kMsgGetStatus, f.reference, test::u32Body(1));
        p.sendFrame(kMsgNodeData, f.reference, test::nodeData(1, 1, test::bodyPath(f), f64Values(1, 5.0)));
        for (int i = 0; i < kFillers; ++i) {
          p.sendFrame(kMsgNodeData, 0, test::nodeData(1, 512, "/dev1/filler", f64Values(512, -1.0)));
        }
      }
    });
    BinmsgTimeouts t;
    t.connect = 2000ms;
    t.hello = 2000ms;
    t.reply = 2000ms;
    connection.setTimeouts(t);
    connection.connect("127.0.0.1", peer.port(), 6);
    connection.subscribe(NodePath("/dev1/a"));
  }

  FakeBinmsgPeer peer;
  BinmsgConnection connection;
  std::unique_ptr<QXEvent> event = std::make_unique<QXEvent>();
};

struct LendCase {
  const char* name;
  std::uint16_t valueType;
  std::uint32_t count;
  std::vector<std::uint8_t> values;
  bool lent;
  friend void PrintTo(const LendCase& c, std::ostream* out) { *out << c.name; }
};

class LendingPollCases : public LendingPollTest, public ::testing::WithParamInterface<LendCase> {};

TEST_P(LendingPollCases, ValuesStayInPlaceOnlyWhenTheRecordsFillTheMessage) {
  const LendCase& c = GetParam();
  serve({test::makeFrame(kMsgNodeData, 0, test::nodeData(c.valueType, c.count, "/dev1/a", c.values))});
  connection.pollLending(*event, 1000);
  ASSERT_EQ(event->valueType, c.valueType);
  EXPECT_EQ(event->count, c.count);
  EXPECT_STREQ(event->path, "/DEV1/A");
  EXPECT_EQ(event->value.untyped != event->data, c.lent);
  EXPECT_EQ(std::memcmp(event->value.untyped, c.values.data(), c.values.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, LendingPollCases,
    ::testing::Values(LendCase{"Doubles", 1, 3, f64Values(3, 1.0), true},
                      LendCase{"DemodSamples", 3, 2, f64Values(16, 1.0), true},
                      LendCase{"ByteArray", 7, 1, {3, 0, 0, 0, 'a', 'b', 'c'}, false}),
    [](const ::testing::TestParamInfo<LendCase>& info) { return std::string(info.param.name); });

// A count that does not fill the message is corrupted data: neither lent
// nor copied, nothing reaches the caller.
TEST_F(LendingPollTest, ACountBelowTheBytesIsNeitherLentNorDelivered) {
  serve({test::makeFrame(kMsgNodeData, 0, test::nodeData(1, 2, "/dev1/a", f64Values(3, 1.0)))});
  EXPECT_THROW(connection.pollLending(*event, 1000), QXException);
  EXPECT_EQ(event->valueType, 0u);
  EXPECT_EQ(event->count, 0u);
}

// Lent values sit where the message put them, not necessarily aligned.
double lentDouble(const QXEvent& event, std::size_t i) {
  double v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(event.value.untyped) + i * sizeof v, sizeof v);
  return v;
}

TEST_F(LendingPollTest, LentValuesOutlastRequestsUntilTheNextPoll) {
  serve({test::makeFrame(kMsgNodeData, 0, test::nodeData(1, 256, "/dev1/a", f64Values(256, 100.0)))});
  connection.pollLending(*event, 1000);
  ASSERT_EQ(event->count, 256u);
  ASSERT_NE(event->value.untyped, event->data);
  // The requests' waits receive the replies and the data behind them, in
  // receive buffers that would be reused if the lent frame let go of its own.
  for (int request = 0; request < kRequests; ++request) {
    EXPECT_EQ(connection.getDoubleData(NodePath("/dev1/b")), 5.0);
  }
  for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(lentDouble(*event, i), 100.0 + i) << i;

  // The next polls give the frame back and go on in arrival order.
  connection.poll(*event, 1000);
  ASSERT_EQ(event->valueType, 1u);
  EXPECT_STREQ(event->path, "/DEV1/FILLER");
  EXPECT_EQ(event->value.untyped, event->data);
  for (int i = 1; i < kRequests * kFillers; ++i) {
    connection.pollLending(*event, 1000);
    ASSERT_STREQ(event->path, "/DEV1/FILLER") << i;
    ASSERT_EQ(lentDouble(*event, 511), 510.0) << i;
  }
  connection.pollLending(*event, 0);
  EXPECT_EQ(event->count, 0u);
}

TEST_F(LendingPollTest, DisconnectAfterALendingPollLeavesNothingToGiveBack) {
  serve({test::makeFrame(kMsgNodeData, 0, test::nodeData(1, 1, "/dev1/a", f64Values(1, 1.0)))});
  connection.pollLending(*event, 1000);
  ASSERT_EQ(event->count, 1u);
  // The frame goes with the receive queue; the connection, its next poll
  // and its destruction leave it alone.
  connection.disconnect();
  EXPECT_THROW(connection.pollLending(*event, 0), ApiConnectionException);
}

}  // namespace
}  // namespace qorvex
