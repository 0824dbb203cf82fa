#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"

#include "io/protocol/session/binmsg/fake_binmsg_peer.hpp"
#include "io/protocol/session/binmsg/scope_messages.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <utility>

namespace qorvex {
namespace {

using test::FakeBinmsgPeer;
using test::PeerFrame;
using namespace std::chrono_literals;

BinmsgTimeouts shortTimeouts() {
  BinmsgTimeouts t;
  t.connect = 2000ms;
  t.hello = 2000ms;
  t.reply = 300ms;
  t.device = 300ms;
  t.sync = 300ms;
  t.vectorAck = 300ms;
  t.echo = 300ms;
  return t;
}

std::unique_ptr<QXEvent> makeEvent() { return std::make_unique<QXEvent>(); }

// Connected with the short time-outs and a period without polls of `noPoll`.
void connectWithNoPollPeriod(BinmsgConnection& connection, FakeBinmsgPeer& peer, std::chrono::milliseconds noPoll) {
  auto t = shortTimeouts();
  t.noPoll = noPoll;
  connection.setTimeouts(t);
  connection.connect("127.0.0.1", peer.port(), 6);
}

std::vector<std::uint8_t> f64Values(std::initializer_list<double> values) {
  std::vector<std::uint8_t> b;
  for (double v : values) binmsg::appendF64(b, v);
  return b;
}

std::vector<std::uint8_t> i64Values(std::initializer_list<std::int64_t> values) {
  std::vector<std::uint8_t> b;
  for (auto v : values) binmsg::appendI64(b, v);
  return b;
}

class BinmsgConnectionTest : public ::testing::Test {
protected:
  void connectTo(FakeBinmsgPeer& peer, ApiLevel level = 6) {
    connection.setTimeouts(shortTimeouts());
    connection.connect("127.0.0.1", peer.port(), level);
  }
  BinmsgConnection connection;
};

TEST_F(BinmsgConnectionTest, HelloOfADataServerGivesItsFeatures) {
  FakeBinmsgPeer peer("qxDataServer V22.04 revision 220400000");
  connectTo(peer, 6);
  EXPECT_TRUE(connection.isConnected());
  EXPECT_EQ(peer.clientHelloReply(), "proto bin v4 r386048378");
  EXPECT_FALSE(connection.isTolmServer());
  EXPECT_TRUE(connection.hasTransactionSupport());
  EXPECT_TRUE(connection.hasHighLevelGetSupport());
  EXPECT_TRUE(connection.hasSyncSetAcknowledged());
  EXPECT_TRUE(connection.hasNewTransactionMessages());
  EXPECT_EQ(connection.getApiLevel(), 6);
  connection.disconnect();
  EXPECT_FALSE(connection.isConnected());
  EXPECT_EQ(connection.getApiLevel(), 1);
  EXPECT_EQ(connection.receiveQueueSize(), 0u);
}

struct HelloCase {
  const char* hello;
  ApiLevel level;
  bool connects;
  const char* reply;
  bool acknowledged, transactions, newMessages;
};
void PrintTo(const HelloCase& c, std::ostream* os) { test::printFields(c, os); }

class HelloCases : public ::testing::TestWithParam<HelloCase> {};

TEST_P(HelloCases, ConnectsOrFailsAsAClientException) {
  const auto& c = GetParam();
  FakeBinmsgPeer peer(c.hello);
  BinmsgConnection connection;
  connection.setTimeouts(shortTimeouts());
  if (!c.connects) {
    EXPECT_THROW(connection.connect("127.0.0.1", peer.port(), c.level), ClientException);
    EXPECT_FALSE(connection.isConnected());
    return;
  }
  connection.connect("127.0.0.1", peer.port(), c.level);
  EXPECT_EQ(peer.clientHelloReply(), c.reply);
  EXPECT_EQ(connection.hasSyncSetAcknowledged(), c.acknowledged);
  EXPECT_EQ(connection.hasTransactionSupport(), c.transactions);
  EXPECT_EQ(connection.hasNewTransactionMessages(), c.newMessages);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HelloCases,
    ::testing::Values(HelloCase{"qxServer V1.0 revision 34346", 1, true, "proto bin", true, false, false},
                      HelloCase{"qxServer V1.0 revision 34346", 0, true, "proto bin 0", true, false, false},
                      HelloCase{"qxServer V1.0 revision 34345", 1, false, "", false, false, false},
                      HelloCase{"qxServer V1.0 revision 34346", 4, false, "", false, false, false},
                      HelloCase{"qxDataServer V22.02 revision 220200000", 1, true, "proto bin r386048378", true,
                                true, false},
                      HelloCase{"qxDataServer V22.02 revision 220400000\r", 5, true, "proto bin v4 r386048378",
                                true, true, true},
                      HelloCase{"qxDataServer V17.12 revision 50000", 1, true, "proto bin r386048378", false, false,
                                false},
                      HelloCase{"qxDataServer", 1, false, "", false, false, false},
                      HelloCase{"hello there", 1, false, "", false, false, false}), test::CaseName());

TEST(BinmsgConnectionSetUp, UnsupportedApiLevelIsRefusedBeforeAnySocket) {
  BinmsgConnection connection;
  EXPECT_THROW(connection.connect("127.0.0.1", 1, 2), ApiLevelException);
  EXPECT_THROW(connection.connect("127.0.0.1", 1, 3), ApiLevelException);
  EXPECT_EQ(connection.getApiLevel(), 1);
}

TEST(BinmsgConnectionSetUp, RefusedConnectionIsAConnectionError) {
  std::uint16_t port;
  {
    FakeBinmsgPeer peer;
    port = peer.port();
    peer.stop();
  }
  BinmsgConnection connection;
  EXPECT_THROW(connection.connect("127.0.0.1", port, 1), ApiConnectionException);
  EXPECT_FALSE(connection.isConnected());
}

TEST(BinmsgConnectionSetUp, SilentPeerTimesOutInsteadOfHanging) {
  FakeBinmsgPeer peer("");  // accepts, never says hello
  BinmsgConnection connection;
  auto t = shortTimeouts();
  t.hello = 200ms;
  connection.setTimeouts(t);
  try {
    connection.connect("127.0.0.1", peer.port(), 1);
    FAIL() << "connected to a silent peer";
  } catch (const ClientException& e) {
    EXPECT_EQ(e.code(), 0x800D);
  }
  EXPECT_FALSE(connection.isConnected());
}

TEST(BinmsgConnectionSetUp, MissingAcknowledgementTimesOutAndLeavesNoSession) {
  FakeBinmsgPeer peer("qxDataServer V23.02 revision 230241338", false);
  BinmsgConnection connection;
  auto t = shortTimeouts();
  t.hello = 200ms;
  connection.setTimeouts(t);
  EXPECT_THROW(connection.connect("127.0.0.1", peer.port(), 1), ClientException);
  EXPECT_FALSE(connection.isConnected());
  EXPECT_THROW(connection.getDoubleData(NodePath("/a")), ApiConnectionException);
}

TEST(BinmsgConnectionSetUp, RevisionBeyond32BitsFailsAndLeavesNoSession) {
  FakeBinmsgPeer peer("qxDataServer V23.02 revision 4294967296");
  BinmsgConnection connection;
  connection.setTimeouts(shortTimeouts());
  try {
    connection.connect("127.0.0.1", peer.port(), 1);
    ADD_FAILURE() << "a revision beyond 32 bits was taken";
  } catch (const ClientException& e) {
    EXPECT_NE(std::string(e.what()).find("revision 4294967296, outside the accepted range 0 to 4294967295"),
              std::string::npos)
        << e.what();
  }
  // A retried request must not find a half-open session.
  EXPECT_FALSE(connection.isConnected());
}

TEST(BinmsgConnectionSetUp, ErrorFrameInsteadOfAcknowledgementCarriesTheServersCode) {
  FakeBinmsgPeer peer("qxDataServer V23.02 revision 230241338", false);
  peer.setHandler([](const PeerFrame&, FakeBinmsgPeer&) {});
  std::thread answer([&] {
    // The peer acknowledges with an error once the client has answered.
    for (int i = 0; i < 200 && peer.clientHelloReply().empty(); ++i) std::this_thread::sleep_for(5ms);
    std::vector<std::uint8_t> body;
    binmsg::appendU16(body, 0x800C);
    binmsg::appendU32(body, 4);
    body.insert(body.end(), {'b', 'u', 's', 'y'});
    peer.sendFrame(kMsgError, 0, body);
  });
  BinmsgConnection connection;
  connection.setTimeouts(shortTimeouts());
  try {
    connection.connect("127.0.0.1", peer.port(), 1);
    ADD_FAILURE() << "connected";
  } catch (const ClientException& e) {
    EXPECT_EQ(e.code(), 0x800C);
    EXPECT_NE(std::string(e.what()).find("busy"), std::string::npos);
  }
  answer.join();
  EXPECT_FALSE(connection.isConnected());
}

// Answers gets with a status frame and a value frame.
void answerGet(const PeerFrame& f, FakeBinmsgPeer& p, std::uint16_t valueType, std::vector<std::uint8_t> value) {
  if (f.type != kMsgGet) return;
  p.sendFrame(kMsgGetStatus, f.reference, test::u32Body(1));
  p.sendFrame(kMsgNodeData, f.reference, test::nodeData(valueType, 1, test::bodyPath(f), value));
}

TEST_F(BinmsgConnectionTest, GetsConvertBetweenDoubleAndInteger) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (test::bodyPath(f) == "/int")
      answerGet(f, p, 2, i64Values({3}));
    else
      answerGet(f, p, 1, f64Values({-2.7}));
  });
  connectTo(peer);
  EXPECT_EQ(connection.getDoubleData(NodePath("/int")), 3.0);
  EXPECT_EQ(connection.getIntegerData(NodePath("/dbl")), -2);
  const auto frames = peer.frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].type, kMsgGet);
  EXPECT_EQ(frames[0].reference, 1);
  EXPECT_EQ(frames[1].reference, 2);
}

