// The broker over kernel connections whose answers the test sets: routing,
// joins, the first failure with its record, families, empty sessions, sync
// trimming and both poll roads.
#include "io/protocol/session/broker/client/broker.hpp"

#include "io/protocol/session/broker/fake_kernel.hpp"
#include "io/protocol/session/client-async/annotated_value_builder.hpp"
#include "support/log_capture.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <kj/async-io.h>

namespace qorvex {
namespace {

using test::FakeKernel;
using test::FakeManager;
using utils::ts::ExceptionOr;

std::exception_ptr failureOf(const std::string& message) {
  return std::make_exception_ptr(QXException(message));
}

std::string messageOf(const ExceptionOr<void>& result) {
  try {
    std::rethrow_exception(result.exception());
  } catch (const std::exception& e) {
    return e.what();
  }
}

class BrokerTest : public ::testing::Test {
protected:
  ~BrokerTest() noexcept override { broker.reset(); }

  std::shared_ptr<FakeKernel> addKernel(const std::string& name) {
    auto kernel = std::make_shared<FakeKernel>(name);
    manager->kernels.push_back(kernel);
    return kernel;
  }
  template <typename T>
  ExceptionOr<T> wait(kj::Promise<ExceptionOr<T>> promise) {
    return io.provider->getTimer().timeoutAfter(5 * kj::SECONDS, kj::mv(promise)).wait(io.waitScope);
  }
  template <typename T>
  static ExceptionOr<void> status(const ExceptionOr<T>& result) {
    if (result.hasValue()) return ExceptionOr<void>();
    return ExceptionOr<void>::fromException(result.exception());
  }
  PathExpressionList paths(const char* text = "/dev1") { return PathExpressionList::fromCommaSeparated(text); }

