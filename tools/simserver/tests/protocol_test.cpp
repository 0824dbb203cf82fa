// The server's protocol handling, exercised over TCP with hand-built frames.
#include <cmath>
#include <regex>
#include <thread>

#include "qorvex/result_codes.h"
#include "server_fixture.hpp"
#include "support/param_names.hpp"

namespace qorvex::simserver::test {
namespace {

TEST_F(ServerTest, HelloBannerCarriesThePackedRevision) {
  RawClient c(server->port());
  std::string banner = c.readLine();
  EXPECT_EQ(banner, "qxDataServer V23.01 revision 230112345");
  EXPECT_TRUE(std::regex_match(banner, std::regex("qxDataServer V([0-9]+)\\.([0-9]+) revision ([0-9]+).*")));
  c.sendRaw("proto bin v4 r386048378\n");
  auto ack = c.readFrame();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->type, 1);
  EXPECT_EQ(ack->reference, 0);
  EXPECT_TRUE(ack->body.empty());
  auto hello = journaled(0);
  ASSERT_EQ(hello.size(), 1u);
  EXPECT_EQ(hello[0].note, "proto bin v4 r386048378");
}

TEST_F(ServerTest, UnknownProtocolLineIsRefusedWithAnErrorFrame) {
  RawClient c(server->port());
  c.readLine();
  c.sendRaw("proto json\n");
  auto f = c.readFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->type, 16);
  EXPECT_EQ(f->errorCode(), QX_ERROR_CONNECTION);
  EXPECT_TRUE(c.closedByPeer());
}

TEST_F(ServerTest, ConfiguredRefusalAnswersTheHelloWithItsCode) {
  ServerOptions o;
  o.handler.refuseHello = HelloRefusal{QX_ERROR_TOO_MANY_SESSIONS, "Too many sessions."};
  startServer(o);
  RawClient c(server->port());
  c.readLine();
  c.sendRaw("proto bin r386048378\n");
  auto f = c.readFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->type, 16);
  EXPECT_EQ(f->errorCode(), QX_ERROR_TOO_MANY_SESSIONS);
  EXPECT_EQ(f->errorText(), "Too many sessions.");
}

TEST_F(ServerTest, GetOfRevisionIsStatusThenTimestampedInteger) {
  auto c = connect();
  c->sendRaw(Bytes{0x04, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x12, 0x00,
                   '/', 'q', 'x', '/', 'a', 'b', 'o', 'u', 't', '/', 'r', 'e', 'v', 'i', 's', 'i', 'o', 'n'});
  auto status = c->expect(6, 7);
  EXPECT_EQ(status.u32(0), 1u);
  auto value = c->expect(15, 7);
  EXPECT_EQ(value.valueType(), 33);
  EXPECT_EQ(value.count(), 1u);
  EXPECT_EQ(value.path(), "/qx/about/revision");
  EXPECT_EQ(value.i64(value.valuesAt() + 8), 230112345);
}

TEST_F(ServerTest, GetsOfDeviceProperties) {
  auto c = connect();
  struct Case { const char* path; double expected; };
  for (Case k : {Case{"/dev2345/system/properties/timebase", 1 / 1.8e9}, Case{"/dev3456/system/properties/timebase", 1 / 60e6},
                 Case{"/qx/clockbase", 210e6}, Case{"/dev3456/system/properties/maxdemodrate", 1.6e6}}) {
    c->send(4, 3, Body().str(k.path));
    c->expect(6, 3);
    auto v = c->expect(15, 3);
    EXPECT_EQ(v.valueType(), 32) << k.path;
    EXPECT_DOUBLE_EQ(v.f64(v.valuesAt() + 8), k.expected) << k.path;
  }
  c->send(4, 4, Body().str("/dev3456/features/devtype"));
  c->expect(6, 4);
  auto t = c->expect(15, 4);
  EXPECT_EQ(t.valueType(), 38);
  std::size_t at = t.valuesAt() + 8;
  EXPECT_EQ(std::string(t.body.begin() + static_cast<long>(at) + 4, t.body.end()), "PellLI");
}

