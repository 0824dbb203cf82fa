// What the client session adds to its connection: connect rules, failure
// texts, set modes, transaction fallback, command records and caches.
#include "qxInterface/qxCore/session/client_session.hpp"

#include <gtest/gtest.h>

#include "qxInterface/qxCore/session/api_command_codes.hpp"
#include "qxInterface/qxCore/session/device_info.hpp"
#include "qxInterface/qxCore/session/fake_connection.hpp"
#include "qxInterface/qxCore/session/recording_sink.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"
#include "support/temp_dir.hpp"

namespace qorvex {
namespace {

namespace cc = command_code;
using test::FakeConnection;
using test::FakeConnectionState;

class ClientSessionTest : public ::testing::Test {
protected:
  ClientSessionTest()
      : state(std::make_shared<FakeConnectionState>()),
        session(std::make_unique<ClientSession>("localhost", 8004, std::make_unique<FakeConnection>(state), 6)) {
    session->setCommandInfoSink(&sink);
  }
  std::vector<std::string> callsAfterConnect() {
    auto calls = state->calls;
    std::erase_if(calls, [](const std::string& c) { return c.rfind("connect ", 0) == 0; });
    return calls;
  }

  std::shared_ptr<FakeConnectionState> state;
  test::RecordingSink sink;
  std::unique_ptr<ClientSession> session;
};

TEST_F(ClientSessionTest, ConnectsOnceAndLogsTheServer) {
  session->connect();
  session->connect();
  EXPECT_EQ(state->calls, std::vector<std::string>{"connect localhost 8004 6"});
  ASSERT_EQ(sink.entries.size(), 1u);
  EXPECT_EQ(sink.entries[0], (test::RecordingSink::Entry{0, "localhost"}));
}

struct ConnectFailureCase {
  std::function<void()> failure;
  std::string message;
};

class ConnectFailureTest : public ClientSessionTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConnectFailureTest, NamesHostAndPortAndStillDisconnectsAtTheEnd) {
  const std::string common =
      "Could not connect to a Qorvex data server on host 'localhost' and port 8004. Make sure that the server is "
      "running, host / port names are correct, API / DataServer versions match.";
  const std::vector<ConnectFailureCase> cases{
      {[] { QX_THROW(ApiLevelException()); },
       "Unsupported API level for specified server on host 'localhost' and port 8004. Make sure that the selected "
       "API level 6 is supported. The supported API levels are 0, 1, 4, 5 and 6."},
      {[] { QX_THROW(ApiConnectionException()); }, common},
      {[] { QX_THROW(ApiTimeoutException()); }, common + " Command timed out."},
      {[] { throw std::runtime_error("boom"); }, common + " boom"},
  };
  const ConnectFailureCase& c = cases[static_cast<std::size_t>(GetParam())];
  state->connectFailure = c.failure;
  try {
    session->connect();
    FAIL() << "no exception";
  } catch (const QXAPIException& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
  }
  EXPECT_TRUE(sink.entries.empty());
  session.reset();
  EXPECT_EQ(state->calls.back(), "disconnect");
}

INSTANTIATE_TEST_SUITE_P(Failures, ConnectFailureTest, ::testing::Range(0, 4), test::CaseName{"Failure"});

TEST_F(ClientSessionTest, DisconnectOfANeverConnectedSessionDoesNothing) {
  session->disconnect();
  session.reset();
  EXPECT_TRUE(state->calls.empty());
}

TEST_F(ClientSessionTest, DeviceCommandsNeedAConnectionExceptEcho) {
  session->connectDevice("dev8", "1GbE", "");
  session->disconnectDevice("dev8");
  session->updateDevices();
  EXPECT_TRUE(state->calls.empty());
  EXPECT_TRUE(sink.entries.empty());
  session->echoDevice("dev8");
  EXPECT_EQ(state->calls, std::vector<std::string>{"echoDevice DEV8"});
  EXPECT_EQ(sink.entries, (std::vector<test::RecordingSink::Entry>{{cc::echoDevice, ""}}));

  state->connected = true;
  sink.entries.clear();
  session->connectDevice("DEV8", "1GbE", "x");
  session->disconnectDevice("8");
  session->updateDevices();
  EXPECT_EQ(sink.entries, (std::vector<test::RecordingSink::Entry>{
                              {cc::connectDevice, "DEV8"}, {cc::disconnectDevice, "8"}, {cc::update, ""}}));
  EXPECT_EQ(state->calls[1], "connectDevice DEV8 2 x");
}

TEST_F(ClientSessionTest, SetsChooseTheirModeAndRecord) {
  const NodePath p("/dev8/x");
  session->setDouble(p, 1);
  session->asyncSetDouble(p, 1);
  EXPECT_EQ(session->syncSetDouble(p, 1.5), 3.0);
  session->setInt(p, 1);
  session->asyncSetInt(p, 1);
  EXPECT_EQ(session->syncSetInt(p, 4), 8);
  session->setString(p, "a");
  session->asyncSetString(p, "a");
  session->syncSetString(p, "a");
  session->setByte(p, {1, 2});
  session->asyncSetByte(p, {1});
  session->syncSetByte(p, {1});
  using M = SetValueMode;
  EXPECT_EQ(state->modes, (std::vector<M>{M::normal, M::async, M::sync, M::normal, M::async, M::sync, M::normal,
                                          M::async, M::sync, M::normal, M::async, M::sync}));
  EXPECT_EQ(sink.codes(), (std::vector<std::uint32_t>{cc::setDouble, cc::setDouble, cc::syncSetDouble, cc::setInt,
                                                      cc::setInt, cc::syncSetInt, cc::setString, cc::setString,
                                                      cc::setString, cc::setByte, cc::setByte, cc::setByte}));
}

TEST_F(ClientSessionTest, SyncSetsFallBackToTheRequestedValue) {
  state->syncGivesValue = false;
  EXPECT_EQ(session->syncSetInt(NodePath("/dev8/x"), 4), 4);
  EXPECT_EQ(session->syncSetDouble(NodePath("/dev8/x"), 2.5), 2.5);
}

TEST_F(ClientSessionTest, TransactionalSetsWithoutSupportArePlainSets) {
  const NodePath p("/dev8/x");
  EXPECT_FALSE(session->beginTransaction());
  session->transactionalSetDouble(p, 1);
  session->transactionalSetInt(p, 1);
  session->transactionalSetComplex(p, {1, 2});
  session->transactionalSetByte(p, {1});
  session->endTransaction();
  using M = SetValueMode;
  EXPECT_EQ(state->modes, (std::vector<M>{M::normal, M::normal, M::normal, M::normal}));
  EXPECT_EQ(sink.codes(), (std::vector<std::uint32_t>{cc::setDouble, cc::setInt, cc::setComplex, cc::setByte}));
}

TEST_F(ClientSessionTest, TransactionalSetsWithSupportAreQueued) {
  state->transactions = true;
  const NodePath p("/dev8/x");
  EXPECT_TRUE(session->beginTransaction());
  session->transactionalSetDouble(p, 1);
  session->transactionalSetInt(p, 1);
  session->transactionalSetByte(p, {1});
  session->endTransaction();
  using M = SetValueMode;
  EXPECT_EQ(state->modes, (std::vector<M>{M::transactional, M::transactional, M::transactional}));
  EXPECT_EQ(sink.codes(), (std::vector<std::uint32_t>{cc::transactionBegin, cc::transactionItem, cc::transactionItem,
                                                      cc::transactionItem, cc::transactionEnd}));
  EXPECT_EQ(state->calls.front(), "begin");
  EXPECT_EQ(state->calls.back(), "end");
}

TEST_F(ClientSessionTest, GetSampleOnlyForDemodulatorsButLogsFirst) {
  session->getSample(NodePath("/dev8/demods/0/sample"));
  EXPECT_EQ(state->calls.back(), "getSample /dev8/demods/0/sample 64 3");
  EXPECT_THROW(session->getSample(NodePath("/dev8/auxins/0/sample")), QXAPIException);
  EXPECT_EQ(sink.codes(), (std::vector<std::uint32_t>{cc::getDemod, cc::getDemod}));
  session->getDIO(NodePath("/dev8/dios/0/input"));
  EXPECT_EQ(state->calls.back(), "getSample /dev8/dios/0/input 16 6");
  session->getAuxInSample(NodePath("/dev8/auxins/0/sample"));
  EXPECT_EQ(state->calls.back(), "getSample /dev8/auxins/0/sample 24 5");
}

TEST_F(ClientSessionTest, FailingCallsAreLoggedToo) {
  EXPECT_THROW(session->getDouble(NodePath("/dev8/missing")), ApiNotFoundException);
  EXPECT_EQ(sink.codes(), std::vector<std::uint32_t>{cc::getDouble});
}

TEST_F(ClientSessionTest, ListingRecordsTheJoinedPathsAndJsonAsListNodes) {
  auto paths = PathExpressionList::fromCommaSeparated("/dev8/a,/dev8/b");
  session->listNodes(paths, 3);
  session->listNodesJSON(paths, 3);
  EXPECT_EQ(sink.entries, (std::vector<test::RecordingSink::Entry>{{cc::listNodes, "/dev8/a,/dev8/b"},
                                                                   {cc::listNodes, "/dev8/a,/dev8/b"}}));
}

TEST_F(ClientSessionTest, ACloneHasNoSinkAndIsNotConnected) {
  session->connect();
  auto clone = session->clone();
  sink.entries.clear();
  state->connected = false;
  clone->echoDevice("dev8");
  EXPECT_TRUE(sink.entries.empty());
  EXPECT_EQ(clone->getHost(), "localhost");
  EXPECT_EQ(clone->getPort(), 8004);
}

TEST_F(ClientSessionTest, AsyncGetTakesATagAndTracksTheRequest) {
  session->setTagCounter(0xFFFFFFFF);
  session->asyncGetAsPollData(NodePath("/dev8/x"));
  EXPECT_EQ(state->calls.back(), "asyncGetAsPollData /dev8/x 1");
  EXPECT_EQ(session->requestTracking().find(1).path, "/dev8/x");
  EXPECT_TRUE(session->asyncGetAsPollData(NodePath("/dev8/y"), 77));
  EXPECT_EQ(session->requestTracking().size(), 1u);
}

TEST_F(ClientSessionTest, TimeBaseIsReadOncePerBase) {
  state->doubles["/dev8/system/properties/timebase"] = 1.0 / 60e6;
  state->doubles["/qx/clockbase"] = 210e6;
  EXPECT_DOUBLE_EQ(session->getTimeBase("/dev8/demods/0/sample"), 1.0 / 60e6);
  EXPECT_DOUBLE_EQ(session->getTimeBase("/dev8/sigins/0/range"), 1.0 / 60e6);
  EXPECT_EQ(sink.codes(), std::vector<std::uint32_t>{cc::getDouble});
  EXPECT_DOUBLE_EQ(session->getTimeBase("/qx/about"), 1.0 / 210e6);
  EXPECT_DOUBLE_EQ(session->getTimeBase("/session/x"), 1.0 / 210e6);
  EXPECT_EQ(sink.entries.size(), 3u);
  // Case is ignored in the match, but the cache key keeps it.
  state->doubles["/dev8/system/properties/timebase"] = 2.0;
  EXPECT_EQ(session->getTimeBase("/DEV8/demods/0/sample"), 2.0);
  EXPECT_EQ(sink.entries.size(), 4u);
  try {
    session->getTimeBase("/zi/x");
    FAIL();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Could not extract base path from '/zi/x'.");
  }
}

TEST_F(ClientSessionTest, MaxDemodRateIsCachedPerDevice) {
  state->doubles["/dev8/system/properties/maxdemodrate"] = 14e6;
  EXPECT_EQ(session->getMaxDemodRate("/dev8/demods/3/sample"), 14e6);
  EXPECT_EQ(session->getMaxDemodRate("/dev8/demods/0/sample"), 14e6);
  EXPECT_EQ(sink.entries.size(), 1u);
  EXPECT_THROW(session->getMaxDemodRate("/session/x"), QXIllegalPathException);
}

TEST_F(ClientSessionTest, DeviceFamilyComesFromTheServerEveryTime) {
  state->strings["/dev8/features/devtype"] = "VarnLI";
  state->strings["/dev8/features/options"] = "";
  EXPECT_EQ(session->getDeviceFamilyFromPath("/dev8/demods/0"), "Varn");
  EXPECT_EQ(session->getDeviceFamilyFromPath("dev8/demods/1"), "Varn");
  EXPECT_EQ(sink.entries.size(), 4u);
  EXPECT_EQ(session->getDeviceFamilyFromPath("/qx/about"), "");
  EXPECT_EQ(sink.entries.size(), 4u);
  try {
    session->getDeviceFamilyFromPath("/*/demods");
    FAIL();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Device ID must not contain wildcards.");
  }
}

TEST_F(ClientSessionTest, DeviceTypeChecksAreLoggedNeverThrown) {
  test::LogCapture log(0);
  state->strings["/dev1/features/devtype"] = "none";
  state->strings["/dev2/features/devtype"] = "Whatever9";
  state->strings["/dev3/features/devtype"] = "VarnLI";
  state->strings["/dev3/features/options"] = "MF\nBOGUS\nAAA";
  EXPECT_EQ(queryDeviceTypeAndOptions(*session, "dev1").type(), DeviceTypeCode::None);
  EXPECT_TRUE(log.contains("Unexpected empty device type received from the data server."));
  EXPECT_EQ(queryDeviceTypeAndOptions(*session, "dev2").type(), DeviceTypeCode::Unknown);
  EXPECT_TRUE(log.contains(
      "The type of device dev2 ('Whatever9') is unknown to Tessra. Consider upgrading to a newer Tessra version."));
  const DeviceType varn = queryDeviceTypeAndOptions(*session, "dev3");
  EXPECT_TRUE(varn.hasOption(DeviceOption::MF));
  EXPECT_TRUE(log.contains(
      "Unrecognized option(s) for device dev3: AAA, BOGUS. Consider upgrading to a newer Tessra version."));
  EXPECT_EQ(queryDeviceTypeAndOptions(*session, "").type(), DeviceTypeCode::None);
}

TEST_F(ClientSessionTest, DeviceTypeHolderRetriesAfterAFailure) {
  state->strings["/dev3/features/devtype"] = "VarnLI";
  DeviceTypeHolder holder{session.get(), std::string("dev3")};
  EXPECT_EQ(ensureDeviceTypeAndOptions(holder).family(), DeviceFamily::Varn);
  const std::size_t reads = state->calls.size();
  ensureDeviceTypeAndOptions(holder);
  EXPECT_EQ(state->calls.size(), reads);
}

TEST_F(ClientSessionTest, ProgramRtChecksFileAndSize) {
  test::TempDir dir;
  try {
    session->programRt("dev8", (dir / "missing.mem").string());
    FAIL();
  } catch (const QXException& e) {
    EXPECT_EQ(std::string(e.what()), "Can't read mem file " + (dir / "missing.mem").string() + ". IO error.");
  }
  EXPECT_TRUE(state->calls.empty());
  const auto file = test::writeFile(dir / "p.mem", "01020304\n05060708\n");
  state->integer = 7;
  try {
    session->programRt("DEV8", file.string());
    FAIL();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Program is too large. Available RAM size 7bytes, needed 8bytes.");
  }
  state->integer = 8;
  session->programRt("DEV8", file.string());
  EXPECT_EQ(state->calls.back(), "setBinary /dev8/cpus/0/program 8");
  EXPECT_EQ(sink.codes().back(), cc::setByte);
}

TEST_F(ClientSessionTest, BriskWaveformsArePackedOnlyOnBriskDevices) {
  const std::string wave = "/dev8/qachannels/0/generator/waveforms/1/wave";
  const std::vector<std::complex<double>> values{{0.5, -0.5}, {1.0, 0.0}};
  state->strings["/dev8/features/devtype"] = "BriskQA4";
  session->setVector(NodePath(wave), values.data(), 8, values.size());
  EXPECT_EQ(state->calls.back(), "setVector " + wave + " 2 4");  // pairs of 32-bit words
  state->strings["/dev8/features/devtype"] = "VarnLI";
  session->setVector(NodePath(wave), values.data(), 8, values.size());
  EXPECT_EQ(state->calls.back(), "setVector " + wave + " 8 2");
  // Paths without a preprocessor rule are sent as they are, without reading the device.
  const std::size_t calls = state->calls.size();
  session->setVector(NodePath("/dev8/awgs/0/waveform/waves/0"), values.data(), 8, values.size());
  EXPECT_EQ(state->calls.size(), calls + 1);
  // Outside the unit circle nothing is sent.
  state->strings["/dev8/features/devtype"] = "BriskQA4";
  const std::vector<std::complex<double>> tooLarge{{1.0, 1.0}};
  const std::size_t before = state->calls.size();
  EXPECT_THROW(session->setVector(NodePath(wave), tooLarge.data(), 8, 1), QXOutOfRangeException);
  for (std::size_t i = before; i < state->calls.size(); ++i) EXPECT_EQ(state->calls[i].rfind("setVector", 0), std::string::npos);
}

TEST_F(ClientSessionTest, PollChecksTheRecordingTimeAndPollsAtLeastOnce) {
  try {
    session->poll(-1, 10, 0);
    FAIL();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Recording time must be positive.");
  }
  EXPECT_TRUE(sink.entries.empty());
  EXPECT_TRUE(session->poll(0, 0, 0).empty());
  EXPECT_EQ(sink.codes(), std::vector<std::uint32_t>{cc::poll});
  auto none = session->pollEvent(0);
  EXPECT_NE(dynamic_cast<QxNodeNone*>(none.get()), nullptr);
  EXPECT_EQ(sink.codes().back(), cc::pollEvent);
}

TEST_F(ClientSessionTest, UnsubscribeForgetsThePaths) {
  session->subscribe(NodePath("/dev8/demods/0/sample"));
  session->unsubscribe(NodePath("/dev8/demods/0/sample"));
  // The subscribe reads the device's information first (none of it answered here).
  EXPECT_EQ(sink.codes(), (std::vector<std::uint32_t>{cc::subscribe, cc::getDouble, cc::getDouble, cc::getString,
                                                      cc::getString, cc::unsubscribe}));
}

TEST_F(ClientSessionTest, SubscribeReadsDeviceInformationOncePerDeviceBeforeTheStreamStarts) {
  state->doubles["/dev8/system/properties/timebase"] = 1.0 / 60e6;
  state->doubles["/dev8/system/properties/maxdemodrate"] = 14e6;
  state->strings["/dev8/features/devtype"] = "VarnLI";
  state->strings["/dev8/features/options"] = "";
  session->subscribe(NodePath("/DEV8/demods/*/sample"));
  session->subscribe(NodePath("/dev8/demods/1/sample"));
  session->subscribe(NodePath("/qx/about"));
  EXPECT_EQ(callsAfterConnect(),
            (std::vector<std::string>{"getDouble /dev8/system/properties/timebase",
                                      "getDouble /dev8/system/properties/maxdemodrate",
                                      "getBinary /dev8/features/devtype", "getBinary /dev8/features/options",
                                      "subscribe /dev8/demods/*/sample", "subscribe /dev8/demods/1/sample",
                                      "subscribe /qx/about"}));
  // What a poll of the stream needs is at hand.
  state->calls.clear();
  EXPECT_DOUBLE_EQ(session->getTimeBase("/dev8/demods/3/sample"), 1.0 / 60e6);
  EXPECT_EQ(session->getMaxDemodRate("/dev8/demods/3/sample"), 14e6);
  EXPECT_EQ(session->deviceType("DEV8"), DeviceTypeCode::VarnLI);
  EXPECT_TRUE(state->calls.empty());
}

TEST_F(ClientSessionTest, AFailedDeviceReadAtSubscribeIsLeftToThePoll) {
  session->subscribe(NodePath("/dev8/demods/0/sample"));
  EXPECT_EQ(state->calls.back(), "subscribe /dev8/demods/0/sample");
  state->doubles["/dev8/system/properties/timebase"] = 1.0 / 60e6;
  EXPECT_DOUBLE_EQ(session->getTimeBase("/dev8/demods/0/sample"), 1.0 / 60e6);
  EXPECT_EQ(state->calls.back(), "getDouble /dev8/system/properties/timebase");
}

TEST_F(ClientSessionTest, AWildcardDeviceLevelAsksTheServerForItsDevices) {
  session->subscribe(NodePath("/*/demods/0/sample"));
  EXPECT_EQ(callsAfterConnect(), (std::vector<std::string>{"listNodes / 2", "subscribe /*/demods/0/sample"}));
}

}  // namespace
}  // namespace qorvex
