// A peer that sends what no sound server sends, over real sockets: data of a
// type its node does not have, replies for other nodes, and frames that stop
// half-way. None of it may come out as a value.
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"

#include "io/protocol/device/qxcom/little_endian.hpp"
#include "io/protocol/device/qxcom/value_types.hpp"
#include "io/protocol/session/binmsg/fake_binmsg_peer.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/ascii_case.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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

using Bytes = std::vector<std::uint8_t>;

// The peer answers a subscribe, then sends `frames` back to back in one write.
void streamOnSubscribe(FakeBinmsgPeer& peer, std::vector<Bytes> frames) {
  Bytes all;
  for (const Bytes& frame : frames) all.insert(all.end(), frame.begin(), frame.end());
  peer.setHandler([all = std::move(all)](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type != kMsgSubscribe) return;
    p.sendFrame(kMsgSubscribeReply, f.reference);
    p.send(all);
  });
}

class WrongStreamType : public HostilePeer, public ::testing::WithParamInterface<WrongTypeCase> {};

TEST_P(WrongStreamType, IsRefusedAndTheStreamGoesOn) {
  const auto& c = GetParam();
  FakeBinmsgPeer peer;
  std::vector<Bytes> frames{test::makeFrame(kMsgNodeData, 0, test::nodeData(3, 1, kDemod, demodSample(1.0)))};
  for (int i = 0; i < 3; ++i)
    frames.push_back(test::makeFrame(kMsgNodeData, 0, test::nodeData(c.valueType, c.count, kDemod, c.values)));
  frames.push_back(test::makeFrame(kMsgNodeData, 0, test::nodeData(3, 1, kDemod, demodSample(2.0))));
  streamOnSubscribe(peer, std::move(frames));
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

// ---- a PWA wave whose header announces other bins than its body holds

constexpr const char* kPwa = "/dev2345/inputpwas/0/wave";

std::vector<std::uint8_t> pwaWave(std::uint32_t announced, std::uint32_t sent, double x) {
  std::vector<std::uint8_t> b;
  binmsg::appendU64(b, 1000);  // timestamp
  binmsg::appendU64(b, 500);   // sample count
  binmsg::appendU32(b, 0);     // input select
  binmsg::appendU32(b, 0);     // oscillator select
  binmsg::appendU32(b, 1);     // harmonic
  binmsg::appendU32(b, announced);
  binmsg::appendF64(b, 1e6);
  for (int i = 0; i < 4; ++i) binmsg::appendU8(b, 0);
  binmsg::appendU32(b, 0);
  for (std::uint32_t i = 0; i < sent; ++i) {
    binmsg::appendF64(b, 0.5 * i);  // bin phase
    binmsg::appendF64(b, x + i);
    binmsg::appendF64(b, 0);
    binmsg::appendU32(b, 1);
    binmsg::appendU32(b, 0);
  }
  return b;
}

struct PwaCase {
  const char* name;
  std::uint32_t announced;
  std::uint32_t sent;
};
void PrintTo(const PwaCase& c, std::ostream* os) { *os << c.name; }
class PwaBins : public HostilePeer, public ::testing::WithParamInterface<PwaCase> {};

TEST_P(PwaBins, BeyondTheBodyAreCorruptedDataNotZeros) {
  const auto& c = GetParam();
  FakeBinmsgPeer peer;
  streamOnSubscribe(peer, {test::makeFrame(kMsgNodeData, 0, test::nodeData(8, 1, kPwa, pwaWave(2, 2, 1.0))),
                           test::makeFrame(kMsgNodeData, 0, test::nodeData(8, 1, kPwa, pwaWave(c.announced, c.sent, 9.0))),
                           test::makeFrame(kMsgNodeData, 0, test::nodeData(8, 1, kPwa, pwaWave(3, 3, 2.0)))});
  connectTo(peer);
  connection.subscribe(NodePath(kPwa));
  connection.poll(*event, 2000);
  ASSERT_EQ(event->valueType, 8u);
  EXPECT_EQ(binmsg::loadU32(event->data + 28), 2u);
  try {
    connection.poll(*event, 2000);
    FAIL() << "a wave of " << c.announced << " bins in " << c.sent << " came out with "
           << binmsg::loadU32(event->data + 28) << " bins";
  } catch (const QXException& e) {
    EXPECT_EQ(e.message(), kCorrupted + " The data message of path '" + kPwa + "' with value type 8 announces " +
                               std::to_string(c.announced) + " values in " + std::to_string(48 + 32 * c.sent) +
                               " bytes.");
  }
  connection.poll(*event, 2000);
  ASSERT_EQ(event->valueType, 8u);
  EXPECT_EQ(binmsg::loadU32(event->data + 28), 3u);
  EXPECT_DOUBLE_EQ(binmsg::loadF64(event->data + 48 + 32 * 2 + 8), 4.0);
  EXPECT_TRUE(connection.takeDataLoss(kPwa));
  EXPECT_TRUE(connection.isConnected());
}

INSTANTIATE_TEST_SUITE_P(Cases, PwaBins,
                         ::testing::Values(PwaCase{"FiveAnnouncedOneSent", 5, 1},
                                           PwaCase{"LargestCountAnnounced", 0x7FFFFFFF, 1},
                                           PwaCase{"NoneSent", 1, 0},
                                           PwaCase{"FewerAnnouncedThanSent", 1, 2}),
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

// ---- messages the size of the receive blocks

// Values of a value type that fill `bytes` (or just below it) in its own
// layout, as bytes that differ from record to record; the count they make.
struct SizedValues {
  std::uint32_t count = 0;
  std::vector<std::uint8_t> bytes;
};

SizedValues valuesOf(const ValueTypeInfo& type, std::size_t bytes) {
  SizedValues v;
  if (type.layout == ValueLayout::Records) {
    v.count = static_cast<std::uint32_t>(bytes / type.recordSize);
    v.bytes.resize(std::size_t{v.count} * type.recordSize);
  } else if (type.itemSize == 1) {  // one byte array after its fixed part
    v.count = 1;
    v.bytes.resize(bytes);
    writeLittleEndian<std::uint32_t>(v.bytes.data() + type.recordSize - 4,
                                     static_cast<std::uint32_t>(bytes - type.recordSize));
  } else {  // a header and its bins
    v.count = 1;
    const std::size_t items = (bytes - type.recordSize) / type.itemSize;
    v.bytes.resize(type.recordSize + items * type.itemSize);
  }
  for (std::size_t i = 0; i < v.bytes.size(); ++i)
    if (type.layout == ValueLayout::Records || i >= type.recordSize) v.bytes[i] = static_cast<std::uint8_t>(i * 7 % 251);
  if (type.itemSize > 1)
    writeLittleEndian<std::uint32_t>(v.bytes.data() + 28,
                                     static_cast<std::uint32_t>((v.bytes.size() - type.recordSize) / type.itemSize));
  return v;
}

// The value types a data message carries in records or one record of its
// own (vector blocks, scope frames and waves have tests of their own).
std::vector<const ValueTypeInfo*> plainValueTypes() {
  std::vector<const ValueTypeInfo*> types;
  for (const ValueTypeInfo& type : valueTypeTable())
    if (type.layout == ValueLayout::Records ? type.recordSize != 304
                                            : type.layout == ValueLayout::SingleRecord && type.itemSize != 0)
      types.push_back(&type);
  return types;
}

// A receive takes at most 1 MiB; a poll's event holds at most 4 MiB of values.
constexpr std::size_t kReceiveBlock = 0x100000;
constexpr std::size_t kValueArea = 0x400000;

struct BlockSizeCase {
  std::uint32_t valueType;
  const char* what;
  std::size_t frameBytes;  // the whole frame, header included; 0: values of kValueArea
};
void PrintTo(const BlockSizeCase& c, std::ostream* os) { *os << "type" << c.valueType << "_" << c.what; }

std::vector<BlockSizeCase> blockSizeCases() {
  std::vector<BlockSizeCase> cases;
  for (const ValueTypeInfo* type : plainValueTypes()) {
    cases.push_back({type->code, "BelowAReceive", kReceiveBlock - 1});
    cases.push_back({type->code, "AtAReceive", kReceiveBlock});
    cases.push_back({type->code, "AboveAReceive", kReceiveBlock + 1});
    cases.push_back({type->code, "AboveTwoReceives", 2 * kReceiveBlock + 1});
    cases.push_back({type->code, "TheWholeEvent", 0});
  }
  return cases;
}

class BlockSizedMessage : public HostilePeer, public ::testing::WithParamInterface<BlockSizeCase> {};

// Whatever the receives cut it into, a message comes out whole, byte for
// byte, and the message after it too.
TEST_P(BlockSizedMessage, ComesOutWhole) {
  const auto& c = GetParam();
  const ValueTypeInfo& type = *findValueType(c.valueType);
  const std::string base = "/dev2345/sizes/";
  SizedValues values;
  std::string path;
  if (c.frameBytes == 0) {
    values = valuesOf(type, kValueArea);
    path = base + "whole";
  } else {
    // The path takes up what the values' layout leaves of the frame's size.
    constexpr std::size_t kFixed = 12 + 8;
    values = valuesOf(type, c.frameBytes - kFixed - base.size() - 8);
    path = base + std::string(c.frameBytes - kFixed - base.size() - values.bytes.size(), 'a');
    ASSERT_LE(path.size(), 255u);
  }
  const auto frame = test::makeFrame(kMsgNodeData, 0, test::nodeData(static_cast<std::uint16_t>(c.valueType),
                                                                      values.count, path, values.bytes));
  if (c.frameBytes != 0) {
    ASSERT_EQ(frame.size(), c.frameBytes);
  }
  const SizedValues small = valuesOf(type, type.layout == ValueLayout::Records ? type.recordSize : 96);
  FakeBinmsgPeer peer;
  peer.setHandler([&](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type != kMsgSubscribe) return;
    p.sendFrame(kMsgSubscribeReply, f.reference);
    auto all = frame;
    const auto next = test::makeFrame(kMsgNodeData, 0, test::nodeData(static_cast<std::uint16_t>(c.valueType),
                                                                       small.count, path, small.bytes));
    all.insert(all.end(), next.begin(), next.end());
    p.send(all);
  });
  connectTo(peer, 2000ms);
  connection.subscribe(NodePath(path));
  for (const SizedValues* expected : {static_cast<const SizedValues*>(&values), &small}) {
    connection.poll(*event, 5000);
    ASSERT_EQ(event->valueType, c.valueType);
    EXPECT_EQ(event->count, expected->count);
    EXPECT_EQ(std::string(event->path), asciiUpperCopy(path));
    ASSERT_EQ(0, std::memcmp(event->data, expected->bytes.data(), expected->bytes.size()))
        << expected->bytes.size() << " value bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryType, BlockSizedMessage, ::testing::ValuesIn(blockSizeCases()),
                         [](const auto& info) {
                           return "Type" + std::to_string(info.param.valueType) + "_" + info.param.what;
                         });

// One record beyond the event's value area: refused naming its path, and the
// stream goes on.
TEST_F(HostilePeer, ValuesBeyondTheEventAreRefusedAndTheStreamGoesOn) {
  for (const ValueTypeInfo* type : plainValueTypes()) {
    SCOPED_TRACE(type->name);
    const std::string path = "/dev2345/sizes/over" + std::to_string(type->code);
    const SizedValues over = valuesOf(*type, kValueArea + std::max<std::uint32_t>(type->recordSize, type->itemSize));
    ASSERT_GT(over.bytes.size(), kValueArea);
    const SizedValues small = valuesOf(*type, type->layout == ValueLayout::Records ? type->recordSize : 96);
    FakeBinmsgPeer peer;
    peer.setHandler([&](const PeerFrame& f, FakeBinmsgPeer& p) {
      if (f.type != kMsgSubscribe) return;
      p.sendFrame(kMsgSubscribeReply, f.reference);
      auto all = test::makeFrame(kMsgNodeData, 0,
                                 test::nodeData(static_cast<std::uint16_t>(type->code), over.count, path, over.bytes));
      const auto next = test::makeFrame(
          kMsgNodeData, 0, test::nodeData(static_cast<std::uint16_t>(type->code), small.count, path, small.bytes));
      all.insert(all.end(), next.begin(), next.end());
      p.send(all);
    });
    BinmsgConnection fresh;
    BinmsgTimeouts t;
    t.reply = 2000ms;
    fresh.setTimeouts(t);
    fresh.connect("127.0.0.1", peer.port(), 6);
    fresh.subscribe(NodePath(path));
    try {
      fresh.poll(*event, 5000);
      FAIL() << over.bytes.size() << " value bytes came out as " << event->count << " values";
    } catch (const QXException& e) {
      EXPECT_NE(e.message().find(path), std::string::npos) << e.message();
    }
    fresh.poll(*event, 5000);
    ASSERT_EQ(event->valueType, type->code);
    EXPECT_EQ(0, std::memcmp(event->data, small.bytes.data(), small.bytes.size()));
  }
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