TEST_F(BinmsgConnectionTest, TimestampedComplexAndBinaryGets) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    const auto path = test::bodyPath(f);
    std::vector<std::uint8_t> v;
    binmsg::appendU64(v, 99);
    if (path == "/ts") {
      binmsg::appendF64(v, 1.5);
      answerGet(f, p, 32, v);
    } else if (path == "/cplx") {
      binmsg::appendF64(v, 1.0);
      binmsg::appendF64(v, -2.0);
      answerGet(f, p, 34, v);
    } else {
      binmsg::appendU32(v, 3);
      v.insert(v.end(), {'a', 'b', 'c'});
      answerGet(f, p, 38, v);
    }
  });
  connectTo(peer);
  EXPECT_EQ(connection.getDoubleData(NodePath("/ts")), 1.5);
  EXPECT_EQ(connection.getComplexData(NodePath("/cplx")), std::complex<double>(1.0, -2.0));
  EXPECT_EQ(connection.getBinaryData(NodePath("/bin")), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  EXPECT_THROW(connection.getComplexData(NodePath("/ts")), QXException);
}

TEST_F(BinmsgConnectionTest, GetErrors) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    const auto path = test::bodyPath(f);
    if (path == "/missing") {
      p.sendFrame(kMsgGetStatus, f.reference, test::u32Body(0));
    } else if (path == "/two") {
      p.sendFrame(kMsgGetStatus, f.reference, test::u32Body(1));
      p.sendFrame(kMsgNodeData, f.reference, test::nodeData(1, 2, path, f64Values({1, 2})));
    } else if (path == "/error") {
      std::vector<std::uint8_t> b;
      binmsg::appendU16(b, 0x8003);
      p.sendFrame(kMsgError, f.reference, b);
    } else if (path == "/short") {
      p.sendFrame(kMsgGetStatus, f.reference, std::vector<std::uint8_t>{1, 0});
    } else if (path == "/odd") {
      p.sendFrame(kMsgSetStatus, f.reference, test::u32Body(1));
    }
  });
  connectTo(peer);
  EXPECT_THROW(connection.getDoubleData(NodePath("/missing")), ApiNotFoundException);
  try {
    connection.getDoubleData(NodePath("/two"));
    ADD_FAILURE();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "A get command should only return a single value.");
  }
  try {
    connection.getDoubleData(NodePath("/error"));
    ADD_FAILURE();
  } catch (const ApiServerException& e) {
    EXPECT_EQ(e.code(), 0x8003);
  }
  EXPECT_THROW(connection.getDoubleData(NodePath("/short")), QXException);
  EXPECT_THROW(connection.getDoubleData(NodePath("/odd")), ApiCommandException);
  EXPECT_THROW(connection.getDoubleData(NodePath("/silent")), ApiTimeoutException);
  // The connection stays usable.
  EXPECT_THROW(connection.getDoubleData(NodePath("/missing")), ApiNotFoundException);
}

// A reply belongs to its request: once the call that sent it is over (timed
// out, answered) or when no request ever carried its reference, whatever
// comes for it is dropped, never raised by the next call.
enum class Stray { lateErrorOfATimedOutGet, duplicatedErrorOfAFinishedGet, duplicatedValueOfAFinishedGet, unsentReference };
void PrintTo(Stray kind, std::ostream* out) {
  constexpr const char* names[] = {"lateErrorOfATimedOutGet", "duplicatedErrorOfAFinishedGet",
                                   "duplicatedValueOfAFinishedGet", "unsentReference"};
  *out << names[static_cast<int>(kind)];
}

class StrayReplies : public BinmsgConnectionTest, public ::testing::WithParamInterface<Stray> {};

TEST_P(StrayReplies, AreDroppedAndTheNextCallGetsItsOwnReply) {
  FakeBinmsgPeer peer;
  std::uint16_t earlier = 0;
  std::vector<std::uint8_t> error;
  binmsg::appendU16(error, 0x8013);
  peer.setHandler([&](const PeerFrame& f, FakeBinmsgPeer& p) {
    const bool first = test::bodyPath(f) == "/first";
    if (first && GetParam() == Stray::lateErrorOfATimedOutGet) {
      earlier = f.reference;
      return;
    }
    if (!first) {
      // The stray reply goes ahead of this call's own answer.
      if (GetParam() == Stray::duplicatedValueOfAFinishedGet)
        p.sendFrame(kMsgNodeData, earlier, test::nodeData(1, 1, "/first", f64Values({7})));
      else
        p.sendFrame(kMsgError, GetParam() == Stray::unsentReference ? 4242 : earlier, error);
      answerGet(f, p, 1, f64Values({2.5}));
      return;
    }
    earlier = f.reference;
    if (GetParam() == Stray::unsentReference) earlier = 4242;
    if (GetParam() == Stray::duplicatedErrorOfAFinishedGet) {
      p.sendFrame(kMsgError, f.reference, error);
      return;
    }
    answerGet(f, p, 1, f64Values({1}));
  });
  connectTo(peer);
  if (GetParam() == Stray::lateErrorOfATimedOutGet)
    EXPECT_THROW(connection.getDoubleData(NodePath("/first")), ApiTimeoutException);
  else if (GetParam() == Stray::duplicatedErrorOfAFinishedGet)
    EXPECT_THROW(connection.getDoubleData(NodePath("/first")), ApiServerException);
  else
    EXPECT_EQ(connection.getDoubleData(NodePath("/first")), 1.0);
  EXPECT_EQ(connection.getDoubleData(NodePath("/second")), 2.5);
  EXPECT_EQ(connection.getDoubleData(NodePath("/third")), 2.5);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StrayReplies,
                         ::testing::Values(Stray::lateErrorOfATimedOutGet, Stray::duplicatedErrorOfAFinishedGet,
                                           Stray::duplicatedValueOfAFinishedGet, Stray::unsentReference),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

// Answers numeric sets as a data server does: status 1, then the value.
void answerSet(const PeerFrame& f, FakeBinmsgPeer& p) {
  const auto path = test::bodyPath(f);
  const std::size_t valueAt = 2 + path.size();
  std::vector<std::uint8_t> value(f.body.begin() + valueAt, f.body.end());
  std::uint16_t valueType = 1;
  if (f.type == kMsgSetInteger || f.type == kMsgSyncSetInteger) valueType = 2;
  if (f.type == kMsgSetComplex || f.type == kMsgSyncSetComplex) {
    valueType = 34;
    std::vector<std::uint8_t> v;
    binmsg::appendU64(v, 0);
    v.insert(v.end(), value.begin(), value.end());
    value = v;
  }
  if (path == "/clamp") {
    value = f64Values({10.0});
  }
  p.sendFrame(kMsgSetStatus, f.reference, test::u32Body(1));
  p.sendFrame(kMsgNodeData, f.reference, test::nodeData(valueType, 1, path, value));
}

TEST_F(BinmsgConnectionTest, NumericSetsInEveryMode) {
  FakeBinmsgPeer peer("qxDataServer V22.04 revision 220400000");
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgSetDouble || f.type == kMsgSyncSetDouble || f.type == kMsgSetInteger ||
        f.type == kMsgSyncSetInteger || f.type == kMsgSetComplex || f.type == kMsgSyncSetComplex)
      answerSet(f, p);
  });
  connectTo(peer);
  EXPECT_EQ(connection.setDoubleData(NodePath("/clamp"), 12.0, SetValueMode::sync), 10.0);
  EXPECT_EQ(connection.setIntegerData(NodePath("/i"), 5, SetValueMode::normal), 5);
  EXPECT_EQ(connection.setComplexData(NodePath("/c"), {1, 2}, SetValueMode::sync), std::complex<double>(1, 2));
  EXPECT_EQ(connection.setDoubleData(NodePath("/a"), 1.0, SetValueMode::async), std::nullopt);
  ASSERT_TRUE(peer.waitForFrames(4));
  const auto frames = peer.frames();
  EXPECT_EQ(frames[0].type, kMsgSyncSetDouble);
  EXPECT_EQ(frames[1].type, kMsgSetInteger);
  EXPECT_EQ(frames[2].type, kMsgSyncSetComplex);
  EXPECT_EQ(frames[3].type, kMsgSetDouble);
  EXPECT_NE(frames[3].reference, 0);
}

TEST_F(BinmsgConnectionTest, SyncSetBefore2202ReturnsNoAcknowledgedValue) {
  FakeBinmsgPeer peer("qxDataServer V17.12 revision 50000");
  peer.setHandler(answerSet);
  connectTo(peer, 1);
  EXPECT_EQ(connection.setDoubleData(NodePath("/clamp"), 12.0, SetValueMode::sync), std::nullopt);
}

