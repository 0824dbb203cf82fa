// The kernel connections index, its routes and the router that opens kernel
// connections: routing by first level, the end of a kernel however it comes,
// overlapping opens, and kernels that end under running work.
#include "io/protocol/session/broker/client/broker_router.hpp"

#include "io/protocol/session/broker/client/broker.hpp"
#include "io/protocol/session/broker/fake_kernel.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>
#include <kj/async-io.h>

#include <deque>

namespace qorvex {
namespace {

using test::FakeKernel;
using utils::ts::ExceptionOr;

KernelUid uidOf(std::uint8_t first) {
  boost::uuids::uuid uuid{};
  uuid.data[0] = first;
  uuid.data[15] = 0xab;
  return KernelUid(uuid);
}

// Hands out FakeKernels whose connect the test completes, one by one.
class FakeFactory final : public AsyncClientConnectionFactory {
public:
  struct Pending {
    FakeKernel* kernel;
    kj::Own<kj::PromiseFulfiller<void>> connected;
  };

  kj_asio::Hopefully<std::unique_ptr<AsyncClientConnection>> makeConnection(const std::string& host,
                                                                          std::uint16_t port, ApiLevel,
                                                                          WireProtocol) override {
    auto kernel = std::make_unique<FakeKernel>(host + ":" + std::to_string(port));
    auto paf = kj::newPromiseAndFulfiller<void>();
    pending.push_back({kernel.get(), kj::mv(paf.fulfiller)});
    return paf.promise.then([kernel = std::move(kernel)]() mutable {
      return ExceptionOr<std::unique_ptr<AsyncClientConnection>>::fromValue(std::move(kernel));
    });
  }

  std::deque<Pending> pending;
};

class ConnectionsIndexTest : public ::testing::Test {
protected:
  ~ConnectionsIndexTest() noexcept override {}

  // Indexes a new fake kernel under the uid; the fake's end ends it.
  FakeKernel& add(ConnectionsIndex& index, const KernelUid& uid) {
    auto kernel = std::make_unique<FakeKernel>();
    FakeKernel& ref = *kernel;
    index.addConnection(uid, std::move(kernel),
                        watchDisconnection(KernelDescriptor{"h", 8004, *uid}, ref.onDisconnect()));
    return ref;
  }
  void turn() { kj::evalLater([] {}).wait(io.waitScope); }
  void settle() {
    for (int i = 0; i < 4; ++i) turn();
  }

  kj::AsyncIoContext io = kj::setupAsyncIo();
  ConnectionsIndex index;
};

TEST_F(ConnectionsIndexTest, ARouteToAnUnknownKernelIsRefusedWithADebugRecord) {
  test::LogCapture log(0);
  index.addRoute(DeviceSerial(5u), uidOf(1));
  EXPECT_TRUE(log.contains("Cannot route requests for dev5 to 01000000-0000-0000-0000-0000000000ab. There's no "
                           "kernel with such id."))
      << log.text();
  EXPECT_EQ(index.findRoute(DeviceSerial(5u)), nullptr);
}

TEST_F(ConnectionsIndexTest, PathsAreRoutedByTheirFirstLevelOnly) {
  add(index, uidOf(2));
  add(index, uidOf(1));
  index.addRoute(DeviceSerial(1u), uidOf(1));
  index.addRoute(DeviceSerial(2u), uidOf(1));
  index.addRoute(DeviceSerial(3u), uidOf(2));
  index.addRoute("qx", uidOf(2));
  struct Case {
    const char* path;
    std::vector<std::uint8_t> kernels;
  };
  for (const Case& c : {Case{"/dev*", {1, 2}}, Case{"/dev3/demods/0/sample", {2}}, Case{"/dev1", {1}},
                        Case{"/qx/about/revision", {2}}, Case{"/dev9/x", {}}, Case{"/", {1, 2}}}) {
    std::vector<std::uint8_t> found;
    for (const auto& [uid, connection] : index.connectionsMatching(c.path)) found.push_back(uid->data[0]);
    EXPECT_EQ(found, c.kernels) << c.path;
  }
}

TEST_F(ConnectionsIndexTest, AllYieldsAscendingUidsAndNothingWhenEmpty) {
  EXPECT_TRUE(index.all().empty());
  FakeKernel& high = add(index, uidOf(9));
  FakeKernel& low = add(index, uidOf(3));
  const KernelConnections all = index.all();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].get(), &low);
  EXPECT_EQ(all[1].get(), &high);
}

