// The Cap'n Proto connection against the simulated kernel over 127.0.0.1:
// reads, sets in every mode, transactions, subscriptions streaming into the
// fair queue, and failures of the kernel and of the connection.
#include "io/protocol/session/capnp/client/kernel_fixture.hpp"
#if __has_include("simserver/capnp_kernel.hpp")
#include "support/param_names.hpp"
#include "threading/interrupt_check.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/kj/type_erased_executor.hpp"

#include <capnp/serialize.h>

#include <atomic>
#include <cstring>

namespace qorvex {
namespace {

using namespace std::chrono_literals;
using simserver::KernelCall;
using simserver::KernelFaults;

class CapnpConnectionTest : public test::KernelFixture {
protected:
  std::size_t calls(const std::string& method) { return kernel->journal().count(method); }
  std::vector<KernelCall> callsOf(const std::string& method) {
    std::vector<KernelCall> out;
    for (auto& c : kernel->journal().entries())
      if (c.method == method) out.push_back(c);
    return out;
  }
  // Polls until an event of the path arrives; false when none came.
  bool pollFor(const std::string& upperPath) {
    for (int i = 0; i < 50; ++i) {
      poll(100ms).unwrap();
      if (event->valueType != 0 && upperPath == event->path) return true;
    }
    return false;
  }
};

TEST_F(CapnpConnectionTest, ACloneIsUnconnectedWithTheDefaultTimeout) {
  start(5000ms);
  auto clone = connection->clone();
  EXPECT_FALSE(clone->isConnected());
  EXPECT_EQ(dynamic_cast<BlockingConnectionAdapter&>(*clone).timeout(), 20000ms);
  clone->connect("127.0.0.1", kernel->port(), 1);
  EXPECT_TRUE(clone->isConnected());
  EXPECT_EQ(clone->getApiLevel(), 6);
}

TEST_F(CapnpConnectionTest, LaunchYieldsAConnectedConnectionOrTheFailure) {
  start();
  auto& io = executor.ioProvider();
  auto launched = executor.execute([&] {
    return AsyncClientConnection::launch<CapnProtoConnection>("127.0.0.1", kernel->port(), 6, io.network(), io.timer(),
                                                              *queue);
  });
  ASSERT_TRUE(launched.hasValue());
  auto connection = std::move(launched).unwrap();
  EXPECT_TRUE(connection->isConnected());
  EXPECT_FALSE(connection->requiresPolling());
  executor.execute([&] { connection.reset(); });
  auto refused = executor.execute([&] {
    return AsyncClientConnection::launch<CapnProtoConnection>("127.0.0.1", 1, 6, io.network(), io.timer(), *queue);
  });
  EXPECT_TRUE(refused.hasException());
}

TEST_F(CapnpConnectionTest, ReadsEveryKindAndFixedAnswers) {
  start();
  EXPECT_TRUE(connection->isConnected());
  EXPECT_EQ(connection->getApiLevel(), 6);
  EXPECT_FALSE(connection->needsServerRevisionCheck());
  EXPECT_TRUE(connection->hasHighLevelGetSupport());
  EXPECT_FALSE(connection->isTolmServer());
  EXPECT_EQ(connection->getDoubleData(NodePath("/dev4567/system/sim/double")), 1.5);
  EXPECT_EQ(connection->getIntegerData(NodePath("/dev4567/system/sim/integer")), 3);
  connection->setStringData(NodePath("/dev4567/system/sim/string"), std::string("hello\0tail", 10),
                            SetValueMode::normal);
  const auto bytes = connection->getBinaryData(NodePath("/dev4567/system/sim/string"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");  // up to the NUL
  EXPECT_THROW(connection->getDoubleData(NodePath("/dev4567/system/sim/integer")), ApiInternalException);
  EXPECT_THROW(connection->getDoubleData(NodePath("/dev4567/no/such/node")), ApiServerException);
  EXPECT_THROW(connection->getSample(NodePath("/dev4567/system/sim/double"), nullptr, 0, 0), QXException);
  PathExpressionList list = PathExpressionList::fromCommaSeparated("/dev4567/system/sim/*");
  const auto names = connection->listNodes(list, 0);
  EXPECT_FALSE(names.empty());
  const auto listing = callsOf("listNodes").back();
  EXPECT_EQ(listing.flags, 0u);
  EXPECT_EQ(listing.client.size(), 32u);  // 16 bytes
  EXPECT_NE(connection->listNodesJson(list, 0).find("\"Node\""), std::string::npos);
}

TEST_F(CapnpConnectionTest, SyncSetReturnsTheValueTheKernelApplied) {
  start();
  const NodePath path("/dev4567/system/sim/double");
  EXPECT_EQ(connection->setDoubleData(path, 2e6, SetValueMode::sync), 1e6);  // clamped
  EXPECT_EQ(connection->setIntegerData(NodePath("/dev4567/system/sim/integer"), 5000, SetValueMode::sync), 1000);
  EXPECT_FALSE(connection->setDoubleData(path, 5, SetValueMode::normal).has_value());
  for (const auto& set : callsOf("setValue")) EXPECT_EQ(set.mode, 1);  // always sync on the wire
}

struct NotFoundCase {
  std::string name;
  SetValueMode mode;
  bool setFails;
  bool endTransactionFails;
};
void PrintTo(const NotFoundCase& c, std::ostream* os) { test::printFields(c, os); }

class SetNotFound : public CapnpConnectionTest, public ::testing::WithParamInterface<NotFoundCase> {};

TEST_P(SetNotFound, ReportedAsTheModeWants) {
  const auto& c = GetParam();
  start();
  const NodePath missing("/dev4567/no/such/setting");
  if (c.setFails) {
    EXPECT_THROW(connection->setDoubleData(missing, 1, c.mode), ApiNotFoundException);
  } else {
    EXPECT_NO_THROW(connection->setDoubleData(missing, 1, c.mode));
  }
  if (c.endTransactionFails) {
    EXPECT_THROW(connection->endTransaction(), ApiNotFoundException);
  } else {
    EXPECT_NO_THROW(connection->endTransaction());
  }
  EXPECT_EQ(calls("setValue"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, SetNotFound,
                         ::testing::Values(NotFoundCase{"normal", SetValueMode::normal, true, false},
                                           NotFoundCase{"sync", SetValueMode::sync, true, false},
                                           NotFoundCase{"async", SetValueMode::async, false, false},
                                           NotFoundCase{"transactional", SetValueMode::transactional, false, true}),
                         test::CaseName());

TEST_F(CapnpConnectionTest, WildcardSetSendsOneSyncSetPerLeafInEveryMode) {
  start();
  for (SetValueMode mode :
       {SetValueMode::normal, SetValueMode::sync, SetValueMode::async, SetValueMode::transactional}) {
    kernel->journal().clear();
    connection->setIntegerData(NodePath("/dev4567/demods/*/order"), 4, mode);
    if (mode == SetValueMode::transactional) connection->endTransaction();
    connection->sync();  // the async sets have landed
    const auto sets = callsOf("setValue");
    ASSERT_EQ(sets.size(), 4u) << static_cast<int>(mode);
    for (const auto& set : sets) EXPECT_EQ(set.mode, 1);
    EXPECT_EQ(callsOf("listNodes").front().flags, 14u);
  }
  EXPECT_EQ(connection->getIntegerData(NodePath("/dev4567/demods/3/order")), 4);
}

TEST_F(CapnpConnectionTest, AFailureOnAnyLeafOfAMultiPathSetIsItsResult) {
  start();
  kernel->withFaults([](KernelFaults& f) { f.errorPaths["/dev4567/demods/0/order"] = {0x8123, "refused leaf"}; });
  try {
    connection->setIntegerData(NodePath("/dev4567/demods/*/order"), 4, SetValueMode::normal);
    FAIL() << "the failed leaf was not reported";
  } catch (const ApiServerException& e) {
    EXPECT_EQ(e.code(), 0x8123);
    EXPECT_NE(e.message().find("refused leaf"), std::string::npos);
  }
}

TEST_F(CapnpConnectionTest, AnEarlierAsyncFailureDoesNotFailALaterSet) {
  start();
  kernel->withFaults([](KernelFaults& f) { f.errorPaths["/dev4567/demods/0/order"] = {0x8123, "refused"}; });
  connection->setIntegerData(NodePath("/dev4567/demods/0/order"), 4, SetValueMode::async);
  EXPECT_NO_THROW(connection->setIntegerData(NodePath("/dev4567/demods/1/order"), 4, SetValueMode::normal));
}

TEST_F(CapnpConnectionTest, TransactionFailuresAreGathered) {
  start();
  connection->beginTransaction();
  connection->setDoubleData(NodePath("/dev4567/missing/a"), 1, SetValueMode::transactional);
  connection->setDoubleData(NodePath("/dev4567/missing/b"), 1, SetValueMode::transactional);
  try {
    connection->endTransaction();
    FAIL();
  } catch (const ApiNotFoundException& e) {
    EXPECT_NE(e.message().find("/dev4567/missing/a, /dev4567/missing/b"), std::string::npos) << e.message();
  }
  kernel->withFaults([](KernelFaults& f) {
    f.errorPaths["/dev4567/demods/0/order"] = {0x8001, "first"};
    f.errorPaths["/dev4567/demods/1/order"] = {0x8002, "second"};
  });
  connection->beginTransaction();
  connection->setIntegerData(NodePath("/dev4567/demods/*/order"), 2, SetValueMode::transactional);
  try {
    connection->endTransaction();
    FAIL();
  } catch (const ApiServerException& e) {
    EXPECT_EQ(e.code(), 0x8000);
    EXPECT_NE(e.message().find("Transaction failed for several paths: "), std::string::npos);
    EXPECT_NE(e.message().find("first"), std::string::npos);
    EXPECT_NE(e.message().find("second"), std::string::npos);
  }
}

TEST_F(CapnpConnectionTest, AnUnknownModeStartsTheSetsThenFails) {
  start();
  try {
    connection->setIntegerData(NodePath("/dev4567/demods/*/order"), 2, static_cast<SetValueMode>(4));
    FAIL();
  } catch (const QXException& e) {
    EXPECT_EQ(e.message(), "Unknown SetValueMode");
  }
  EXPECT_TRUE(kernel->journal().waitFor(
      [](const auto& e) {
        return std::count_if(e.begin(), e.end(), [](const KernelCall& c) { return c.method == "setValue"; }) == 4;
      },
      5000ms));
}

TEST_F(CapnpConnectionTest, SubscribedVectorsStreamIntoTheQueue) {
  start();
  const NodePath sample("/dev4567/demods/0/sample");
  connection->setIntegerData(NodePath("/dev4567/demods/0/enable"), 1, SetValueMode::sync);
  connection->subscribe(sample);
  connection->subscribe(sample);
  EXPECT_EQ(calls("subscribe"), 1u);  // the second one was kept already
  server->advance(0.01);
  ASSERT_TRUE(pollFor("/DEV4567/DEMODS/0/SAMPLE"));
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_BRISK_DEMODULATOR_VECTOR);
  EXPECT_EQ(event->data[37], 3);  // uint64 elements
  const auto removed = connection->unsubscribe(sample);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed.front(), "/dev4567/demods/0/sample");
  EXPECT_TRUE(connection->unsubscribe(sample).empty());
  EXPECT_TRUE(kernel->journal().waitFor(
      [](const auto& e) {
        return std::any_of(e.begin(), e.end(), [](const KernelCall& c) { return c.method == "unsubscribe"; });
      },
      5000ms));
}

TEST_F(CapnpConnectionTest, BatchesAfterUnsubscribeAreRefusedAsDisconnected) {
  start();
  kernel->withFaults([](KernelFaults& f) { f.streamAfterUnsubscribe = true; });
  const NodePath sample("/dev4567/demods/0/sample");
  connection->setIntegerData(NodePath("/dev4567/demods/0/enable"), 1, SetValueMode::sync);
  connection->subscribe(sample);
  connection->unsubscribe(sample);
  ASSERT_TRUE(kernel->journal().waitFor(
      [](const auto& e) {
        return std::any_of(e.begin(), e.end(), [](const KernelCall& c) { return c.method == "unsubscribe"; });
      },
      5000ms));
  // A streaming call's failure reaches the kernel with one of its next calls.
  bool refused = false;
  for (int i = 0; i < 50 && !refused; ++i) {
    server->advance(0.01);
    refused = kernel->journal().waitFor(
        [](const auto& e) {
          return std::any_of(e.begin(), e.end(), [](const KernelCall& c) { return c.method == "sendValues"; });
        },
        100ms);
  }
  ASSERT_TRUE(refused);
  EXPECT_NE(
      callsOf("sendValues").front().note.find("Client requested to unsubscribe from node /dev4567/demods/0/sample"),
      std::string::npos);
  poll(0ms).unwrap();
  EXPECT_EQ(event->valueType, 0u);
}

// A background subscribe whose answer is still out when the connection is
// dropped; a fresh connection then subscribes and streams on its own.
struct InFlightCase {
  std::string name;
  std::string delayedMethod;
  std::size_t subscribesBeforeReconnect;
};
void PrintTo(const InFlightCase& c, std::ostream* os) { *os << c.name; }

class CapnpDisconnectMidSubscribe : public CapnpConnectionTest, public ::testing::WithParamInterface<InFlightCase> {};

TEST_P(CapnpDisconnectMidSubscribe, LeavesNothingForTheNextConnection) {
  const auto& c = GetParam();
  start();
  const NodePath sample("/dev4567/demods/0/sample");
  connection->setIntegerData(NodePath("/dev4567/demods/0/enable"), 1, SetValueMode::sync);
  kernel->withFaults([&](KernelFaults& f) {
    f.delayAnswers.insert(c.delayedMethod);
    f.delay = 200ms;
  });
  EXPECT_FALSE(connection->asyncSubscribe(sample, true, 7));
  ASSERT_TRUE(kernel->journal().waitFor(
      [&](const auto& e) {
        return std::any_of(e.begin(), e.end(), [&](const KernelCall& k) { return k.method == c.delayedMethod; });
      },
      5000ms));
  connection->disconnect();
  EXPECT_EQ(calls("subscribe"), c.subscribesBeforeReconnect);

  connection->connect("127.0.0.1", kernel->port(), 6);
  // Answered after the stale one: its delay started later.
  connection->subscribe(sample);
  EXPECT_EQ(calls("subscribe"), c.subscribesBeforeReconnect + 1);
  server->advance(0.01);
  ASSERT_TRUE(pollFor("/DEV4567/DEMODS/0/SAMPLE"));
  const auto removed = connection->unsubscribe(sample);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed.front(), "/dev4567/demods/0/sample");
}

INSTANTIATE_TEST_SUITE_P(Stages, CapnpDisconnectMidSubscribe,
                         ::testing::Values(InFlightCase{"listing", "listNodes", 0},
                                           InFlightCase{"subscribe", "subscribe", 1}),
                         test::CaseName());

TEST_F(CapnpConnectionTest, StreamsWithoutAValueMemberAreRefusedAtSubscribe) {
  start();
  EXPECT_THROW(connection->subscribe(NodePath("/dev2345/demods/0/sample")), ApiServerException);
  EXPECT_THROW(connection->subscribe(NodePath("/dev4567/no/such/*")), ApiNotFoundException);
}

TEST_F(CapnpConnectionTest, PartialValuesAsPollDataReachTheQueueAndTheCallFails) {
  start();
  kernel->withFaults([](KernelFaults& f) { f.errorPaths["/dev4567/system/sim/integer"] = {0x8004, "no integer"}; });
  try {
    connection->getValueAsPollData(NodePath("/dev4567/system/sim/*"));
    FAIL();
  } catch (const QXException& e) {
    EXPECT_EQ(e.message(), "An error occurred in getValueAsPollData: no integer");
  }
  EXPECT_TRUE(pollFor("/DEV4567/SYSTEM/SIM/DOUBLE"));
  EXPECT_THROW(connection->getValueAsPollData(NodePath("/dev4567/none/*")), ApiNotFoundException);
}

TEST_F(CapnpConnectionTest, SyncNamesTheDeviceOfTheKernelClock) {
  start();
  server->advance(0.5);
  auto result = onLoop([](CapnProtoConnection& c) { return c.sync(); });
  const auto stamps = result.unwrap();
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_EQ(stamps.front().device.toLowerString(), kDevice);
  EXPECT_GT(stamps.front().timestamp, 0u);
  EXPECT_EQ(callsOf("getValues").back().path, "raw/stats/sync");
}

TEST_F(CapnpConnectionTest, UnconnectedOperationsThrowOrAnswerWithoutTheKernel) {
  start();
  connection->disconnect();
  EXPECT_FALSE(connection->isConnected());
  for (auto op :
       std::vector<std::function<void()>>{[&] { connection->getDoubleData(NodePath("/dev4567/system/sim/double")); },
                                          [&] { connection->subscribe(NodePath("/dev4567/demods/0/sample")); },
                                          [&] { connection->unsubscribe(NodePath("/dev4567/demods/0/sample")); }}) {
    try {
      op();
      FAIL();
    } catch (const ApiConnectionException& e) {
      // Thrown while the operation starts on the loop: reaches the caller as
      // itself, not as a bare kj exception.
      EXPECT_NE(std::string(e.what()).find("Not connected to a data server."), std::string::npos);
    }
  }
  auto onDisconnect = [&] { executor.execute([&] { return async->onDisconnect(); }); };
  EXPECT_THROW(onDisconnect(), kj::Exception);
  EXPECT_NO_THROW(connection->updateDevices());
  EXPECT_NO_THROW(connection->connectDevice(DeviceSerial::fromPath("/dev4567"), 0, ""));
}

TEST_F(CapnpConnectionTest, AnswersWithoutTheirResultAreNonConformant) {
  start();
  kernel->withFaults([](KernelFaults& f) {
    f.setWithoutResult = true;
    f.getWithoutResult = true;
  });
  for (auto op : std::vector<std::function<void()>>{
           [&] { connection->setDoubleData(NodePath("/dev4567/system/sim/double"), 1, SetValueMode::normal); },
           [&] { connection->getDoubleData(NodePath("/dev4567/system/sim/double")); }}) {
    try {
      op();
      FAIL();
    } catch (const ApiInternalException& e) {
      EXPECT_NE(e.message().find("Received non-conformant response from server."), std::string::npos);
    }
  }
}

TEST_F(CapnpConnectionTest, AStreamedValueThePollCannotTakeFailsOnePoll) {
  start();
  const NodePath sample("/dev4567/demods/0/sample");
  connection->setIntegerData(NodePath("/dev4567/demods/0/enable"), 1, SetValueMode::sync);
  connection->subscribe(sample);
  kernel->withFaults([](KernelFaults& f) { f.streamElementType = 9; });
  server->advance(0.001);
  bool refused = false;
  for (int i = 0; i < 50 && !refused; ++i) refused = poll(100ms).hasException();
  ASSERT_TRUE(refused);
  kernel->withFaults([](KernelFaults& f) { f.streamElementType.reset(); });
  server->advance(0.001);
  // Each refused value fails one poll and goes; the good ones behind it come.
  bool delivered = false;
  for (int i = 0; i < 50 && !delivered; ++i) {
    delivered = poll(100ms).hasValue() && event->valueType == QX_VALUE_TYPE_BRISK_DEMODULATOR_VECTOR;
  }
  ASSERT_TRUE(delivered);
  EXPECT_EQ(event->data[37], 3);
}

TEST_F(CapnpConnectionTest, AStreamedValueWithAnOverlongPathFailsOnePollAndOthersFlow) {
  start();
  const NodePath sample("/dev4567/demods/0/sample");
  connection->setIntegerData(NodePath("/dev4567/demods/0/enable"), 1, SetValueMode::sync);
  connection->subscribe(sample);
  capnp::MallocMessageBuilder message;
  auto value = message.initRoot<qorvex_capnp::AnnotatedValue>();
  value.initMetadata().setPath("/dev4567/" + std::string(300, 'x'));
  value.initValue().setDouble(1);
  const auto flat = capnp::messageToFlatArray(message);
  std::vector<std::uint8_t> bytes(flat.asBytes().begin(), flat.asBytes().end());
  kernel->streamRaw("/dev4567/demods/0/sample", {bytes});
  bool refused = false;
  for (int i = 0; i < 50 && !refused; ++i) refused = poll(100ms).hasException();
  ASSERT_TRUE(refused);
  server->advance(0.001);
  EXPECT_TRUE(pollFor("/DEV4567/DEMODS/0/SAMPLE"));
}

// One streamed value for `path`, as the kernel's sendValues carries it.
std::vector<std::uint8_t> flatValue(const std::string& path, std::uint64_t timestamp,
                                    const std::function<void(qorvex_capnp::Value::Builder)>& fill) {
  capnp::MallocMessageBuilder message;
  auto value = message.initRoot<qorvex_capnp::AnnotatedValue>();
  value.initMetadata().setPath(path);
  value.getMetadata().setTimestamp(timestamp);
  fill(value.initValue());
  const auto flat = capnp::messageToFlatArray(message);
  return {flat.asBytes().begin(), flat.asBytes().end()};
}

std::function<void(qorvex_capnp::Value::Builder)> vectorOfType(std::uint16_t valueType) {
  return [valueType](qorvex_capnp::Value::Builder value) {
    auto vector = value.initVectorData();
    vector.setValueType(valueType);
    vector.setVectorElementType(3);  // uint32
    const std::uint8_t bytes[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    vector.setData(kj::arrayPtr(bytes, sizeof bytes));
  };
}

struct StreamedTypeCase {
  std::string name;
  std::function<void(qorvex_capnp::Value::Builder)> bad;
  // Refused by a poll each time (a layout other than its code's); an
  // unknown code or a known type foreign to the path fails one poll of the
  // connection, then goes quietly.
  bool refusedEachTime;
};
void PrintTo(const StreamedTypeCase& c, std::ostream* os) { *os << c.name; }

class StreamedValueTypes : public CapnpConnectionTest, public ::testing::WithParamInterface<StreamedTypeCase> {
protected:
  // The next poll's outcome: true for a refused value, false for an event of
  // the path; fails the test when nothing comes.
  bool nextRefused() {
    for (int i = 0; i < 50; ++i) {
      if (poll(100ms).hasException()) return true;
      if (event->valueType != 0) return false;
    }
    ADD_FAILURE() << "nothing came";
    return false;
  }
  const std::string path = "/dev4567/demods/0/sample";
};

TEST_P(StreamedValueTypes, AValueOfAnUnknownOrForeignTypeIsRefusedAndTheStreamGoesOn) {
  const auto& c = GetParam();
  start();
  // Subscribed with the demodulator off: every value comes from the test.
  connection->subscribe(NodePath(path));
  const auto good = vectorOfType(QX_VALUE_TYPE_BRISK_DEMODULATOR_VECTOR);
  kernel->streamRaw(path, {flatValue(path, 10, good), flatValue(path, 11, c.bad), flatValue(path, 12, c.bad),
                           flatValue(path, 13, c.bad), flatValue(path, 14, good)});
  ASSERT_FALSE(nextRefused());
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_BRISK_DEMODULATOR_VECTOR);
  for (int i = 0; i < (c.refusedEachTime ? 3 : 1); ++i) EXPECT_TRUE(nextRefused()) << "value " << i;
  ASSERT_FALSE(nextRefused());
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_BRISK_DEMODULATOR_VECTOR);
  EXPECT_EQ(std::string(event->path), "/DEV4567/DEMODS/0/SAMPLE");
  EXPECT_TRUE(connection->isConnected());
}

// The path's name says what it delivers: a first value of another type is
// refused too, not adopted.
TEST_P(StreamedValueTypes, AsThePathsFirstValueItIsRefusedToo) {
  start();
  connection->subscribe(NodePath(path));
  kernel->streamRaw(path, {flatValue(path, 10, GetParam().bad)});
  EXPECT_TRUE(nextRefused());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamedValueTypes,
    ::testing::Values(StreamedTypeCase{"unknown_vector_code", vectorOfType(200), false},
                      StreamedTypeCase{"vector_laid_out_as_demodulator_samples",
                                       vectorOfType(QX_VALUE_TYPE_DEMOD_SAMPLE), true},
                      StreamedTypeCase{"vector_without_a_code", vectorOfType(QX_VALUE_TYPE_NONE), true},
                      StreamedTypeCase{"another_vector_kind", vectorOfType(QX_VALUE_TYPE_VECTOR_DATA), false},
                      StreamedTypeCase{"a_double", [](qorvex_capnp::Value::Builder v) { v.setDouble(2.5); }, false}),
    test::CaseName());

struct TimeoutCase {
  std::string name;
  std::string droppedMethod;
  std::function<void(ClientConnection&)> operation;
  std::string label;
};
void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }

class TimeoutLabels : public CapnpConnectionTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(TimeoutLabels, AnUnansweredCallTimesOutWithItsLabel) {
  const auto& c = GetParam();
  start(200ms);  // the 20000 ms of the factories, shortened
  kernel->withFaults([&](KernelFaults& f) { f.dropAnswers.insert(c.droppedMethod); });
  try {
    c.operation(*connection);
    FAIL();
  } catch (const QXTimeoutException& e) {
    EXPECT_EQ(e.message(), "Execution of " + c.label + " timed out");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, TimeoutLabels,
    ::testing::Values(TimeoutCase{"getDoubleData", "getValues",
                                  [](ClientConnection& c) { c.getDoubleData(NodePath("/dev4567/system/sim/double")); },
                                  "getDoubleData"},
                      TimeoutCase{"setDoubleData", "listNodes",
                                  [](ClientConnection& c) {
                                    c.setDoubleData(NodePath("/dev4567/system/sim/double"), 1, SetValueMode::normal);
                                  },
                                  "setDoubleData"},
                      TimeoutCase{"subscribe", "subscribe",
                                  [](ClientConnection& c) { c.subscribe(NodePath("/dev4567/demods/0/sample")); },
                                  "subscribe"},
                      TimeoutCase{"listNodesJson", "listNodesJson",
                                  [](ClientConnection& c) {
                                    PathExpressionList list = PathExpressionList::fromCommaSeparated("/dev4567");
                                    c.listNodesJson(list, 0);
                                  },
                                  "listNodesJson"}),
    test::CaseName());

TEST_F(CapnpConnectionTest, ALostConnectionIsNotATimeout) {
  start();
  kernel->withFaults([](KernelFaults& f) { f.closeOnCall.insert("getValues"); });
  EXPECT_THROW(connection->getDoubleData(NodePath("/dev4567/system/sim/double")), ApiConnectionException);
  kernel->withFaults([](KernelFaults& f) { f.closeOnCall.clear(); });
}

TEST_F(CapnpConnectionTest, ASetWhoseListingIsLostFailsAsALostConnection) {
  start();
  kernel->withFaults([](KernelFaults& f) { f.closeOnCall.insert("listNodes"); });
  EXPECT_THROW(connection->setDoubleData(NodePath("/dev4567/system/sim/double"), 1, SetValueMode::normal),
               ApiConnectionException);
}

TEST_F(CapnpConnectionTest, ConnectingToNothingFailsWithTheNetworkError) {
  start();
  kernel.reset();
  auto capnp =
      std::make_unique<CapnProtoConnection>(executor.ioProvider().network(), executor.ioProvider().timer(), *queue);
  BlockingConnectionAdapter other(executor, std::move(capnp), 5000ms);
  EXPECT_THROW(other.connect("127.0.0.1", 1, 6), QXException);
  EXPECT_FALSE(other.isConnected());
}

struct BannerCase {
  std::string name;
  std::optional<std::string> banner;
  std::optional<std::string> garbage;
};
void PrintTo(const BannerCase& c, std::ostream* os) { *os << c.name; }

class OddPeers : public CapnpConnectionTest, public ::testing::WithParamInterface<BannerCase> {};

TEST_P(OddPeers, AreRefusedWithoutHanging) {
  const auto& c = GetParam();
  start();
  kernel->withFaults([&](KernelFaults& f) {
    f.banner = c.banner;
    f.garbageAfterBanner = c.garbage;
  });
  auto capnp =
      std::make_unique<CapnProtoConnection>(executor.ioProvider().network(), executor.ioProvider().timer(), *queue);
  BlockingConnectionAdapter other(executor, std::move(capnp), 5000ms);
  try {
    other.connect("127.0.0.1", kernel->port(), 6);
    other.getDoubleData(NodePath("/dev4567/system/sim/double"));
    FAIL() << "an odd peer was taken for a kernel";
  } catch (const QXException&) {
  }
}

std::string randomBytes(std::size_t n, unsigned seed) {
  std::string out(n, '\0');
  for (auto& c : out) {
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Banners, OddPeers,
                         ::testing::Values(BannerCase{"shortBanner", std::string("{\"kind\": \"zol\"}\n"),
                                                      std::string()},
                                           BannerCase{"randomBytesAfterBanner1", std::nullopt, randomBytes(4096, 1)},
                                           BannerCase{"randomBytesAfterBanner2", std::nullopt, randomBytes(100, 2)},
                                           BannerCase{"randomBytesAfterBanner3", std::nullopt, randomBytes(70000, 3)}),
                         test::CaseName());

// Counts the hand-offs of the work it is given to the loop of the executor it
// wraps; each is one wake of the loop and one of the waiting caller.
class CountingExecutor final : public kj_asio::detail::TypeErasedExecutor {
public:
  CountingExecutor(kj_asio::AnyExecutor inner, std::shared_ptr<std::atomic<int>> handOffs)
      : inner_(std::move(inner)), handOffs_(std::move(handOffs)) {}

  std::unique_ptr<TypeErasedExecutor> clone() const override {
    return std::make_unique<CountingExecutor>(inner_, handOffs_);
  }
  void execute(kj::Function<void()>&& work) override {
    ++*handOffs_;
    inner_.execute([&] { work(); });
  }
  kj_asio::Hopefully<void> executeAsync(kj::Function<void()>&& work) override {
    ++*handOffs_;
    return inner_.executeAsync(kj::mv(work));
  }
  void execute(kj::Function<kj::Promise<void>()>&& work) override {
    ++*handOffs_;
    inner_.execute([&] { return work(); });
  }
  kj_asio::IoProvider& ioProvider() override { return inner_.ioProvider(); }
  kj_asio::AsyncBehavior asyncBehavior() const override { return inner_.asyncBehavior(); }

private:
  kj_asio::AnyExecutor inner_;
  std::shared_ptr<std::atomic<int>> handOffs_;
};

// A synchronous operation hands its whole chain of kernel calls to the loop at
// once and the caller waits once, however many round trips it makes.
struct HandOffCase {
  std::string name;
  std::function<void(ClientConnection&)> operation;
  std::vector<std::string> kernelCalls;  // in the order the kernel got them
};
void PrintTo(const HandOffCase& c, std::ostream* os) { *os << c.name; }

class OneHandOff : public CapnpConnectionTest, public ::testing::WithParamInterface<HandOffCase> {};

TEST_P(OneHandOff, PerSynchronousOperation) {
  const auto& c = GetParam();
  start();
  auto handOffs = std::make_shared<std::atomic<int>>(0);
  BlockingConnectionAdapter counted(
      kj_asio::AnyExecutor(std::make_unique<CountingExecutor>(executor, handOffs)),
      std::make_unique<CapnProtoConnection>(executor.ioProvider().network(), executor.ioProvider().timer(), *queue));
  counted.connect("127.0.0.1", kernel->port(), 6);
  kernel->journal().clear();
  *handOffs = 0;
  c.operation(counted);
  EXPECT_EQ(handOffs->load(), 1);
  std::vector<std::string> methods;
  for (const auto& call : kernel->journal().entries()) methods.push_back(call.method);
  EXPECT_EQ(methods, c.kernelCalls);
}

const NodePath kSimDouble("/dev4567/system/sim/double");

INSTANTIATE_TEST_SUITE_P(
    Operations, OneHandOff,
    ::testing::Values(
        HandOffCase{"syncSetDouble",
                    [](ClientConnection& c) { EXPECT_EQ(c.setDoubleData(kSimDouble, 2e6, SetValueMode::sync), 1e6); },
                    {"listNodes", "setValue", "getValues"}},
        HandOffCase{"syncSetInteger",
                    [](ClientConnection& c) {
                      EXPECT_EQ(c.setIntegerData(NodePath("/dev4567/system/sim/integer"), 5000, SetValueMode::sync),
                                1000);
                    },
                    {"listNodes", "setValue", "getValues"}},
        HandOffCase{"normalSetOverFourLeaves",
                    [](ClientConnection& c) {
                      c.setDoubleData(NodePath("/dev4567/demods/*/phaseshift"), 10, SetValueMode::normal);
                    },
                    {"listNodes", "setValue", "setValue", "setValue", "setValue"}},
        HandOffCase{"sync", [](ClientConnection& c) { c.sync(); }, {"getValues"}},
        HandOffCase{"getDouble", [](ClientConnection& c) { EXPECT_EQ(c.getDoubleData(kSimDouble), 1.5); },
                    {"getValues"}}),
    test::CaseName());

// The read-back of a sync set goes out only once the set is answered: a kernel
// that applies the set late still reports the applied value, not the old one.
TEST_F(CapnpConnectionTest, ASyncSetReadsBackOnlyAfterTheSetsAnswer) {
  start();
  kernel->withFaults([](KernelFaults& f) {
    f.delayAnswers.insert("setValue");
    f.delay = 100ms;
  });
  EXPECT_EQ(connection->setDoubleData(NodePath("/dev4567/system/sim/double"), 2e6, SetValueMode::sync), 1e6);
  EXPECT_EQ(connection->setDoubleData(NodePath("/dev4567/system/sim/double"), 7, SetValueMode::sync), 7);
}

// An interrupt check installed for one test, as the Python face installs
// one: it asks to give the wait up while `wanted` is set.
class Interruptible : public CapnpConnectionTest {
protected:
  static bool check() { return wanted.load(); }
  void SetUp() override { threading::setInterruptCheck(&check); }
  void TearDown() override {
    threading::setInterruptCheck(nullptr);
    wanted = false;
    CapnpConnectionTest::TearDown();
  }
  static inline std::atomic<bool> wanted{false};
};

TEST_F(Interruptible, ARequestedInterruptCancelsTheWaitAndTheConnectionGoesOn) {
  start(20000ms);
  const NodePath path("/dev4567/system/sim/double");
  kernel->withFaults([](KernelFaults& f) { f.dropAnswers.insert("getValues"); });
  wanted = true;
  // Without slices this would wait out the 20 s and fail as a time-out.
  EXPECT_THROW(connection->getDoubleData(path), threading::WaitInterrupted);
  wanted = false;
  kernel->withFaults([](KernelFaults& f) { f.dropAnswers.clear(); });
  EXPECT_EQ(connection->getDoubleData(path), 1.5);
  EXPECT_TRUE(connection->isConnected());
}

TEST_F(Interruptible, AnAnswerLaterThanASliceAndATimeOutAreTheUncutOnes) {
  start(2000ms);
  const NodePath path("/dev4567/system/sim/double");
  kernel->withFaults([](KernelFaults& f) {
    f.delayAnswers.insert("getValues");
    f.delay = 3 * threading::kInterruptSlice;
  });
  EXPECT_EQ(connection->getDoubleData(path), 1.5);
  kernel->withFaults([](KernelFaults& f) { f.dropAnswers.insert("getValues"); });
  try {
    connection->getDoubleData(path);
    FAIL();
  } catch (const QXTimeoutException& e) {
    EXPECT_EQ(e.message(), "Execution of getDoubleData timed out");
  }
}

}  // namespace
}  // namespace qorvex
#endif