TEST_F(BinmsgConnectionTest, ComplexSetOnADoubleNodeIsAMismatch) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    const auto path = test::bodyPath(f);
    if (path == "/code") {
      std::vector<std::uint8_t> b;
      binmsg::appendU16(b, 0x801C);
      p.sendFrame(kMsgError, f.reference, b);
      return;
    }
    p.sendFrame(kMsgSetStatus, f.reference, test::u32Body(1));
    p.sendFrame(kMsgNodeData, f.reference, test::nodeData(1, 1, path, f64Values({1.0})));
  });
  connectTo(peer);
  try {
    connection.setComplexData(NodePath("/dbl"), {1, 1}, SetValueMode::normal);
    ADD_FAILURE();
  } catch (const QXException& e) {
    EXPECT_NE(std::string(e.what()).find("/dbl"), std::string::npos);
  }
  EXPECT_THROW(connection.setComplexData(NodePath("/code"), {1, 1}, SetValueMode::normal), QXException);
  // A double set answered with a double is fine.
  EXPECT_EQ(connection.setDoubleData(NodePath("/dbl"), 1.0, SetValueMode::normal), 1.0);
}

TEST_F(BinmsgConnectionTest, AsyncSetErrorSurfacesInTheNextWait) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgSetDouble) {
      std::vector<std::uint8_t> b;
      binmsg::appendU16(b, 0x4003);
      binmsg::appendU32(b, 0);
      p.sendFrame(kMsgError, f.reference, b);
    } else {
      answerGet(f, p, 1, f64Values({1}));
    }
  });
  connectTo(peer);
  EXPECT_NO_THROW(connection.setDoubleData(NodePath("/nothing"), 1.0, SetValueMode::async));
  ASSERT_TRUE(peer.waitForFrames(1));
  EXPECT_THROW(connection.getDoubleData(NodePath("/x")), ApiServerException);
}

struct BytesStatusCase {
  std::uint32_t status;
  int code;
};
void PrintTo(const BytesStatusCase& c, std::ostream* os) { test::printFields(c, os); }
class BytesSetStatus : public ::testing::TestWithParam<BytesStatusCase> {};

TEST_P(BytesSetStatus, MapsTheServersStatus) {
  FakeBinmsgPeer peer;
  const auto c = GetParam();
  peer.setHandler([c](const PeerFrame& f, FakeBinmsgPeer& p) {
    p.sendFrame(kMsgSetStatus, f.reference, test::u32Body(c.status));
    if (c.status == 1) {
      p.sendFrame(kMsgNodeData, f.reference, test::nodeData(2, 1, test::bodyPath(f), i64Values({3})));
    }
  });
  BinmsgConnection connection;
  connection.setTimeouts(shortTimeouts());
  connection.connect("127.0.0.1", peer.port(), 6);
  if (c.code == 0) {
    EXPECT_NO_THROW(connection.setStringData(NodePath("/s"), "abc", SetValueMode::normal));
  } else {
    try {
      connection.setStringData(NodePath("/s"), "abc", SetValueMode::normal);
      ADD_FAILURE();
    } catch (const ClientException& e) {
      EXPECT_EQ(e.code(), c.code);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Statuses, BytesSetStatus,
                         ::testing::Values(BytesStatusCase{1, 0}, BytesStatusCase{0, 0x4003},
                                           BytesStatusCase{3, 0x4005}, BytesStatusCase{4, 0x801C},
                                           BytesStatusCase{7, 0x800F}), test::CaseName());

TEST_F(BinmsgConnectionTest, BytesSetAcknowledgedWithAnotherLengthIsAnInternalError) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    p.sendFrame(kMsgSetStatus, f.reference, test::u32Body(1));
    p.sendFrame(kMsgNodeData, f.reference, test::nodeData(2, 1, test::bodyPath(f), i64Values({2})));
  });
  connectTo(peer);
  EXPECT_THROW(connection.setStringData(NodePath("/s"), "abc", SetValueMode::sync), ApiInternalException);
}

TEST_F(BinmsgConnectionTest, ListNodesLowerCasesAndSplits) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgListNodes) {
      const std::string text = "/DEV1/DEMODS\n/dev1/sigins";
      std::vector<std::uint8_t> b(text.begin(), text.end());
      b.push_back(0);
      p.sendFrame(kMsgListNodesReply, f.reference, b);
    } else if (f.type == kMsgListNodesJson) {
      const std::string text = "{\"a\":1}";
      std::vector<std::uint8_t> b(text.begin(), text.end());
      b.push_back(0);
      b.push_back('z');
      p.sendFrame(kMsgListNodesJsonReply, f.reference, b);
    }
  });
  connectTo(peer);
  auto two = PathExpressionList::fromCommaSeparated("/dev1/*,/dev2/*");
  EXPECT_THROW(connection.listNodes(two, 0), QXAPIException);
  auto one = PathExpressionList::fromCommaSeparated("/dev1");
  EXPECT_EQ(connection.listNodes(one, 0), (std::vector<std::string>{"/dev1/demods", "/dev1/sigins"}));
  EXPECT_EQ(connection.listNodesJson(one, 0), "{\"a\":1}");
  ASSERT_TRUE(peer.waitForFrames(2));
  EXPECT_EQ(peer.frames().size(), 2u);  // nothing was sent for the refused list
}

TEST_F(BinmsgConnectionTest, TransactionGoesOutAsOneWrite) {
  FakeBinmsgPeer peer("qxDataServer V22.04 revision 220400000");
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgEndTransaction) p.sendFrame(kMsgTransactionEndReply, f.reference);
  });
  connectTo(peer);
  connection.beginTransaction();
  connection.setDoubleData(NodePath("/a"), 1.0, SetValueMode::transactional);
  connection.setIntegerData(NodePath("/b"), 2, SetValueMode::transactional);
  EXPECT_TRUE(peer.frames().empty());
  connection.endTransaction();
  const auto frames = peer.frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].type, kMsgBeginTransaction);
  EXPECT_EQ(frames[0].reference, 0);
  EXPECT_EQ(frames[1].type, kMsgSetDouble);
  EXPECT_EQ(frames[2].type, kMsgSetInteger);
  EXPECT_EQ(frames[3].type, kMsgEndTransaction);
  EXPECT_EQ(binmsg::loadU64(frames[3].body.data()), 60u);
}

TEST_F(BinmsgConnectionTest, OldTransactionMessages) {
  FakeBinmsgPeer peer("qxDataServer V22.02 revision 220200000");
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgTransaction && f.body.at(0) == 1) p.sendFrame(kMsgTransactionEndReply, f.reference);
  });
  connectTo(peer);
  connection.beginTransaction();
  connection.setDoubleData(NodePath("/a"), 1.0, SetValueMode::transactional);
  connection.endTransaction();
  const auto frames = peer.frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].type, kMsgTransaction);
  EXPECT_EQ(frames[0].body, std::vector<std::uint8_t>{0});
  EXPECT_EQ(frames[2].body, std::vector<std::uint8_t>{1});
}

TEST_F(BinmsgConnectionTest, PollDeliversUnsolicitedDataInArrivalOrder) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type != kMsgSubscribe) return;
    p.sendFrame(kMsgSubscribeReply, f.reference);
    std::vector<std::uint8_t> both = test::makeFrame(kMsgNodeData, 0, test::nodeData(1, 3, "/dev1/a", f64Values({1, 2, 3})));
    auto second = test::makeFrame(kMsgNodeData, 0, test::nodeData(2, 1, "/dev1/b", i64Values({7})));
    both.insert(both.end(), second.begin(), second.end());
    p.send(both);
  });
  connectTo(peer);
  connection.subscribe(NodePath("/dev1/a"));
  auto event = makeEvent();
  connection.poll(*event, 1000);
  ASSERT_EQ(event->valueType, 1u);
  EXPECT_EQ(event->count, 3u);
  EXPECT_STREQ(event->path, "/DEV1/A");
  EXPECT_EQ(event->value.untyped, event->data);
  EXPECT_EQ(event->value.doubleData[2], 3.0);
  connection.poll(*event, 1000);
  ASSERT_EQ(event->valueType, 2u);
  EXPECT_STREQ(event->path, "/DEV1/B");
  connection.poll(*event, 0);
  EXPECT_EQ(event->valueType, 0u);
  EXPECT_EQ(event->count, 0u);
}

TEST_F(BinmsgConnectionTest, PollConsumesStrayRepliesSilentlyAndChecksPathLength) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    p.sendFrame(kMsgSetStatus, 77, test::u32Body(1));  // nobody waits for it
    p.sendFrame(kMsgNodeData, 0, test::nodeData(1, 1, "/" + std::string(255, 'a'), f64Values({1})));
    p.sendFrame(kMsgNodeData, 0, test::nodeData(1, 1, "/" + std::string(254, 'a'), f64Values({1})));
  });
  connectTo(peer);
  connection.setDoubleData(NodePath("/x"), 1.0, SetValueMode::async);
  auto event = makeEvent();
  EXPECT_THROW(connection.poll(*event, 1000), ApiLengthException);
  connection.poll(*event, 1000);
  EXPECT_EQ(event->valueType, 1u);
  EXPECT_EQ(std::string(event->path).size(), 255u);
}