TEST_F(ConnectionsIndexTest, ARerouteSurvivesTheEndOfTheFormerKernel) {
  FakeKernel& a = add(index, uidOf(1));
  FakeKernel& b = add(index, uidOf(2));
  index.addRoute(DeviceSerial(1u), uidOf(1));
  index.addRoute(DeviceSerial(2u), uidOf(1));
  index.addRoute(DeviceSerial(1u), uidOf(2));
  EXPECT_EQ(index.findRoute(DeviceSerial(1u)).get(), &b);
  a.end();
  settle();
  EXPECT_EQ(index.findRoute(DeviceSerial(1u)).get(), &b);
  EXPECT_EQ(index.findRoute(DeviceSerial(2u)), nullptr);
  EXPECT_EQ(index.find(uidOf(1)), nullptr);
}

// The routes of an ended kernel are remembered as lost until routed again:
// what a caller that finds no route is told.
TEST_F(ConnectionsIndexTest, RoutesOfAnEndedKernelAreLostUntilRoutedAgain) {
  FakeKernel& a = add(index, uidOf(1));
  add(index, uidOf(2));
  index.addRoute("qx", uidOf(1));
  index.addRoute(DeviceSerial(1u), uidOf(1));
  EXPECT_FALSE(index.lostRoute("/qx/about/revision"));
  a.end();
  settle();
  ASSERT_TRUE(index.lostRoute("/qx/about/revision"));
  EXPECT_EQ(**index.lostRoute("/qx/about/revision"), *uidOf(1));
  ASSERT_TRUE(index.lostRoute("/dev1/demods"));
  EXPECT_EQ(**index.lostRoute("/dev1/demods"), *uidOf(1));
  EXPECT_FALSE(index.lostRoute("/dev2/demods"));
  EXPECT_FALSE(index.lostRoute(""));
  index.addRoute("qx", uidOf(2));
  EXPECT_FALSE(index.lostRoute("/qx/about/revision"));
  EXPECT_TRUE(index.lostRoute("/dev1/demods"));
}

TEST_F(ConnectionsIndexTest, AnEndedKernelIsLoggedUnroutedAndDestroyed) {
  test::LogCapture log(0);
  bool destroyed = false;
  FakeKernel& kernel = add(index, uidOf(1));
  kernel.destroyed = &destroyed;
  index.addRoute(DeviceSerial(1u), uidOf(1));
  kernel.end();
  settle();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(index.find(uidOf(1)), nullptr);
  EXPECT_EQ(index.findRoute(DeviceSerial(1u)), nullptr);
  EXPECT_TRUE(log.contains("Closing connection to data server at h:8004")) << log.text();
}

// A watch that broke used to be only logged: the dead kernel stayed routed.
TEST_F(ConnectionsIndexTest, ABrokenLifetimeCountsAsTheEnd) {
  FakeKernel& kernel = add(index, uidOf(1));
  index.addRoute(DeviceSerial(1u), uidOf(1));
  kernel.breakLifetime();
  settle();
  EXPECT_EQ(index.find(uidOf(1)), nullptr);
  EXPECT_EQ(index.findRoute(DeviceSerial(1u)), nullptr);
}

TEST_F(ConnectionsIndexTest, AnEndWithAnExceptionIsLoggedAsAnEnd) {
  test::LogCapture log(0);
  auto paf = kj::newPromiseAndFulfiller<ExceptionOr<void>>();
  index.addConnection(uidOf(1), std::make_unique<FakeKernel>(),
                      watchDisconnection(KernelDescriptor{"h", 8004, *uidOf(1)}, kj::mv(paf.promise)));
  paf.fulfiller->fulfill(ExceptionOr<void>::fromException(std::make_exception_ptr(std::runtime_error("gone"))));
  settle();
  EXPECT_EQ(index.find(uidOf(1)), nullptr);
  EXPECT_TRUE(log.contains("The wait for data-server h:8004 disconnection completed with an exception. Will assume "
                           "the data-server disconnected anyway. The exception was: std::exception occurred: gone"))
      << log.text();
}

