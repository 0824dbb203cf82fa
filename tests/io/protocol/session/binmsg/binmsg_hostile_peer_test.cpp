// A peer that sends what no sound server sends, over real sockets: data of a
// type its node does not have, replies for other nodes, and frames that stop
// half-way. None of it may come out as a value.
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"

#include "io/protocol/session/binmsg/fake_binmsg_peer.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace qorvex {
namespace {

using test::FakeBinmsgPeer;
using test::PeerFrame;
using namespace std::chrono_literals;

constexpr const char* kDemod = "/dev2345/demods/0/sample";

std::vector<std::uint8_t> demodSample(double x) {
  std::vector<std::uint8_t> b;
  binmsg::appendU64(b, 1000);
  for (double v : {x, 0.0, 1e5, 0.0}) binmsg::appendF64(b, v);
  binmsg::appendU32(b, 0);
  binmsg::appendU32(b, 0);
  binmsg::appendF64(b, 0);
  binmsg::appendF64(b, 0);
  return b;
}

std::vector<std::uint8_t> f64(double v) {
  std::vector<std::uint8_t> b;
  binmsg::appendF64(b, v);
  return b;
}

class HostilePeer : public ::testing::Test {
protected:
  void connectTo(FakeBinmsgPeer& peer, std::chrono::milliseconds reply = 300ms) {
    BinmsgTimeouts t;
    t.reply = reply;
    connection.setTimeouts(t);
    connection.connect("127.0.0.1", peer.port(), 6);
  }
  BinmsgConnection connection;
  std::unique_ptr<QXEvent> event = std::make_unique<QXEvent>();
};

// ---- stream data of the wrong type

struct WrongTypeCase {
  const char* name;
  std::uint16_t valueType;
  std::vector<std::uint8_t> values;
  // A message that cannot be read is refused by one poll of the connection
  // for its path, naming it; later ones quietly.
  std::vector<std::string> raised;
  std::uint32_t count = 1;
};
void PrintTo(const WrongTypeCase& c, std::ostream* os) { *os << c.name; }

const std::string kCorrupted =
    "Corrupted data detected in the communication between an API session and the data server.";
const std::string kUnknownCode =
    kCorrupted + " The data message of path '/dev2345/demods/0/sample' has the unknown value type 200.";
const std::string kCountBeyond =
    kCorrupted + " The data message of path '/dev2345/demods/0/sample' with value type 3 announces 2 values in 64 "
                 "bytes.";
const std::string kForeignDouble =
    "Stream data of /dev2345/demods/0/sample arrived as value type 1 (double), but the node delivers value type 3 "
    "(demodulator sample). Its messages of another type are dropped (the gap is flagged as data loss); the other "
    "nodes' data is not affected.";

class WrongStreamType : public HostilePeer, public ::testing::WithParamInterface<WrongTypeCase> {};

TEST_P(WrongStreamType, IsRefusedAndTheStreamGoesOn) {
  const auto& c = GetParam();
  FakeBinmsgPeer peer;
  peer.setHandler([&c](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type != kMsgSubscribe) return;
    p.sendFrame(kMsgSubscribeReply, f.reference);
    std::vector<std::uint8_t> all;
    auto add = [&all](const std::vector<std::uint8_t>& frame) { all.insert(all.end(), frame.begin(), frame.end()); };
    add(test::makeFrame(kMsgNodeData, 0, test::nodeData(3, 1, kDemod, demodSample(1.0))));
    for (int i = 0; i < 3; ++i)
      add(test::makeFrame(kMsgNodeData, 0, test::nodeData(c.valueType, c.count, kDemod, c.values)));
    add(test::makeFrame(kMsgNodeData, 0, test::nodeData(3, 1, kDemod, demodSample(2.0))));
    p.send(all);
  });
  connectTo(peer);
  connection.subscribe(NodePath(kDemod));
  connection.poll(*event, 2000);
  ASSERT_EQ(event->valueType, 3u);
  for (std::size_t i = 0; i < c.raised.size(); ++i) {
    try {
      connection.poll(*event, 2000);
      FAIL() << "message " << i << " of value type " << c.valueType << " came out as " << event->valueType;
    } catch (const QXException& e) {
      EXPECT_EQ(e.message(), c.raised[i]);
    }
  }
  connection.poll(*event, 2000);
  ASSERT_EQ(event->valueType, 3u);
  EXPECT_EQ(event->value.demodSample[0].x, 2.0);
  EXPECT_TRUE(connection.isConnected());
}

INSTANTIATE_TEST_SUITE_P(Cases, WrongStreamType,
                         ::testing::Values(WrongTypeCase{"UnknownCode", 200, demodSample(9.0), {kUnknownCode}},
                                           WrongTypeCase{"OtherKnownType", 1, f64(9.0), {kForeignDouble}},
                                           WrongTypeCase{"CountBeyondItsValues", 3, demodSample(9.0), {kCountBeyond}, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostilePeer, AnUnknownTypeIsRefusedAlsoAsThePathsFirstMessage) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type != kMsgSubscribe) return;
    p.sendFrame(kMsgSubscribeReply, f.reference);
    p.sendFrame(kMsgNodeData, 0, test::nodeData(200, 1, kDemod, demodSample(9.0)));
    p.sendFrame(kMsgNodeData, 0, test::nodeData(3, 1, kDemod, demodSample(2.0)));
  });
  connectTo(peer);
  connection.subscribe(NodePath(kDemod));
  EXPECT_THROW(connection.poll(*event, 2000), QXException);
  connection.poll(*event, 2000);
  EXPECT_EQ(event->valueType, 3u);
}