TEST_F(BinmsgConnectionTest, UnpolledDataIsDroppedAfterTheNoPollPeriod) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgSubscribe) {
      // Before the reply, so that the subscribe call has taken it in: data
      // still in the socket has not begun to wait, however slow the client.
      p.sendFrame(kMsgNodeData, 0, test::nodeData(1, 1, "/old", f64Values({1})));
      p.sendFrame(kMsgSubscribeReply, f.reference);
    } else {
      answerGet(f, p, 1, f64Values({1}));
      p.sendFrame(kMsgNodeData, 0, test::nodeData(1, 1, "/new", f64Values({2})));
    }
  });
  connectWithNoPollPeriod(connection, peer, 100ms);
  connection.subscribe(NodePath("/old"));
  std::this_thread::sleep_for(250ms);  // let the no-poll period pass on purpose
  connection.getDoubleData(NodePath("/x"));
  auto event = makeEvent();
  connection.poll(*event, 500);
  ASSERT_EQ(event->valueType, 1u);
  EXPECT_STREQ(event->path, "/NEW");
}

// A poll that takes a queued event, without waiting or reading the socket,
// still counts as a poll, at the time it took the event: the data queued
// behind it is not dropped by the next call, however long ago the clock was
// last read; but once the period has passed after that poll, the next call
// drops what still waits, and its paths are flagged.
TEST_F(BinmsgConnectionTest, APollFromTheQueueRestartsTheNoPollPeriod) {
  FakeBinmsgPeer peer;
  int gets = 0;
  peer.setHandler([&](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgSubscribe) {
      p.sendFrame(kMsgSubscribeReply, f.reference);
      return;
    }
    // Before the first reply, so that the get has taken them in.
    if (++gets == 1)
      for (const char* path : {"/a", "/b", "/c", "/d", "/e"})
        p.sendFrame(kMsgNodeData, 0, test::nodeData(1, 1, path, f64Values({1})));
    answerGet(f, p, 1, f64Values({1}));
  });
  connectWithNoPollPeriod(connection, peer, 100ms);
  connection.subscribe(NodePath("/a"));
  connection.getDoubleData(NodePath("/x"));
  std::this_thread::sleep_for(250ms);  // the queued data waits past the period on purpose
  auto event = makeEvent();
  for (const char* expected : {"/A", "/B", "/C"}) {
    SCOPED_TRACE(expected);
    connection.poll(*event, 500);
    ASSERT_EQ(event->valueType, 1u) << "dropped after a poll";
    EXPECT_STREQ(event->path, expected);
    connection.getDoubleData(NodePath("/x"));
  }
  EXPECT_FALSE(connection.takeDataLoss("/b"));
  EXPECT_FALSE(connection.takeDataLoss("/c"));
  // The last poll takes /d from the queue; the period passes after it.
  connection.poll(*event, 500);
  ASSERT_STREQ(event->path, "/D");
  std::this_thread::sleep_for(250ms);  // the period passes after the poll on purpose
  connection.getDoubleData(NodePath("/x"));
  connection.poll(*event, 50);
  EXPECT_EQ(event->valueType, 0u) << "/e waited past the period after the last poll and is dropped";
  EXPECT_TRUE(connection.takeDataLoss("/e"));
}

// What the no-poll period drops is flagged as lost on the next poll of its
// path; scope data goes by whole shots only, so a shot the last poll took the
// first part of still comes whole.
TEST_F(BinmsgConnectionTest, TheNoPollDropFlagsItsLossAndKeepsTheRestOfATakenShot) {
  const std::string scope = "/dev1/scopes/0/wave";
  auto shotMessage = [&](std::uint32_t sequence, std::vector<std::uint32_t> frameNumbers) {
    std::vector<test::Bytes> frames;
    for (const std::uint32_t n : frameNumbers) {
      test::ScopeFrameFields fields;
      fields.sequence = sequence;
      fields.frameNumber = n;
      frames.push_back(test::scopeFrame(fields));
    }
    return test::scopeMessage(scope, frames);
  };
  FakeBinmsgPeer peer;
  int gets = 0;
  peer.setHandler([&](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgSubscribe) {
      p.sendFrame(kMsgSubscribeReply, f.reference);
      p.sendFrame(kMsgNodeData, 0, shotMessage(1, {0}));
      return;
    }
    if (f.type != kMsgGet) return;
    if (++gets == 1) {
      // Before the reply: the rest of shot 1, a value, and a whole shot 2.
      p.sendFrame(kMsgNodeData, 0, shotMessage(1, {1}));
      p.sendFrame(kMsgNodeData, 0, test::nodeData(1, 1, "/old", f64Values({1})));
      p.sendFrame(kMsgNodeData, 0, shotMessage(2, {0, 1}));
    }
    answerGet(f, p, 1, f64Values({1}));
  });
  connectWithNoPollPeriod(connection, peer, 100ms);
  connection.subscribe(NodePath(scope));
  auto event = makeEvent();
  connection.poll(*event, 50);  // takes the first part of shot 1
  ASSERT_EQ(event->valueType, 0u);
  connection.getDoubleData(NodePath("/x"));
  std::this_thread::sleep_for(250ms);  // let the no-poll period pass on purpose
  connection.getDoubleData(NodePath("/x"));
  connection.poll(*event, 500);
  ASSERT_EQ(event->valueType, 36u) << "the rest of shot 1 was dropped";
  EXPECT_EQ(readLittleEndian<std::uint32_t>(event->data + 60), 1u);  // sequence
  EXPECT_EQ(event->data[81], 1);  // blockmarker: the shot ends here
  EXPECT_EQ(event->data[82], 0);  // flags: nothing padded
  EXPECT_EQ(readLittleEndian<std::uint32_t>(event->data + 84), 1024u);
  connection.poll(*event, 50);
  EXPECT_EQ(event->valueType, 0u) << "shot 2 and /old went with the no-poll period";
  EXPECT_TRUE(connection.takeDataLoss("/old"));
  EXPECT_TRUE(connection.takeDataLoss(scope));
}

// The no-poll period measures how long data waits unpolled, not how long
// the script went without polling while there was nothing to poll: a list
// subscribed after a long set-up keeps the data its first paths stream while
// the later ones are subscribed, and so does a subscription after an idle
// spell with everything polled.
TEST_F(BinmsgConnectionTest, DataOfASubscriptionAfterAnIdleSpellIsNotDroppedAsUnpolled) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgSubscribe) {
      // The first path streams before the second one's reply comes.
      p.sendFrame(kMsgSubscribeReply, f.reference);
      const std::string path = test::bodyPath(f);
      if (path != "/b") p.sendFrame(kMsgNodeData, 0, test::nodeData(1, 1, path, f64Values({1})));
    } else {
      answerGet(f, p, 1, f64Values({1}));
    }
  });
  connectWithNoPollPeriod(connection, peer, 100ms);
  auto event = makeEvent();
  // The first list is the connection's first subscription; the second comes
  // after everything was polled.
  for (const auto& [first, polled] : {std::pair{"/a", "/A"}, std::pair{"/c", "/C"}}) {
    SCOPED_TRACE(first);
    std::this_thread::sleep_for(250ms);  // let the no-poll period pass on purpose, with nothing to poll
    connection.subscribeAll({NodePath(first), NodePath("/b")});
    connection.getDoubleData(NodePath("/x"));
    connection.poll(*event, 500);
    ASSERT_EQ(event->valueType, 1u) << "the first path's data was dropped";
    EXPECT_STREQ(event->path, polled);
    EXPECT_FALSE(connection.takeDataLoss(first));
  }
}

// An update of a node subscribed long ago, the first data in a while, waited
// no longer than since it came.
TEST_F(BinmsgConnectionTest, AnUpdateAfterAnIdleSpellIsNotDroppedAsUnpolled) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgSubscribe) {
      p.sendFrame(kMsgSubscribeReply, f.reference);
    } else {
      if (test::bodyPath(f) == "/changing") p.sendFrame(kMsgNodeData, 0, test::nodeData(1, 1, "/s", f64Values({2})));
      answerGet(f, p, 1, f64Values({1}));
    }
  });
  connectWithNoPollPeriod(connection, peer, 100ms);
  connection.subscribe(NodePath("/s"));
  std::this_thread::sleep_for(250ms);  // let the no-poll period pass on purpose, with nothing to poll
  connection.getDoubleData(NodePath("/x"));
  connection.getDoubleData(NodePath("/changing"));  // the update comes with this reply
  connection.getDoubleData(NodePath("/x"));
  auto event = makeEvent();
  connection.poll(*event, 500);
  ASSERT_EQ(event->valueType, 1u) << "the update was dropped";
  EXPECT_STREQ(event->path, "/S");
  EXPECT_FALSE(connection.takeDataLoss("/s"));
}