TEST_F(ConnectionsIndexTest, ASecondConnectionForAnIndexedUidIsDroppedAndTheFirstReturned) {
  FakeKernel& first = add(index, uidOf(1));
  bool secondDestroyed = false;
  auto second = std::make_unique<FakeKernel>();
  second->destroyed = &secondDestroyed;
  const KernelConnection kept = index.addConnection(uidOf(1), std::move(second), kj::NEVER_DONE);
  EXPECT_EQ(kept.get(), &first);
  EXPECT_TRUE(secondDestroyed);
  EXPECT_EQ(index.size(), 1u);
}

class BrokerRouterTest : public ConnectionsIndexTest {
protected:
  ~BrokerRouterTest() noexcept override { router.reset(); }

  ExceptionOr<KernelConnection> wait(kj_asio::Hopefully<KernelConnection> promise) {
    return io.provider->getTimer().timeoutAfter(5 * kj::SECONDS, kj::mv(promise)).wait(io.waitScope);
  }

  FakeFactory* factory = new FakeFactory;
  std::unique_ptr<BrokerRouter> router =
      std::make_unique<BrokerRouter>(std::unique_ptr<AsyncClientConnectionFactory>(factory), 6);
  KernelDescriptor kernel{"127.0.0.1", 8004, *uidOf(1), WireProtocol::capnp, 1};
};

TEST_F(BrokerRouterTest, AnIndexedKernelIsReturnedWithoutOpeningAnother) {
  auto opening = router->newConnection(kernel);
  ASSERT_EQ(factory->pending.size(), 1u);
  factory->pending.front().connected->fulfill();
  const KernelConnection first = wait(kj::mv(opening)).unwrap();
  const KernelConnection again = wait(router->newConnection(kernel)).unwrap();
  EXPECT_EQ(again, first);
  EXPECT_EQ(factory->pending.size(), 1u);
}

// The second of two overlapping opens used to get a reference to the
// connection that registration had just destroyed.
TEST_F(BrokerRouterTest, OverlappingOpensOfOneKernelBothYieldTheIndexedConnection) {
  auto one = router->newConnection(kernel);
  auto two = router->newConnection(kernel);
  ASSERT_EQ(factory->pending.size(), 2u);
  bool secondDestroyed = false;
  factory->pending[1].kernel->destroyed = &secondDestroyed;
  FakeKernel* firstKernel = factory->pending[0].kernel;
  factory->pending[0].connected->fulfill();
  factory->pending[1].connected->fulfill();
  const KernelConnection a = wait(kj::mv(one)).unwrap();
  const KernelConnection b = wait(kj::mv(two)).unwrap();
  EXPECT_EQ(a.get(), firstKernel);
  EXPECT_EQ(b.get(), firstKernel);
  EXPECT_TRUE(secondDestroyed);
  EXPECT_EQ(b->getApiLevel(), 6);
}

// An ended kernel used to be destroyed at once while a routed request still
// ran on it.
TEST_F(BrokerRouterTest, AKernelEndingUnderARunningRequestIsDestroyedOnlyAfterIt) {
  auto opening = router->newConnection(kernel);
  factory->pending.front().connected->fulfill();
  FakeKernel* fake = factory->pending.front().kernel;
  ASSERT_TRUE(wait(kj::mv(opening)).hasValue());
  router->addRoute(DeviceSerial(1u), uidOf(1));
  bool destroyed = false;
  fake->destroyed = &destroyed;
  auto gate = kj::newPromiseAndFulfiller<void>();
  fake->gate = kj::mv(gate.promise);
  fake->value = 2.5;

  // A request holds the kernel the way the broker's operations do.
  KernelConnection held = router->findRoute(DeviceSerial(1u));
  auto request = held->getDoubleData(NodePath("/dev1/x")).attach(kj::mv(held));
  fake->end();
  settle();
  EXPECT_EQ(router->findRoute(DeviceSerial(1u)), nullptr);
  EXPECT_FALSE(destroyed);
  gate.fulfiller->fulfill();
  EXPECT_EQ(request.wait(io.waitScope).unwrap(), 2.5);
  EXPECT_TRUE(destroyed);
}

TEST_F(BrokerRouterTest, AFailedOpenIndexesNothing) {
  auto opening = router->newConnection(kernel);
  factory->pending.front().connected->reject(KJ_EXCEPTION(DISCONNECTED, "refused"));
  EXPECT_THROW(wait(kj::mv(opening)), kj::Exception);
  EXPECT_TRUE(router->all().empty());
}

}  // namespace
}  // namespace qorvex