  kj::AsyncIoContext io = kj::setupAsyncIo();
  FakeManager* manager = new FakeManager;
  std::unique_ptr<Broker> broker = std::make_unique<Broker>(
      io.provider->getTimer(),
      std::make_unique<FairQueue>(io.provider->getTimer(), FairQueue::kBrokerBytesPerPath),
      std::unique_ptr<BrokerConnectionManager>(manager));
  std::unique_ptr<QXEvent> event = std::make_unique<QXEvent>();
  test::AnnotatedValues values;
};

TEST_F(BrokerTest, ListsAndSyncsConcatenateInKernelOrder) {
  auto a = addKernel("a");
  auto b = addKernel("b");
  a->nodes = {"/dev1/a", "/dev1/b"};
  b->nodes = {"/dev2/c"};
  a->timestamps = {{DeviceSerial(1u), 5}};
  b->timestamps = {{DeviceSerial(2u), 7}};
  const std::vector<std::string> expected{"/dev1/a", "/dev1/b", "/dev2/c"};
  EXPECT_EQ(wait(broker->listNodes(paths(), 0)).unwrap(), expected);
  EXPECT_EQ(wait(broker->unsubscribe(NodePath("/dev*"))).unwrap(), expected);
  const auto stamps = wait(broker->sync()).unwrap();
  ASSERT_EQ(stamps.size(), 2u);
  EXPECT_EQ(stamps[0].device.number(), 1u);
  EXPECT_EQ(stamps[1].timestamp, 7u);
}

// A fan-out asks every kernel before any has answered, so the listing takes as
// long as the slowest kernel, not the sum; answers arriving in reverse still
// join in kernel order.
TEST_F(BrokerTest, AFanOutAsksEveryKernelBeforeAnyAnswers) {
  std::vector<kj::Own<kj::PromiseFulfiller<void>>> answers;
  for (const char* name : {"a", "b", "c"}) {
    auto kernel = addKernel(name);
    kernel->nodes = {std::string("/") + name};
    auto paf = kj::newPromiseAndFulfiller<void>();
    kernel->listGate = kj::mv(paf.promise);
    answers.push_back(kj::mv(paf.fulfiller));
  }
  auto listing = broker->listNodes(paths("/*"), 0).eagerlyEvaluate(nullptr);
  io.waitScope.poll();
  for (const auto& kernel : manager->kernels)
    EXPECT_EQ(static_cast<FakeKernel&>(*kernel).calls, std::vector<std::string>{"listNodes"});
  for (auto it = answers.rbegin(); it != answers.rend(); ++it) (*it)->fulfill();
  EXPECT_EQ(wait(kj::mv(listing)).unwrap(), (std::vector<std::string>{"/a", "/b", "/c"}));
}

TEST_F(BrokerTest, TheFirstFailureInKernelOrderWinsAndTheOthersGoToOneDebugRecord) {
  test::LogCapture log(0);
  addKernel("a");
  addKernel("b")->failure = failureOf("second refused");
  addKernel("c")->failure = failureOf("third refused");
  const auto result = wait(broker->listNodes(paths(), 0));
  ASSERT_FALSE(result.hasValue());
  EXPECT_EQ(messageOf(status(result)), "second refused");
  EXPECT_TRUE(log.contains("Collapsing 2 ExceptionOr<void> into one. The dropped exceptions are:\nthird refused"))
      << log.text();
}

TEST_F(BrokerTest, ASessionWithoutKernelsAnswersEveryJoinAtOnce) {
  EXPECT_TRUE(wait(broker->hasTransactionSupport()).unwrap());
  EXPECT_FALSE(wait(broker->isTolmServer()).unwrap());
  for (auto op : {&Broker::beginTransaction, &Broker::endTransaction, &Broker::updateDevices})
    EXPECT_TRUE(wait((broker.get()->*op)()).hasValue());
  EXPECT_TRUE(wait(broker->listNodes(paths(), 0)).unwrap().empty());
  EXPECT_TRUE(wait(broker->getNodes(paths(), 0)).unwrap().empty());
  EXPECT_TRUE(wait(broker->sync()).unwrap().empty());
  // Used to read a first answer that does not exist.
  EXPECT_EQ(wait(broker->listNodesJson(paths(), 0)).unwrap(), "{\n}\n");
}

TEST_F(BrokerTest, MixedFamiliesFailAndEqualOnesGiveTheirAnswer) {
  struct Case {
    std::vector<bool> tolm;
    std::optional<bool> answer;  // none: the mixed-families failure
  };
  for (const Case& c : {Case{{true, true, false}, std::nullopt}, Case{{true, true}, true}, Case{{false}, false}}) {
    manager->kernels.clear();
    for (bool tolm : c.tolm) addKernel("k")->tolm = tolm;
    const auto result = wait(broker->isTolmServer());
    if (c.answer) {
      EXPECT_EQ(result.unwrap(), *c.answer);
    } else {
      ASSERT_FALSE(result.hasValue());
      EXPECT_EQ(messageOf(status(result)),
                "The Broker is connected to a mix of Tolm and newer data servers. This is not supported");
    }
  }
}

TEST_F(BrokerTest, JsonListingsMergeIntoOneValidObjectWhateverAnswerIsEmpty) {
  const std::string a = "{\n\"/dev1/a\": {\"Type\": \"Double\"}\n}\n";
  const std::string b = "{\n\"/dev2/b\": {\"Type\": \"Integer\"}\n}\n";
  const std::string none = "{\n}\n";
  for (const auto& answers : std::vector<std::vector<std::string>>{{a, b}, {none, a, b}, {a, none, b}, {a, b, none}}) {
    manager->kernels.clear();
    for (const auto& answer : answers) addKernel("k")->json = answer;
    const std::string merged = wait(broker->listNodesJson(paths(), 0)).unwrap();
    const boost::json::object object = boost::json::parse(merged).as_object();
    ASSERT_EQ(object.size(), 2u) << merged;
    EXPECT_EQ(object.begin()->key(), "/dev1/a");
    EXPECT_EQ(std::next(object.begin())->key(), "/dev2/b");
  }
}

TEST_F(BrokerTest, APathGoesToTheLastKernelOfTheListOrFailsWhenNoneServesIt) {
  addKernel("a");
  auto b = addKernel("b");
  EXPECT_EQ(wait(broker->connectionFor(NodePath("/dev1/x"))).unwrap().get(), b.get());
  ASSERT_TRUE(wait(broker->subscribe(NodePath("/dev1/x"))).hasValue());
  EXPECT_EQ(b->calls.back(), "subscribe");
  manager->kernels.clear();
  const auto none = wait(broker->connectionFor(NodePath("/dev1/x")));
  ASSERT_FALSE(none.hasValue());
  EXPECT_EQ(messageOf(status(none)), "No ClientConnection found for path /dev1/x");
  manager->failure = failureOf("orchestrator refused");
  EXPECT_EQ(messageOf(status(wait(broker->connectionFor(NodePath("/dev1/x"))))), "orchestrator refused");
}

TEST_F(BrokerTest, AKernelThrowingWhileAFanOutIsIssuedBecomesItsFailedAnswer) {
  addKernel("a");
  auto b = addKernel("b");
  b->failure = failureOf("thrown by the kernel");
  b->throwInstead = true;
  for (auto op : {&Broker::beginTransaction, &Broker::endTransaction, &Broker::updateDevices}) {
    const auto result = wait((broker.get()->*op)());
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(messageOf(result), "thrown by the kernel");
  }
}

TEST_F(BrokerTest, SyncDropsOlderValuesOfThatDeviceOnlyAndEchoTrimsNothing) {
  FairQueue& queue = broker->queue();
  queue.push(values.number("/dev12/demods/0/x", 5, 1));
  queue.push(values.number("/dev12/demods/0/x", 10, 2));
  queue.push(values.number("/dev12/sigouts/0/y", 3, 3));
  queue.push(values.number("/dev13/demods/0/x", 1, 4));
  auto kernel = addKernel("a");
  kernel->timestamps = {{DeviceSerial(12u), 10}};
  ASSERT_TRUE(wait(broker->echoDevice(DeviceSerial(12u))).hasValue());
  std::size_t before = 0;
  for (const std::string path : {"/dev12/demods/0/x", "/dev12/sigouts/0/y", "/dev13/demods/0/x"})
    before += queue.index().getOrCreate(path).first.value()->values().size();
  EXPECT_EQ(before, 4u);
  ASSERT_TRUE(wait(broker->sync()).hasValue());
  auto held = [&](const char* path) { return queue.index().getOrCreate(path).first.value()->values().size(); };
  EXPECT_EQ(held("/dev12/demods/0/x"), 1u);  // the equal time stamp stays
  EXPECT_EQ(held("/dev12/sigouts/0/y"), 0u);
  EXPECT_EQ(held("/dev13/demods/0/x"), 1u);
}

TEST_F(BrokerTest, QueuedStreamedDataIsServedWithoutAskingThePollingKernel) {
  auto binmsg = addKernel("binmsg");
  binmsg->polling = true;
  broker->queue().push(values.number("/dev1/a", 1, 1.5));
  ASSERT_TRUE(wait(broker->poll(*event, 1000)).hasValue());
  EXPECT_STREQ(event->path, "/DEV1/A");
  EXPECT_TRUE(binmsg->pollTimeouts.empty());
}

TEST_F(BrokerTest, APollWithNothingArrivingLeavesAnEventEmptyThatHeldData) {
  event->valueType = 1;
  event->count = 3;
  ASSERT_TRUE(wait(broker->poll(*event, 1)).hasValue());
  EXPECT_EQ(event->valueType, 0u);
  EXPECT_EQ(event->count, 0u);
}

// Only the first polling kernel used to be polled: data of a second binmsg
// kernel never reached the caller.
TEST_F(BrokerTest, PollingKernelsTakeTurns) {
  auto first = addKernel("first");
  auto second = addKernel("second");
  first->polling = second->polling = true;
  second->pollFill = test::fillsOneValue("/dev2/a");
  ASSERT_TRUE(wait(broker->poll(*event, 50)).hasValue());
  EXPECT_STREQ(event->path, "/dev2/a");
  first->pollFill = test::fillsOneValue("/dev1/a");
  std::set<std::string> served;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(wait(broker->poll(*event, 50)).hasValue());
    served.insert(event->path);
  }
  EXPECT_EQ(served, (std::set<std::string>{"/dev1/a", "/dev2/a"}));
}

// A binmsg kernel's poll used to hold the loop thread for the caller's whole
// time-out; now it is asked in slices, the loop running between them.
TEST_F(BrokerTest, APollingKernelIsPolledInSlicesWhileTheLoopRuns) {
  auto binmsg = addKernel("binmsg");
  binmsg->polling = true;
  bool otherWorkRan = false;
  auto other = kj::evalLater([&] { otherWorkRan = true; }).eagerlyEvaluate(nullptr);
  auto done = broker->poll(*event, 200);
  ASSERT_TRUE(wait(kj::mv(done)).hasValue());
  EXPECT_TRUE(otherWorkRan);
  ASSERT_GE(binmsg->pollTimeouts.size(), 2u);
  for (std::uint64_t slice : binmsg->pollTimeouts) EXPECT_LE(slice, 10u);
  other.wait(io.waitScope);
}

TEST_F(BrokerTest, AFailedKernelPollIsTheResult) {
  auto binmsg = addKernel("binmsg");
  binmsg->polling = true;
  binmsg->failure = failureOf("poll failed");
  const auto result = wait(broker->poll(*event, 30));
  ASSERT_FALSE(result.hasValue());
  EXPECT_EQ(messageOf(result), "poll failed");
}

}  // namespace
}  // namespace qorvex