TEST_F(BinmsgConnectionTest, SyncDropsDataReceivedBeforeItsReply) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgSync) {
      p.sendFrame(kMsgNodeData, 0, test::nodeData(1, 1, "/before", f64Values({1})));
      p.sendFrame(kMsgSyncReply, f.reference);
      p.sendFrame(kMsgNodeData, 0, test::nodeData(1, 1, "/after", f64Values({1})));
    }
  });
  connectTo(peer);
  connection.sync();
  auto event = makeEvent();
  connection.poll(*event, 500);
  ASSERT_EQ(event->valueType, 1u);
  EXPECT_STREQ(event->path, "/AFTER");
  connection.echoDevice(DeviceSerial(std::string("dev8")));
  EXPECT_EQ(peer.frames().back().type, kMsgSync);
}

// A peer that answers subscriptions only once all of them have arrived, and
// then last first: a client waiting for each reply before sending the next
// request times out. The peer copies its handler per frame: the state lives
// in the test.
struct HeldBackSubscriptions {
  std::size_t expected;
  std::string failing;  // answered with an error
  std::vector<PeerFrame> pending;
  FakeBinmsgPeer::Handler handler() {
    return [this](const PeerFrame& f, FakeBinmsgPeer& p) { answer(f, p); };
  }
  void answer(const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgUnsubscribe) p.sendFrame(kMsgUnsubscribeReply, f.reference);
    if (f.type != kMsgSubscribe) return;
    pending.push_back(f);
    if (pending.size() < expected) return;
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
      if (test::bodyPath(*it) == failing) {
        std::vector<std::uint8_t> b;
        binmsg::appendU16(b, 0x8004);
        p.sendFrame(kMsgError, it->reference, b);
      } else {
        p.sendFrame(kMsgSubscribeReply, it->reference);
      }
    }
    pending.clear();
  }
};

std::vector<NodePath> demodPaths(int n) {
  std::vector<NodePath> paths;
  for (int i = 0; i < n; ++i) paths.emplace_back("/dev1/demods/" + std::to_string(i) + "/sample");
  return paths;
}

TEST_F(BinmsgConnectionTest, SubscribingManyPathsOverlapsTheRequests) {
  FakeBinmsgPeer peer;
  HeldBackSubscriptions held{6, "", {}};
  peer.setHandler(held.handler());
  connectTo(peer);
  connection.subscribeAll(demodPaths(6));
  const auto frames = peer.frames();
  ASSERT_EQ(frames.size(), 6u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].type, kMsgSubscribe);
    EXPECT_EQ(test::bodyPath(frames[i]), demodPaths(6)[i].str());
  }
  // The connection goes on in step.
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) { answerGet(f, p, 1, f64Values({2.5})); });
  EXPECT_EQ(connection.getDoubleData(NodePath("/dev1/x")), 2.5);
}

TEST_F(BinmsgConnectionTest, AFailedSubscriptionAmongManyLeavesWhatOneByOneWould) {
  FakeBinmsgPeer peer;
  HeldBackSubscriptions held{6, "/dev1/demods/2/sample", {}};
  peer.setHandler(held.handler());
  connectTo(peer);
  try {
    connection.subscribeAll(demodPaths(6));
    ADD_FAILURE() << "no error";
  } catch (const ApiServerException& e) {
    EXPECT_EQ(e.code(), 0x8004);
  }
  // The three paths after the failed one were subscribed by the overlap and
  // are unsubscribed again; the two before it stay.
  ASSERT_TRUE(peer.waitForFrames(9));
  std::vector<std::string> undone;
  for (const auto& f : peer.frames())
    if (f.type == kMsgUnsubscribe) undone.push_back(test::bodyPath(f));
  EXPECT_EQ(undone, (std::vector<std::string>{"/dev1/demods/3/sample", "/dev1/demods/4/sample",
                                              "/dev1/demods/5/sample"}));
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) { answerGet(f, p, 1, f64Values({1})); });
  EXPECT_EQ(connection.getDoubleData(NodePath("/dev1/x")), 1.0);
}

TEST_F(BinmsgConnectionTest, SubscribingManyPathsIgnoresRepliesToReferencesNeverSent) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    std::vector<std::uint8_t> error;
    binmsg::appendU16(error, 0x8004);
    p.sendFrame(kMsgError, static_cast<std::uint16_t>(f.reference + 1000), error);
    p.sendFrame(kMsgSubscribeReply, f.reference);
  });
  connectTo(peer);
  EXPECT_NO_THROW(connection.subscribeAll(demodPaths(4)));
}

TEST_F(BinmsgConnectionTest, TooLongPathAmongManyIsRefusedBeforeAnyIsSent) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgSubscribe) p.sendFrame(kMsgSubscribeReply, f.reference);
    answerGet(f, p, 1, f64Values({1}));
  });
  connectTo(peer);
  std::vector<NodePath> paths = demodPaths(3);
  paths.emplace_back("/dev1/" + std::string(70000, 'x'));
  try {
    connection.subscribeAll(paths);
    ADD_FAILURE() << "no error";
  } catch (const ClientException& e) {
    EXPECT_EQ(e.code(), ApiLengthException().code());
    EXPECT_EQ(std::string(e.what()),
              "Path too long: 70006 bytes, the limit is 65535 bytes (path '/dev1/" + std::string(250, 'x') +
                  "...' (70006 bytes))");
  }
  EXPECT_EQ(connection.getDoubleData(NodePath("/dev1/x")), 1.0);
  const auto frames = peer.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].type, kMsgGet);
}

TEST_F(BinmsgConnectionTest, SubscriptionsAndPollDataRequests) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgSubscribe) p.sendFrame(kMsgSubscribeReply, f.reference);
    if (f.type == kMsgUnsubscribe) p.sendFrame(kMsgUnsubscribeReply, f.reference);
    if (f.type == kMsgListNodes) {
      std::string t = "/dev1/a,/dev1/b";
      std::vector<std::uint8_t> b(t.begin(), t.end());
      b.push_back(0);
      p.sendFrame(kMsgListNodesReply, f.reference, b);
    }
    if (f.type == kMsgGetAsPollData) {
      p.sendFrame(kMsgGetStatus, f.reference, test::u32Body(1));
      p.sendFrame(kMsgNodeData, 0, test::nodeData(1, 1, test::bodyPath(f), f64Values({4})));
    }
  });
  connectTo(peer);
  connection.subscribe(NodePath("/dev1"));
  EXPECT_EQ(connection.unsubscribe(NodePath("/dev1")), (std::vector<std::string>{"/dev1/a", "/dev1/b"}));
  EXPECT_TRUE(connection.asyncSubscribe(NodePath("/dev1/a"), true, 42));
  EXPECT_TRUE(connection.asyncGetValueAsPollData(NodePath("/dev1/a"), 43));
  connection.getValueAsPollData(NodePath("/dev1/v"));
  auto event = makeEvent();
  connection.poll(*event, 500);
  EXPECT_STREQ(event->path, "/DEV1/V");
  const auto frames = peer.frames();
  ASSERT_GE(frames.size(), 6u);
  EXPECT_EQ(frames[1].type, kMsgListNodes);
  EXPECT_EQ(binmsg::loadU32(frames[1].body.data() + frames[1].body.size() - 4), 39u);
  EXPECT_EQ(frames[2].type, kMsgUnsubscribe);
  EXPECT_EQ(frames[3].type, kMsgAsyncSubscribe);
  EXPECT_EQ(frames[3].reference, 0);
  EXPECT_EQ(binmsg::loadU32(frames[3].body.data() + frames[3].body.size() - 4), 42u);
  EXPECT_EQ(frames[4].type, kMsgAsyncGetAsPollData);
  EXPECT_EQ(frames[5].type, kMsgGetAsPollData);
}

TEST_F(BinmsgConnectionTest, DeviceCommands) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgUpdateDevices) p.sendFrame(kMsgUpdateDevicesReply, f.reference);
    if (f.type == kMsgConnectDevice) p.sendFrame(kMsgConnectDeviceReply, f.reference);
  });
  connectTo(peer);
  connection.updateDevices();
  connection.connectDevice(DeviceSerial(std::string("dev12")), device_interface::gbe1, "");
  EXPECT_THROW(connection.disconnectDevice(DeviceSerial(std::string("dev12"))), ApiTimeoutException);
  const auto frames = peer.frames();
  ASSERT_EQ(frames.size(), 3u);
  binmsg::Bytes expected;
  appendStringToMessage(expected, "DEV12");
  appendStringToMessage(expected, "1GbE");
  appendStringToMessage(expected, "");
  EXPECT_EQ(frames[1].body, expected);
}

// A peer that ends the connection while a request or a poll waits: the
// waiting call tells what happened, the connection counts as not connected,
// later calls say so, and connect() really connects again.
struct LossCase {
  const char* name;
  bool duringPoll;
  bool reset;
  const char* reason;
};
void PrintTo(const LossCase& c, std::ostream* os) { test::printFields(c, os); }