TEST_F(ServerTest, GetOfUnknownNodeIsStatusZeroAndWriteOnlyIsAnError) {
  auto c = connect();
  c->send(4, 1, Body().str("/dev2345/nothing"));
  EXPECT_EQ(c->expect(6, 1).u32(0), 0u);
  c->send(4, 2, Body().str("/dev2345/system/sim/writeonly"));
  EXPECT_EQ(c->expect(16, 2).errorCode(), QX_ERROR_WRITEONLY);
  c->send(5, 3, Body().str("/dev2345/nothing"));
  EXPECT_EQ(c->expect(6, 3).u32(0), 0u);
}

struct SetCase {
  const char* name;
  std::uint16_t type;
  const char* path;
  Bytes value;
  std::uint16_t replyValueType;  // 0: expect an error frame
  double applied;                // or the error code
};
void PrintTo(const SetCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }

class SetTest : public ServerTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetTest, RepliesWithTheValueActuallyApplied) {
  const SetCase& k = GetParam();
  auto c = connect();
  c->send(k.type, 42, Body().str(k.path).raw(k.value));
  if (k.replyValueType == 0) {
    EXPECT_EQ(c->expect(16, 42).errorCode(), static_cast<std::uint16_t>(k.applied));
    return;
  }
  EXPECT_EQ(c->expect(10, 42).u32(0), 1u);
  auto v = c->expect(15, 42);
  EXPECT_EQ(v.valueType(), k.replyValueType);
  EXPECT_EQ(v.count(), 1u);
  EXPECT_EQ(v.path(), k.path);
  double got = k.replyValueType == 1 ? v.f64(v.valuesAt()) : k.replyValueType == 2 ? static_cast<double>(v.i64(v.valuesAt())) : v.f64(v.valuesAt() + 8);
  EXPECT_DOUBLE_EQ(got, k.applied);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, SetTest,
    ::testing::Values(
        SetCase{"double", 8, "/dev2345/system/sim/double", Body().f64(2.5), 1, 2.5},
        SetCase{"doubleClamped", 20, "/dev2345/system/sim/double", Body().f64(5e9), 1, 1e6},
        SetCase{"integerClamped", 19, "/dev2345/system/sim/integer", Body().i64(-5000), 2, -1000},
        SetCase{"doubleToInteger", 8, "/dev2345/system/sim/integer", Body().f64(2.6), 2, 3},
        SetCase{"integerToDouble", 7, "/dev2345/system/sim/double", Body().i64(7), 1, 7},
        SetCase{"complex", 49, "/dev2345/system/sim/complex", Body().f64(1.5).f64(-2), 34, 1.5},
        SetCase{"doubleToComplex", 8, "/dev2345/system/sim/complex", Body().f64(4), 34, 4},
        SetCase{"complexToDouble", 48, "/dev2345/system/sim/double", Body().f64(1).f64(1), 0, QX_ERROR_NOT_SUPPORTED},
        SetCase{"readOnly", 8, "/dev2345/system/sim/readonly", Body().f64(1), 0, QX_ERROR_READONLY},
        SetCase{"stream", 8, "/dev2345/demods/0/sample", Body().f64(1), 0, QX_ERROR_READONLY},
        SetCase{"numberToString", 7, "/dev2345/system/sim/string", Body().i64(1), 0, QX_ERROR_GETDATA_TYPE_MISMATCH},
        SetCase{"demodRateQuantized", 20, "/dev3456/demods/0/rate", Body().f64(1000.3), 1, 60e6 / 59982},
        SetCase{"timeConstantClamped", 20, "/dev3456/demods/0/timeconstant", Body().f64(1e-9), 1, -(14 / 60e6) / std::log(0.5000038146972656)},
        SetCase{"writeOnlyTakesSets", 8, "/dev2345/system/sim/writeonly", Body().f64(3), 1, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTest, SetOfUnknownNodeIsStatusZero) {
  auto c = connect();
  c->send(8, 5, Body().str("/dev2345/nothing").f64(1));
  EXPECT_EQ(c->expect(10, 5).u32(0), 0u);
}

struct BytesCase {
  const char* path;
  const char* text;
  std::uint32_t status;
};
void PrintTo(const BytesCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }

class BytesSetTest : public ServerTest, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(BytesSetTest, StatusWords) {
  auto c = connect();
  c->send(21, 9, Body().str(GetParam().path).arr(GetParam().text));
  auto status = c->expect(10, 9);
  EXPECT_EQ(status.u32(0), GetParam().status);
  if (GetParam().status == 1) {
    auto v = c->expect(15, 9);
    EXPECT_EQ(v.valueType(), 2);
    EXPECT_EQ(v.i64(v.valuesAt()), static_cast<std::int64_t>(std::string(GetParam().text).size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Bytes, BytesSetTest,
                         ::testing::Values(BytesCase{"/dev2345/system/sim/string", "hello", 1},
                                           BytesCase{"/dev2345/system/sim/keyword", "manual", 1},
                                           BytesCase{"/dev2345/system/sim/keyword", "sometimes", 3},
                                           BytesCase{"/dev2345/demods/0/order", "fourth", 1},
                                           BytesCase{"/dev2345/demods/0/order", "ninth", 3},
                                           BytesCase{"/dev2345/system/sim/double", "1.0", 4},
                                           BytesCase{"/dev2345/nothing", "x", 0}), qorvex::test::CaseName());

TEST_F(ServerTest, KeywordSetChangesTheIntegerValue) {
  auto c = connect();
  c->send(9, 1, Body().str("/dev2345/demods/0/order").arr("fourth"));
  c->expect(10, 1);
  c->expect(15, 1);
  c->send(4, 2, Body().str("/dev2345/demods/0/order"));
  c->expect(6, 2);
  auto v = c->expect(15, 2);
  EXPECT_EQ(v.i64(v.valuesAt() + 8), 4);
}

TEST_F(ServerTest, ProgramMemoryReadsItsSizeAndTakesBytes) {
  auto c = connect();
  c->send(4, 1, Body().str("/dev2345/cpus/0/program"));
  c->expect(6, 1);
  auto size = c->expect(15, 1);
  EXPECT_EQ(size.i64(size.valuesAt() + 8), 65535);
  c->send(9, 2, Body().str("/dev2345/cpus/0/program").arr(std::string(1000, 'p')));
  c->expect(10, 2);
  EXPECT_EQ(c->expect(15, 2).i64(0 + 8 + 23), 1000);
}

TEST_F(ServerTest, ListReplyIsNamesAndATerminatingByte) {
  auto c = connect();
  c->send(2, 11, Body().str("/dev2345/demods/0").u32(listflag::absolute));
  auto f = c->expect(3, 11);
  ASSERT_FALSE(f.body.empty());
  EXPECT_EQ(f.body.back(), 0);
  std::string text(f.body.begin(), f.body.end() - 1);
  EXPECT_NE(text.find("/dev2345/demods/0/timeconstant\n"), std::string::npos);
  EXPECT_EQ(journaled(2).at(0).flags, static_cast<std::uint32_t>(listflag::absolute));
}

TEST_F(ServerTest, ListAsJsonDescribesEveryLeaf) {
  auto c = connect();
  c->send(35, 12, Body().str("/dev2345/oscs/0").u32(0));
  auto f = c->expect(36, 12);
  ASSERT_FALSE(f.body.empty());
  EXPECT_EQ(f.body.back(), 0);
  std::string json(f.body.begin(), f.body.end() - 1);
  EXPECT_NE(json.find("\"/dev2345/oscs/0/freq\""), std::string::npos);
  EXPECT_NE(json.find("\"Unit\":\"Hz\""), std::string::npos);
  c->send(35, 13, Body().str("/nothing").u32(0));
  EXPECT_TRUE(c->expect(36, 13).body.empty());
}

TEST_F(ServerTest, DeviceCommandsAndSync) {
  auto c = connect();
  c->send(17, 1);
  c->expect(18, 1);
  c->send(22, 2, Body().str("DEV2345").str("1GbE").str(""));
  c->expect(23, 2);
  c->send(22, 3, Body().str("DEV9999").str("1GbE").str(""));
  EXPECT_EQ(c->expect(16, 3).errorCode(), QX_ERROR_DEVICE_NOT_FOUND);
  c->send(24, 4, Body().str("DEV3456"));
  c->expect(25, 4);
  c->send(26, 5);
  auto sync = c->expect(27, 5);
  EXPECT_TRUE(sync.body.empty());
  auto journal = journaled(22);
  EXPECT_EQ(journal.at(0).path, "DEV2345");
  EXPECT_EQ(journal.at(0).value, "1GbE");
}

TEST_F(ServerTest, SyncComesAfterTheRepliesOfEarlierRequests) {
  auto c = connect();
  // Written in one piece: the replies must come back in request order.
  Bytes batch;
  for (std::uint16_t r = 1; r <= 20; ++r) {
    auto f = RawClient::frame(8, r, Body().str("/dev2345/system/sim/double").f64(r));
    batch.insert(batch.end(), f.begin(), f.end());
  }
  auto s = RawClient::frame(26, 99);
  batch.insert(batch.end(), s.begin(), s.end());
  c->sendRaw(batch);
  for (std::uint16_t r = 1; r <= 20; ++r) {
    c->expect(10, r);
    c->expect(15, r);
  }
  c->expect(27, 99);
}

TEST_F(ServerTest, UnknownMessageTypeAndMalformedBodyAreErrors) {
  auto c = connect();
  c->send(99, 1);
  EXPECT_EQ(c->expect(16, 1).errorCode(), QX_ERROR_NOT_SUPPORTED);
  c->send(8, 2, Body().str("/dev2345/system/sim/double"));  // value missing
  EXPECT_EQ(c->expect(16, 2).errorCode(), QX_ERROR_COMMAND);
  c->send(4, 3, Bytes{0xFF, 0xFF, 'a'});  // path length past the body
  EXPECT_EQ(c->expect(16, 3).errorCode(), QX_ERROR_COMMAND);
  c->send(4, 4, Body().str("/qx/clockbase"));  // still serving
  c->expect(6, 4);
}

TEST_F(ServerTest, BadFrameLengthClosesOnlyThatConnection) {
  auto bad = connect();
  auto good = connect();
  bad->sendRaw(Bytes{4, 0, 0, 0, 5, 0, 0, 0, 3, 0, 0, 0});
  auto f = bad->readFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->type, 16);
  EXPECT_EQ(f->errorCode(), QX_ERROR_LENGTH);
  EXPECT_TRUE(bad->closedByPeer());
  good->send(4, 1, Body().str("/qx/clockbase"));
  good->expect(6, 1);
}

TEST_F(ServerTest, NewTransactionAppliesQueuedSetsInOrderAtItsEnd) {
  auto c = connect();
  Bytes batch;
  auto append = [&](const Bytes& f) { batch.insert(batch.end(), f.begin(), f.end()); };
  append(RawClient::frame(52, 0));
  append(RawClient::frame(8, 1, Body().str("/dev2345/system/sim/double").f64(10)));
  append(RawClient::frame(8, 2, Body().str("/dev2345/system/sim/double").f64(20)));
  append(RawClient::frame(53, 3, Body().u64(60)));
  c->sendRaw(batch);
  c->expect(10, 1);
  c->expect(15, 1);
  c->expect(10, 2);
  EXPECT_DOUBLE_EQ(c->expect(15, 2).f64(2 + 4 + 2 + 26), 20);
  c->expect(51, 3);
  auto e = server->journal().entries();
  std::vector<std::string> notes;
  for (auto& x : e)
    if (x.type >= 8) notes.push_back(std::to_string(x.type) + (x.inTransaction ? "t" : "") + x.note);
  EXPECT_EQ(notes, (std::vector<std::string>{"52transaction begin", "8t", "8t", "53transaction end"}));
  EXPECT_EQ(journaled(53).at(0).value, "60");
}

TEST_F(ServerTest, OldTransactionMessages) {
  auto c = connect();
  c->send(50, 0, Body().u8(0));
  c->send(7, 1, Body().str("/dev2345/system/sim/integer").i64(5));
  c->send(50, 2, Body().u8(1));
  c->expect(10, 1);
  c->expect(15, 1);
  c->expect(51, 2);
  c->send(50, 3, Body().u8(7));
  EXPECT_EQ(c->expect(16, 3).errorCode(), QX_ERROR_COMMAND);
}

TEST_F(ServerTest, TransactionalErrorIsAnsweredWithTheSetsReference) {
  auto c = connect();
  c->send(52, 0);
  c->send(8, 1, Body().str("/dev2345/system/sim/readonly").f64(1));
  c->send(53, 2, Body().u64(60));
  EXPECT_EQ(c->expect(16, 1).errorCode(), QX_ERROR_READONLY);
  c->expect(51, 2);
}

TEST_F(ServerTest, CancelIsJournaled) {
  auto c = connect();
  c->send(40, 8, Body().u32(1).u16(7));
  c->send(26, 9);
  c->expect(27, 9);
  auto cancel = journaled(40);
  ASSERT_EQ(cancel.size(), 1u);
  EXPECT_EQ(cancel[0].flags, 1u);
  EXPECT_EQ(cancel[0].value, "7");
}

}  // namespace
}  // namespace qorvex::simserver::test

namespace qorvex::simserver::test {
namespace {

TEST_F(ServerTest, OverlongHelloLineClosesTheConnection) {
  RawClient c(server->port());
  c.readLine();
  c.sendRaw(std::string(5000, 'x'));
  EXPECT_TRUE(c.closedByPeer());
  auto good = connect();
  good->send(26, 1);
  good->expect(27, 1);
}

TEST_F(ServerTest, ServerSideChangesReachSubscribers) {
  auto c = connect();
  c->send(11, 1, Body().str("/dev2345/demods/0/rate"));
  c->expect(12, 1);
  // The device changes its rate by itself (as after a preset load).
  server->withModel([](ServerModel& m) {
    SetValue v;
    v.number = 100e3;
    m.set("/dev2345/demods/0/rate", v);
  });
  auto f = c->readFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->path(), "/dev2345/demods/0/rate");
  EXPECT_DOUBLE_EQ(f->f64(f->valuesAt() + 8), 1.8e9 / 18000);
}

// Another protocol's kernel uses the model on its own thread, under the
// server's lock: its changes reach binmsg subscribers while the I/O thread
// answers them, and neither sees the other half-done.
TEST_F(ServerTest, ModelUsedOnTheCallersThreadReachesSubscribersBesideTheIoThread) {
  auto c = connect();
  c->send(11, 1, Body().str("/dev2345/demods/0/rate"));
  c->expect(12, 1);
  std::thread::id ranOn;
  server->withModelHere([&](ServerModel& m) {
    ranOn = std::this_thread::get_id();
    SetValue v;
    v.number = 100e3;
    m.set("/dev2345/demods/0/rate", v);
  });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  auto f = c->readFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->path(), "/dev2345/demods/0/rate");

  constexpr int kRounds = 200;
  std::thread setter([&] {
    for (int i = 0; i < kRounds; ++i) {
      server->withModelHere([&](ServerModel& m) {
        SetValue v;
        v.number = i % 2 ? 100e3 : 200e3;
        m.set("/dev2345/demods/0/rate", v);
      });
    }
  });
  for (std::uint16_t i = 0; i < kRounds; ++i) {
    c->send(26, static_cast<std::uint16_t>(i + 2));
    c->expect(27, static_cast<std::uint16_t>(i + 2));
  }
  setter.join();
  double last = 0;
  server->withModel([&](ServerModel& m) { last = m.tree().find("/dev2345/demods/0/rate")->value.number; });
  EXPECT_DOUBLE_EQ(last, 1.8e9 / 18000);  // the last set (100e3, as the device rounds it)
  c->send(26, 9999);
  c->expect(27, 9999);
}

}  // namespace
}  // namespace qorvex::simserver::test