TEST_F(HostilePeer, APathThatIsNotUtf8IsRefusedOnceNamedEscapedAndTheOthersGoOn) {
  const std::string bad = "/dev2345/demods/1/s\xFFmple";
  FakeBinmsgPeer peer;
  peer.setHandler([&bad](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type != kMsgSubscribe) return;
    p.sendFrame(kMsgSubscribeReply, f.reference);
    std::vector<std::uint8_t> all;
    auto add = [&all](const std::vector<std::uint8_t>& frame) { all.insert(all.end(), frame.begin(), frame.end()); };
    add(test::makeFrame(kMsgNodeData, 0, test::nodeData(3, 1, kDemod, demodSample(1.0))));
    for (int i = 0; i < 3; ++i) add(test::makeFrame(kMsgNodeData, 0, test::nodeData(3, 1, bad, demodSample(9.0))));
    add(test::makeFrame(kMsgNodeData, 0, test::nodeData(3, 1, kDemod, demodSample(2.0))));
    p.send(all);
  });
  connectTo(peer);
  connection.subscribe(NodePath(kDemod));
  connection.poll(*event, 2000);
  EXPECT_EQ(event->value.demodSample[0].x, 1.0);
  try {
    connection.poll(*event, 2000);
    FAIL() << "the path was taken";
  } catch (const QXException& e) {
    EXPECT_NE(e.message().find("'/dev2345/demods/1/s\\xffmple'"), std::string::npos) << e.message();
  }
  connection.poll(*event, 2000);
  ASSERT_EQ(event->valueType, 3u);
  EXPECT_EQ(event->value.demodSample[0].x, 2.0);
  EXPECT_TRUE(connection.takeDataLoss(bad));
  EXPECT_FALSE(connection.takeDataLoss(kDemod));
}

// ---- replies for another node

TEST_F(HostilePeer, AReplyForAnotherNodeIsAnErrorNotAValue) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    const std::string asked = test::bodyPath(f);
    const std::string named = asked == "/dev2345/system/sim/double" ? "/dev9999/other/node"
                              : asked == "/dev2345/demods/*/rate"  ? "/dev2345/demods/0/order"
                                                                   : "/DEV2345/SYSTEM/SIM/DOUBLE";
    if (f.type == kMsgGet) {
      p.sendFrame(kMsgGetStatus, f.reference, test::u32Body(1));
      p.sendFrame(kMsgNodeData, f.reference, test::nodeData(1, 1, named, f64(42.0)));
    } else if (f.type == kMsgSyncSetDouble) {
      p.sendFrame(kMsgSetStatus, f.reference, test::u32Body(1));
      p.sendFrame(kMsgNodeData, f.reference, test::nodeData(1, 1, named, f64(42.0)));
    }
  });
  connectTo(peer);
  const NodePath path("/dev2345/system/sim/double");
  try {
    connection.getDoubleData(path);
    FAIL() << "a value of another node was returned";
  } catch (const QXException& e) {
    EXPECT_EQ(e.message(),
              "The data server answered a request for node '/dev2345/system/sim/double' with node "
              "'/dev9999/other/node'.");
  }
  EXPECT_THROW(connection.setDoubleData(path, 1.0, SetValueMode::sync), QXException);
  EXPECT_THROW(connection.getDoubleData(NodePath("/dev2345/demods/*/rate")), QXException);
  // A node below the requested one, in other letter case, is the reply; the
  // refusals left the connection in step.
  EXPECT_EQ(connection.getDoubleData(NodePath("/dev2345/system/sim")), 42.0);
  EXPECT_TRUE(connection.isConnected());
}

// ---- a frame that stops half-way

TEST_F(HostilePeer, AFrameLeftUnfinishedClosesTheConnectionUntilConnect) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type != kMsgGet) return;
    p.sendFrame(kMsgGetStatus, f.reference, test::u32Body(1));
    // A header announcing 60 MiB, 1 MiB of it, then silence.
    std::vector<std::uint8_t> part;
    binmsg::appendHeader(part, binmsg::FrameHeader{kMsgNodeData, 60u << 20, f.reference});
    part.resize(part.size() + (1u << 20), 0);
    p.send(part);
  });
  connectTo(peer);
  EXPECT_THROW(connection.getDoubleData(NodePath("/dev2345/system/sim/double")), ApiTimeoutException);
  EXPECT_FALSE(connection.isConnected());
  for (int i = 0; i < 2; ++i) EXPECT_THROW(connection.getDoubleData(NodePath("/a")), ApiConnectionException);

  FakeBinmsgPeer sound;
  sound.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type != kMsgGet) return;
    p.sendFrame(kMsgGetStatus, f.reference, test::u32Body(1));
    p.sendFrame(kMsgNodeData, f.reference, test::nodeData(1, 1, test::bodyPath(f), f64(2.5)));
  });
  connectTo(sound);
  EXPECT_EQ(connection.getDoubleData(NodePath("/a")), 2.5);
}

TEST_F(HostilePeer, ASilentPeerBetweenFramesOnlyTimesOut) {
  FakeBinmsgPeer peer;
  int gets = 0;
  peer.setHandler([&gets](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type != kMsgGet || ++gets == 1) return;
    p.sendFrame(kMsgGetStatus, f.reference, test::u32Body(1));
    p.sendFrame(kMsgNodeData, f.reference, test::nodeData(1, 1, test::bodyPath(f), f64(2.5)));
  });
  connectTo(peer);
  EXPECT_THROW(connection.getDoubleData(NodePath("/a")), ApiTimeoutException);
  EXPECT_TRUE(connection.isConnected());
  EXPECT_EQ(connection.getDoubleData(NodePath("/a")), 2.5);
}

}  // namespace
}  // namespace qorvex