class ConnectionLoss : public BinmsgConnectionTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(ConnectionLoss, ClosesTheConnectionAndConnectReconnects) {
  const auto& c = GetParam();
  FakeBinmsgPeer peer;
  peer.setHandler([&c](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgSubscribe) p.sendFrame(kMsgSubscribeReply, f.reference);
    if (f.type == kMsgGet || (c.duringPoll && f.type == kMsgSubscribe)) {
      if (c.reset)
        p.resetClient();
      else
        p.closeClient();
    }
  });
  connectTo(peer);
  const std::string name = "127.0.0.1:" + std::to_string(peer.port());
  try {
    if (c.duringPoll) {
      connection.subscribe(NodePath("/dev1/a"));
      auto event = makeEvent();
      connection.poll(*event, 5000);
    } else {
      connection.getDoubleData(NodePath("/a"));
    }
    FAIL() << "no error";
  } catch (const ApiConnectionException& e) {
    EXPECT_EQ(e.code(), 0x800C);
    EXPECT_EQ(e.message(), "Connection to " + name + " lost: " + c.reason + ".");
  }
  EXPECT_FALSE(connection.isConnected());
  try {
    connection.getDoubleData(NodePath("/a"));
    FAIL() << "request on a lost connection";
  } catch (const ApiConnectionException& e) {
    EXPECT_EQ(e.message(), "Not connected to the data server at " + name + ": the connection was lost (" + c.reason +
                               "). Connect again to go on.");
  }

  FakeBinmsgPeer restarted;
  restarted.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type != kMsgGet) return;
    p.sendFrame(kMsgGetStatus, f.reference, test::u32Body(1));
    p.sendFrame(kMsgNodeData, f.reference, test::nodeData(1, 1, test::bodyPath(f), f64Values({2.5})));
  });
  connectTo(restarted);
  EXPECT_TRUE(connection.isConnected());
  EXPECT_EQ(connection.getDoubleData(NodePath("/a")), 2.5);
}

INSTANTIATE_TEST_SUITE_P(Endings, ConnectionLoss,
                         ::testing::Values(LossCase{"ClosedDuringGet", false, false, "the server closed it"},
                                           LossCase{"ResetDuringGet", false, true, "the server reset it"},
                                           LossCase{"ClosedDuringPoll", true, false, "the server closed it"},
                                           LossCase{"ResetDuringPoll", true, true, "the server reset it"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BinmsgConnectionTest, VectorIsSentInBlocksWithOneReference) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgVectorBlock) p.sendFrame(kMsgVectorBlockAck, f.reference);
  });
  connectTo(peer);
  struct Progress : ProgressCallback {
    std::vector<double> values;
    void onProgress(double v) override { values.push_back(v); }
  };
  auto progress = std::make_shared<Progress>();
  connection.setProgressCallback(progress);
  std::vector<double> data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<double>(i);
  connection.setVector(NodePath("/v"), data.data(), 5, data.size(), SetValueMode::normal);
  const auto frames = peer.frames();
  ASSERT_EQ(frames.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    BodyReader r(frames[i].body.data(), frames[i].body.size());
    EXPECT_EQ(r.string(), "/v");
    EXPECT_EQ(r.u64(), 1000u);
    EXPECT_EQ(r.u64(), i * 128);
    EXPECT_EQ(r.u32(), i < 7 ? 128u : 104u);
    EXPECT_EQ(r.u8(), 5);
    EXPECT_EQ(r.f64(), static_cast<double>(i * 128));
    EXPECT_EQ(frames[i].reference, frames[0].reference);
  }
  EXPECT_EQ(progress->values.back(), 1.0);
}

TEST_F(BinmsgConnectionTest, EmptyAndTextVectors) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgVectorBlock) p.sendFrame(kMsgVectorBlockAck, f.reference);
  });
  connectTo(peer);
  struct Progress : ProgressCallback {
    std::vector<double> values;
    void onProgress(double v) override { values.push_back(v); }
  };
  auto progress = std::make_shared<Progress>();
  connection.setProgressCallback(progress);
  connection.setVector(NodePath("/v"), nullptr, 2, 0, SetValueMode::normal);
  ASSERT_FALSE(progress->values.empty());
  for (double v : progress->values) EXPECT_EQ(v, 1.0);  // an empty upload is complete, never 0/0
  const char text[10] = {'a', 'b', 0, 'c'};
  connection.setVector(NodePath("/t"), text, 6, 10, SetValueMode::normal);
  const auto frames = peer.frames();
  ASSERT_EQ(frames.size(), 2u);
  BodyReader r0(frames[0].body.data(), frames[0].body.size());
  r0.string();
  r0.skip(16);
  EXPECT_EQ(r0.u32(), 0u);
  BodyReader r1(frames[1].body.data(), frames[1].body.size());
  r1.string();
  EXPECT_EQ(r1.u64(), 2u);
  r1.skip(8);
  EXPECT_EQ(r1.u32(), 2u);
  EXPECT_THROW(connection.setVector(NodePath("/t"), text, 9, 1, SetValueMode::normal), ApiLengthException);
}

TEST_F(BinmsgConnectionTest, VectorAcknowledgementErrorsAndTimeOut) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (test::bodyPath(f) == "/bad") {
      std::vector<std::uint8_t> b;
      binmsg::appendU16(b, 0x8006);
      p.sendFrame(kMsgError, f.reference, b);
    }
  });
  connectTo(peer);
  std::uint8_t bytes[4] = {1, 2, 3, 4};
  try {
    connection.setVector(NodePath("/bad"), bytes, 0, 4, SetValueMode::normal);
    ADD_FAILURE();
  } catch (const ApiServerException& e) {
    EXPECT_EQ(e.code(), 0x8006);
  }
  EXPECT_THROW(connection.setVector(NodePath("/silent"), bytes, 0, 4, SetValueMode::normal), ApiTimeoutException);
}

// The blocks of an upload do not wait for each other's acknowledgements: a
// peer that answers none of them before the last has arrived still gets the
// whole vector well within the acknowledgement time-out.
TEST_F(BinmsgConnectionTest, VectorBlocksLeaveBeforeTheirAcknowledgements) {
  // Before the peer: its thread uses it until the peer is destroyed, also
  // when a failed call unwinds the test.
  std::vector<std::uint16_t> unanswered;
  FakeBinmsgPeer peer;
  peer.setHandler([&unanswered](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type != kMsgVectorBlock) return;
    unanswered.push_back(f.reference);
    BodyReader r(f.body.data(), f.body.size());
    r.string();
    const std::uint64_t total = r.u64();
    const std::uint64_t offset = r.u64();
    if (offset + r.u32() < total) return;
    for (const auto reference : unanswered) p.sendFrame(kMsgVectorBlockAck, reference);
    unanswered.clear();
  });
  connectTo(peer);
  std::vector<double> data(131072);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = 0.5 * static_cast<double>(i);
  connection.setVector(NodePath("/v"), data.data(), 5, data.size(), SetValueMode::normal);
  const auto frames = peer.frames();
  ASSERT_EQ(frames.size(), 1024u);
  std::vector<double> received;
  for (const auto& f : frames) {
    BodyReader r(f.body.data(), f.body.size());
    r.string();
    r.skip(16);
    const std::uint32_t n = r.u32();
    r.u8();
    for (std::uint32_t i = 0; i < n; ++i) received.push_back(r.f64());
  }
  EXPECT_EQ(received, data);
}

// A block refused in the middle of an upload fails the upload with a server
// error; the answers the peer still gives to the later blocks of that upload
// belong to it, not to the request that happens to wait when they arrive.
TEST_F(BinmsgConnectionTest, ARefusedMiddleBlockFailsTheUploadAlone) {
  std::vector<std::uint16_t> held;  // later blocks, answered once the next request is in; outlives the peer
  FakeBinmsgPeer peer;
  auto refuse = [](FakeBinmsgPeer& p, std::uint16_t reference, std::uint16_t code) {
    std::vector<std::uint8_t> b;
    binmsg::appendU16(b, code);
    p.sendFrame(kMsgError, reference, b);
  };
  peer.setHandler([&held, refuse](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgGet) {
      for (const auto reference : held) refuse(p, reference, 0x8012);  // out of sequence
      held.clear();
      p.sendFrame(kMsgGetStatus, f.reference, test::u32Body(1));
      p.sendFrame(kMsgNodeData, f.reference, test::nodeData(1, 1, test::bodyPath(f), f64Values({2.5})));
      return;
    }
    if (f.type != kMsgVectorBlock) return;
    BodyReader r(f.body.data(), f.body.size());
    r.string();
    r.u64();
    const std::uint64_t block = r.u64() / 128;
    if (block < 3) p.sendFrame(kMsgVectorBlockAck, f.reference);
    else if (block == 3) refuse(p, f.reference, 0x8006);
    else held.push_back(f.reference);
  });
  connectTo(peer);
  std::vector<double> data(1000, 1.0);
  try {
    connection.setVector(NodePath("/v"), data.data(), 5, data.size(), SetValueMode::normal);
    ADD_FAILURE();
  } catch (const ApiServerException& e) {
    EXPECT_EQ(e.code(), 0x8006);
  }
  ASSERT_TRUE(peer.waitForFrames(8));
  EXPECT_EQ(connection.getDoubleData(NodePath("/a")), 2.5);
  EXPECT_EQ(connection.getDoubleData(NodePath("/b")), 2.5);
}

TEST_F(BinmsgConnectionTest, CancelStopsTheUploadAfterOneBlock) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgVectorBlock) p.sendFrame(kMsgVectorBlockAck, f.reference);
  });
  connectTo(peer);
  struct CancelAfterOne : CancelCallback, ProgressCallback {
    int blocks = 0;
    bool isCancelled() override { return blocks >= 1; }
    void onProgress(double) override { ++blocks; }
  };
  auto cb = std::make_shared<CancelAfterOne>();
  connection.setCancelCallback(std::shared_ptr<CancelCallback>(cb, cb.get()));
  connection.setProgressCallback(std::shared_ptr<ProgressCallback>(cb, cb.get()));
  std::vector<std::uint8_t> data(5000);
  connection.setVector(NodePath("/v"), data.data(), 0, data.size(), SetValueMode::normal);
  ASSERT_TRUE(peer.waitForFrames(1));
  EXPECT_EQ(peer.frames().size(), 1u);
}

TEST_F(BinmsgConnectionTest, GetNodesGivesLazyEventsAndReportsFailedNodes) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type != kMsgGetNodes) return;
    const bool fail = test::bodyPath(f) == "/fail";
    p.sendFrame(kMsgGetNodesCount, f.reference, test::u32Body(fail ? 2 : 2));
    p.sendFrame(kMsgNodeData, f.reference, test::nodeData(1, 1, "/Dev1/A", f64Values({1.5})));
    if (fail) {
      std::vector<std::uint8_t> b;
      binmsg::appendU16(b, 0x4003);
      appendStringToMessage(b, "/DEV1/B");
      p.sendFrame(kMsgError, f.reference, b);
    } else {
      p.sendFrame(kMsgNodeData, f.reference, test::nodeData(2, 1, "/dev1/b", i64Values({2})));
    }
    p.sendFrame(kMsgGetNodesEnd, f.reference);
  });
  connectTo(peer);
  auto paths = PathExpressionList::fromCommaSeparated("/dev1/a,/dev1/b");
  auto events = connection.getNodes(paths, 0);
  ASSERT_EQ(events.size(), 2u);
  auto event = makeEvent();
  events[0]->fillEvent(*event);
  EXPECT_EQ(event->valueType, 1u);
  EXPECT_STREQ(event->path, "/Dev1/A");  // as received
  EXPECT_EQ(event->value.doubleData[0], 1.5);
  EXPECT_FALSE(events[0]->isEmpty());
  events.clear();
  auto failing = PathExpressionList::fromCommaSeparated("/fail");
  try {
    connection.getNodes(failing, 0);
    ADD_FAILURE();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Getting one or more nodes from the data server failed. Refer to the log file for details.");
  }
}

TEST_F(BinmsgConnectionTest, GetNodesTimeOutSendsACancel) {
  FakeBinmsgPeer peer;
  connectTo(peer);
  auto paths = PathExpressionList::fromCommaSeparated("/dev1");
  EXPECT_THROW(connection.getNodes(paths, 0), ApiTimeoutException);
  ASSERT_TRUE(peer.waitForFrames(2));
  const auto frames = peer.frames();
  EXPECT_EQ(frames[1].type, kMsgCancel);
  BodyReader r(frames[1].body.data(), frames[1].body.size());
  EXPECT_EQ(r.u32(), 1u);
  EXPECT_EQ(r.u16(), frames[0].reference);
}

TEST_F(BinmsgConnectionTest, LazyEventAfterDisconnectIsRefusedSafely) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    p.sendFrame(kMsgGetNodesCount, f.reference, test::u32Body(1));
    p.sendFrame(kMsgNodeData, f.reference, test::nodeData(1, 1, "/a", f64Values({1.5})));
    p.sendFrame(kMsgGetNodesEnd, f.reference);
  });
  connectTo(peer);
  auto paths = PathExpressionList::fromCommaSeparated("/a");
  auto events = connection.getNodes(paths, 0);
  connection.disconnect();
  auto event = makeEvent();
  EXPECT_THROW(events.at(0)->fillEvent(*event), ApiConnectionException);
}

// A Tolm server: echo nodes answer the written value; unrelated data polled
// meanwhile stays for the caller.
TEST(BinmsgTolm, SyncEchoesThroughEveryDeviceAndKeepsOtherData) {
  FakeBinmsgPeer peer("qxServer V1.0 revision 40000");
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    const auto path = test::bodyPath(f);
    if (f.type == kMsgListNodes) {
      std::string t = "dev1\ndev2\nzi";
      std::vector<std::uint8_t> b(t.begin(), t.end());
      b.push_back(0);
      p.sendFrame(kMsgListNodesReply, f.reference, b);
    } else if (f.type == kMsgSubscribe) {
      p.sendFrame(kMsgSubscribeReply, f.reference);
      p.sendFrame(kMsgNodeData, 0, test::nodeData(1, 1, "/dev1/other", f64Values({9})));
    } else if (f.type == kMsgUnsubscribe) {
      p.sendFrame(kMsgUnsubscribeReply, f.reference);
    } else if (f.type == kMsgSetInteger) {
      const std::string device = path.substr(0, path.find("/status"));
      std::vector<std::uint8_t> value(f.body.begin() + 2 + path.size(), f.body.end());
      p.sendFrame(kMsgNodeData, 0, test::nodeData(2, 1, device + "/status/ECHOREAD", value));
    }
  });
  BinmsgConnection connection;
  connection.setTimeouts(shortTimeouts());
  connection.connect("127.0.0.1", peer.port(), 1);
  EXPECT_TRUE(connection.isTolmServer());
  EXPECT_FALSE(connection.hasTransactionSupport());
  connection.sync();
  auto event = makeEvent();
  connection.poll(*event, 500);
  EXPECT_STREQ(event->path, "/DEV1/OTHER");
  const auto frames = peer.frames();
  int subscribes = 0, unsubscribes = 0;
  for (const auto& f : frames) {
    subscribes += f.type == kMsgSubscribe;
    unsubscribes += f.type == kMsgUnsubscribe;
  }
  EXPECT_EQ(subscribes, 2);
  EXPECT_EQ(unsubscribes, 2);
  EXPECT_FALSE(connection.asyncSubscribe(NodePath("/dev1/a"), true, 5));
}

TEST(BinmsgTolm, EchoWithoutAnswerTimesOut) {
  FakeBinmsgPeer peer("qxServer V1.0 revision 40000");
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type == kMsgSubscribe) p.sendFrame(kMsgSubscribeReply, f.reference);
  });
  BinmsgConnection connection;
  connection.setTimeouts(shortTimeouts());
  connection.connect("127.0.0.1", peer.port(), 1);
  EXPECT_THROW(connection.echoDevice(DeviceSerial(std::string("dev3"))), ApiTimeoutException);
}

TEST(BinmsgConnectionState, RequestsWithoutSessionAreRefused) {
  BinmsgConnection connection;
  auto event = makeEvent();
  EXPECT_THROW(connection.poll(*event, 0), ApiConnectionException);
  EXPECT_THROW(connection.subscribe(NodePath("/a")), ApiConnectionException);
  EXPECT_THROW(connection.setBinaryData(NodePath("/a"), {}, SetValueMode::normal), ApiConnectionException);
  EXPECT_TRUE(connection.needsServerRevisionCheck());
  auto copy = connection.clone();
  EXPECT_FALSE(copy->isConnected());
}

}  // namespace
}  // namespace qorvex

namespace qorvex {
namespace {

// ---------------------------------------------------------------- hostile peers

std::vector<std::uint8_t> repeatedRecord(std::size_t recordSize, std::size_t records, std::uint64_t firstTimestamp) {
  std::vector<std::uint8_t> b;
  for (std::size_t i = 0; i < records; ++i) {
    binmsg::appendU64(b, firstTimestamp + i);
    b.resize(b.size() + recordSize - 8, 0x11);
  }
  return b;
}

// One vector block: timestamp, payload length, eight header words, data.
std::vector<std::uint8_t> vectorBlock(std::uint32_t elementType, std::uint32_t totalBytes, std::size_t dataBytes) {
  std::vector<std::uint8_t> b;
  binmsg::appendU64(b, 500);
  binmsg::appendU16(b, static_cast<std::uint16_t>(32 + dataBytes));
  for (std::uint32_t word : {1u, 0u, elementType, totalBytes, 0u, 0u, 0u, 0u}) binmsg::appendU32(b, word);
  b.resize(b.size() + dataBytes, 0x22);
  return b;
}

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// A data message whose count does not match the bytes it carries: nothing
// of it reaches the caller, and the next message comes through unchanged.
struct CountCase {
  const char* name;
  std::uint16_t valueType;
  std::uint32_t count;
  std::vector<std::uint8_t> values;
};
// The payload runs to kilobytes: its size is enough to tell the cases apart.
void PrintTo(const CountCase& c, std::ostream* os) {
  *os << c.name << ": value type " << c.valueType << ", count " << c.count << ", " << c.values.size() << " bytes";
}

class MiscountedData : public BinmsgConnectionTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(MiscountedData, IsCorruptedAndNeverDelivered) {
  const auto& c = GetParam();
  FakeBinmsgPeer peer;
  peer.setHandler([&c](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type != kMsgSubscribe) return;
    p.sendFrame(kMsgSubscribeReply, f.reference);
    // A correct message first, so that stale bytes sit in the event's value area.
    p.sendFrame(kMsgNodeData, 0, test::nodeData(32, 3, "/dev1/a", repeatedRecord(16, 3, 100)));
    p.sendFrame(kMsgNodeData, 0, test::nodeData(c.valueType, c.count, "/dev1/bad", c.values));
    p.sendFrame(kMsgNodeData, 0, test::nodeData(32, 1, "/dev1/after", repeatedRecord(16, 1, 300)));
  });
  connectTo(peer);
  connection.subscribe(NodePath("/dev1"));
  auto event = makeEvent();
  connection.poll(*event, 2000);
  ASSERT_EQ(event->count, 3u);
  try {
    connection.poll(*event, 2000);
    FAIL() << "delivered " << event->count << " values of type " << event->valueType;
  } catch (const QXException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Corrupted data detected in the communication between an API session and the "
                                          "data server. The data message of path '/dev1/bad' with value type " +
                                              std::to_string(c.valueType) + " announces ",
                                          0),
              0u)
        << e.what();
  }
  EXPECT_EQ(event->valueType, 0u);
  EXPECT_EQ(event->count, 0u);
  EXPECT_TRUE(connection.isConnected());
  connection.poll(*event, 2000);
  EXPECT_STREQ(event->path, "/DEV1/AFTER");
  EXPECT_EQ(event->count, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MiscountedData,
    ::testing::Values(CountCase{"DoublesClaimingMore", 1, 1000, f64Values({1.5})},
                      CountCase{"DoublesClaimingAllOfU32", 1, 0xFFFFFFFFu, f64Values({1.5})},
                      CountCase{"DoublesClaimingFewer", 1, 1, f64Values({1.5, 2.5})},
                      CountCase{"TimestampedReplayingOlderRecords", 32, 3, repeatedRecord(16, 1, 200)},
                      CountCase{"DemodulatorSamplesClaimingMore", 3, 1000, repeatedRecord(64, 1, 200)},
                      CountCase{"DemodulatorSampleCutShort", 3, 1, cut(repeatedRecord(64, 1, 200), 40)},
                      CountCase{"ByteArraysClaimingMore", 7, 2, {3, 0, 0, 0, 'a', 'b', 'c'}},
                      CountCase{"VectorClaimingManyBlocks", 67, 1000, vectorBlock(5, 64, 64)},
                      CountCase{"VectorOfDoublesWithAHalfElement", 67, 1, vectorBlock(5, 64, 12)},
                      CountCase{"VectorWithPayloadBeyondTheBody", 67, 1, cut(vectorBlock(5, 64, 64), 90)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BinmsgConnectionTest, WellCountedDataOfEveryKindIsDelivered) {
  FakeBinmsgPeer peer;
  peer.setHandler([](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type != kMsgSubscribe) return;
    p.sendFrame(kMsgSubscribeReply, f.reference);
    p.sendFrame(kMsgNodeData, 0, test::nodeData(3, 2, "/dev1/demod", repeatedRecord(64, 2, 7)));
    p.sendFrame(kMsgNodeData, 0, test::nodeData(7, 1, "/dev1/bytes", {3, 0, 0, 0, 'a', 'b', 'c'}));
    p.sendFrame(kMsgNodeData, 0, test::nodeData(67, 1, "/dev1/vector", vectorBlock(5, 64, 64)));
    // The last frame of a vector may carry bytes beyond the vector's end.
    p.sendFrame(kMsgNodeData, 0, test::nodeData(67, 1, "/dev1/tail", vectorBlock(5, 56, 64)));
  });
  connectTo(peer);
  connection.subscribe(NodePath("/dev1"));
  auto event = makeEvent();
  for (std::uint32_t type : {3u, 7u, 67u, 67u}) {
    connection.poll(*event, 2000);
    EXPECT_EQ(event->valueType, type);
  }
}

// A peer that sends data messages with random counts and bodies: every
// event the client delivers is one message exactly as it was sent, every
// message whose count does not fit its bytes is refused, and the connection
// stays usable throughout.
TEST_F(BinmsgConnectionTest, RandomlyMiscountedDataNeverDeliversAnythingNotSent) {
  struct Sent {
    std::uint16_t valueType;
    std::uint32_t count;
    std::vector<std::uint8_t> values;
    bool honest;
  };
  std::mt19937 rng(20261214);
  std::vector<Sent> sent;
  for (int i = 0; i < 300; ++i) {
    const std::pair<std::uint16_t, std::size_t> kinds[] = {{1, 8}, {3, 64}, {32, 16}, {67, 0}};
    const auto [type, size] = kinds[rng() % 4];
    Sent m{type, 0, {}, true};
    if (type == 67) {
      m.values = vectorBlock(5, 64, 8 * (rng() % 9));
      m.count = rng() % 4 ? 1 : static_cast<std::uint32_t>(rng() % 5);
      m.honest = m.count == 1;
    } else {
      const std::size_t records = rng() % 5;
      m.values = repeatedRecord(size, records, rng());
      if (rng() % 4 == 0) m.values.resize(m.values.size() - std::min<std::size_t>(m.values.size(), rng() % 9));
      m.count = rng() % 3 ? static_cast<std::uint32_t>(records) : static_cast<std::uint32_t>(rng());
      m.honest = std::uint64_t{m.count} * size == m.values.size();
    }
    sent.push_back(std::move(m));
  }
  FakeBinmsgPeer peer;
  peer.setHandler([&sent](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type != kMsgSubscribe) return;
    p.sendFrame(kMsgSubscribeReply, f.reference);
    for (std::size_t i = 0; i < sent.size(); ++i)
      p.sendFrame(kMsgNodeData, 0, test::nodeData(sent[i].valueType, sent[i].count, "/m" + std::to_string(i),
                                                  sent[i].values));
    p.sendFrame(kMsgNodeData, 0, test::nodeData(1, 0, "/end", {}));
  });
  connectTo(peer);
  connection.subscribe(NodePath("/m"));
  auto event = makeEvent();
  std::size_t delivered = 0, refused = 0;
  std::vector<bool> seen(sent.size(), false);
  for (int polls = 0; polls < 1000; ++polls) {
    try {
      connection.poll(*event, 2000);
    } catch (const QXException&) {
      ++refused;
      EXPECT_EQ(event->count, 0u);
      continue;
    }
    ASSERT_NE(event->valueType, 0u) << "data stopped coming";
    const std::string path = event->path;
    if (path == "/END") break;
    const std::size_t i = std::stoul(path.substr(2));
    ASSERT_LT(i, sent.size());
    const Sent& m = sent[i];
    EXPECT_TRUE(m.honest) << "message " << i << " claims " << m.count << " values in " << m.values.size() << " bytes";
    EXPECT_FALSE(seen[i]);
    seen[i] = true;
    EXPECT_EQ(event->count, m.count);
    if (m.valueType != 67 && !m.values.empty()) {
      EXPECT_EQ(std::memcmp(event->data, m.values.data(), m.values.size()), 0);
    }
    ++delivered;
  }
  std::size_t honest = 0;
  for (const auto& m : sent) honest += m.honest;
  EXPECT_EQ(delivered, honest);
  EXPECT_EQ(refused, sent.size() - honest);
  EXPECT_TRUE(connection.isConnected());
}

// Bytes written before the client's end of the stream refused them.
std::uint64_t sendUntilRefused(FakeBinmsgPeer& peer, std::uint64_t total) {
  const std::vector<std::uint8_t> chunk(1 << 20, 0x5A);
  std::uint64_t sent = 0;
  while (sent < total) {
    if (peer.send(chunk)) break;
    sent += chunk.size();
  }
  return sent;
}

std::uint64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

TEST(BinmsgHostilePeer, OversizedFrameClosesTheConnectionAtOnce) {
  FakeBinmsgPeer peer;
  std::promise<void> headerSent;
  peer.setHandler([&](const PeerFrame& f, FakeBinmsgPeer& p) {
    if (f.type != kMsgGet) return;
    std::vector<std::uint8_t> header;
    binmsg::appendHeader(header, binmsg::FrameHeader{kMsgNodeData, 0x80000000u, f.reference});
    p.send(header);
    headerSent.set_value();
  });
  BinmsgConnection connection;
  BinmsgTimeouts timeouts;  // the protocol's own 15 s: a stall must not be waited out
  connection.setTimeouts(timeouts);
  connection.connect("127.0.0.1", peer.port(), 6);
  const std::uint64_t residentBefore = residentBytes();
  std::uint64_t sent = 0;
  std::thread flood([&] {
    // The peer stalls after the header, then sends 1 GB of "body".
    headerSent.get_future().wait_for(std::chrono::seconds(5));
    sent = sendUntilRefused(peer, 1ull << 30);
  });
  const auto begin = std::chrono::steady_clock::now();
  try {
    connection.getDoubleData(NodePath("/a"));
    ADD_FAILURE() << "a value from a 2 GiB frame";
  } catch (const ApiTimeoutException&) {
    ADD_FAILURE() << "waited for the body of an oversized frame";
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Corrupted data detected in the communication between an API session and the data server.");
  }
  const auto failedAfter = std::chrono::steady_clock::now() - begin;
  EXPECT_FALSE(connection.isConnected());
  flood.join();
  EXPECT_LT(sent, 1ull << 30) << "the client kept reading after the oversized header";
  EXPECT_LT(residentBytes(), residentBefore + (256ull << 20));
  EXPECT_LT(failedAfter, std::chrono::seconds(15));
  EXPECT_THROW(connection.getDoubleData(NodePath("/a")), ApiConnectionException);
}

}  // namespace
}  // namespace qorvex
