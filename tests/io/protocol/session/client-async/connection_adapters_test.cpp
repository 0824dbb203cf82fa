// Both connection adapters around the binmsg client and the simulated data
// server: a call through both and back, the executors they accept, time-outs,
// polls, and the ends of a connection.
#if __has_include("simserver/sim_server.hpp")
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "io/protocol/session/client-async/async_connection_adapter.hpp"
#include "io/protocol/session/client-async/blocking_connection_adapter.hpp"
#include "simserver/sim_server.hpp"
#include "support/started_sim_server.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/kj/kj_io_context_thread.hpp"
#include "utils/kj/thread_local_execution_context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qorvex {
namespace {

using namespace std::chrono_literals;
using utils::ts::ExceptionOr;

std::unique_ptr<BinmsgConnection> binmsgConnection() {
  auto connection = std::make_unique<BinmsgConnection>();
  BinmsgTimeouts t;
  t.reply = 2000ms;
  t.sync = 5000ms;
  connection->setTimeouts(t);
  return connection;
}

// Records the thread that destroys it.
class RecordingBinmsg final : public BinmsgConnection {
public:
  explicit RecordingBinmsg(std::thread::id* destroyedOn) : destroyedOn_(destroyedOn) {}
  ~RecordingBinmsg() override { *destroyedOn_ = std::this_thread::get_id(); }

private:
  std::thread::id* destroyedOn_;
};

class ConnectionAdapters : public ::testing::Test {
protected:
  void SetUp() override {
    server = test::startedSimServer();
    executor.execute([this] { loopThread = std::this_thread::get_id(); });
  }
  void TearDown() override {
    blocking.reset();
    server.reset();
  }

  // A blocking adapter over an asynchronous adapter over `wrapped`, the
  // latter running its calls at once on the loop thread.
  void wrapBoth(std::unique_ptr<ClientConnection> wrapped, std::chrono::milliseconds timeout = 5000ms) {
    std::unique_ptr<AsyncClientConnection> async;
    executor.execute([&] {
      async = std::make_unique<AsyncConnectionAdapter>(kj_asio::AnyExecutor(kj_asio::AsyncBehavior::immediate),
                                                       std::move(wrapped));
    });
    blocking = std::make_unique<BlockingConnectionAdapter>(executor, std::move(async), timeout);
  }

  threading::ExceptionCarrier carrier{8};
  std::shared_ptr<threading::RunnableOwner<kj_asio::KjIoContextThread>> owner =
      kj_asio::makeKjIoContextThread("capnp_conn", &carrier, 5000);
  kj_asio::AnyExecutor executor{owner};
  std::thread::id loopThread;
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<BlockingConnectionAdapter> blocking;
  std::unique_ptr<QXEvent> event = std::make_unique<QXEvent>();
};

TEST_F(ConnectionAdapters, ACallThroughBothAdaptersAndBack) {
  wrapBoth(binmsgConnection());
  blocking->connect("127.0.0.1", server->port(), 6);
  EXPECT_TRUE(blocking->isConnected());
  EXPECT_EQ(blocking->getApiLevel(), 6);
  EXPECT_EQ(blocking->getDoubleData(NodePath("/dev2345/system/sim/double")), 1.5);
  EXPECT_EQ(blocking->setDoubleData(NodePath("/dev2345/system/sim/double"), 2e6, SetValueMode::sync), 1e6);
  EXPECT_THROW(blocking->getDoubleData(NodePath("/dev2345/no/such/node")), ApiNotFoundException);
  EXPECT_NO_THROW(blocking->sync());
}

// Cloning from the caller's thread used to throw: the inner adapter's
// executor may be cloned only on its loop.
TEST_F(ConnectionAdapters, ACloneMadeOffTheLoopConnectsOnItsOwn) {
  wrapBoth(binmsgConnection());
  blocking->connect("127.0.0.1", server->port(), 6);
  std::unique_ptr<ClientConnection> clone = blocking->clone();
  EXPECT_FALSE(clone->isConnected());
  clone->connect("127.0.0.1", server->port(), 6);
  EXPECT_EQ(clone->getDoubleData(NodePath("/dev2345/system/sim/double")), 1.5);
  EXPECT_TRUE(blocking->isConnected());
}

TEST_F(ConnectionAdapters, APollOutlastsTheAdaptersTimeout) {
  wrapBoth(binmsgConnection(), 100ms);
  blocking->connect("127.0.0.1", server->port(), 6);
  EXPECT_NO_THROW(blocking->poll(*event, 400));
  EXPECT_EQ(event->valueType, 0u);
}

TEST_F(ConnectionAdapters, TheWrappedConnectionIsDestroyedOnTheLoopThread) {
  std::thread::id destroyedOn;
  wrapBoth(std::make_unique<RecordingBinmsg>(&destroyedOn));
  blocking.reset();
  EXPECT_EQ(destroyedOn, loopThread);
  EXPECT_NE(destroyedOn, std::this_thread::get_id());
}

TEST_F(ConnectionAdapters, ADeferringExecutorIsRefusedForEveryPromise) {
  auto local = kj_asio::ThreadLocalExecutionContext::getOrCreate();
  AsyncConnectionAdapter adapter(kj_asio::AnyExecutor(kj_asio::AsyncBehavior::defer), binmsgConnection());
  EXPECT_FALSE(adapter.isConnected());
  EXPECT_EQ(adapter.getApiLevel(), 1);
  EXPECT_TRUE(adapter.requiresPolling());
  EXPECT_NO_THROW(adapter.disconnect());
  try {
    adapter.getDoubleData(NodePath("/dev2345/system/sim/double"));
    FAIL();
  } catch (const ApiInternalException& e) {
    EXPECT_NE(e.message().find("AsyncBehavior::defer is not supported because it causes stack overflow on poll due a "
                               "needed copy of a QXEvent function argument onto the stack."),
              std::string::npos);
  }
}

TEST_F(ConnectionAdapters, AConnectionLostInAWrappedCallCompletesOnDisconnect) {
  std::unique_ptr<AsyncConnectionAdapter> async;
  executor.execute([&] {
    async = std::make_unique<AsyncConnectionAdapter>(kj_asio::AnyExecutor(kj_asio::AsyncBehavior::immediate),
                                                     binmsgConnection());
  });
  bool connectedFired = true;
  executor.execute(
      [&]() { return async->connect("127.0.0.1", server->port(), 6).then([](ExceptionOr<void>&& r) { r.unwrap(); }); });
  simserver::FaultRule rule;
  rule.path = "/dev2345/system/sim/double";
  rule.action = simserver::FaultAction::close;
  server->faults().add(rule);
  bool completed = false;
  executor.execute([&]() -> kj::Promise<void> {
    // Bounded: a signal that never fires must fail the test, not hang it.
    auto waiting = async->onDisconnect()
                       .then([&](ExceptionOr<void>&&) { completed = true; })
                       .exclusiveJoin(executor.ioProvider().timer().afterDelay(5 * kj::SECONDS));
    return async->getDoubleData(NodePath("/dev2345/system/sim/double"))
        .then([&, waiting = kj::mv(waiting)](ExceptionOr<double>&& r) mutable {
          EXPECT_TRUE(r.hasException());
          connectedFired = async->isConnected();
          return kj::mv(waiting);
        });
  });
  EXPECT_FALSE(connectedFired);
  EXPECT_TRUE(completed);
  executor.execute([&] { async.reset(); });
}

TEST_F(ConnectionAdapters, DestroyingTheAdapterEndsPendingDisconnectWaits) {
  std::unique_ptr<AsyncConnectionAdapter> async;
  bool completed = false;
  executor.execute([&]() -> kj::Promise<void> {
    async = std::make_unique<AsyncConnectionAdapter>(kj_asio::AnyExecutor(kj_asio::AsyncBehavior::immediate),
                                                     binmsgConnection());
    auto waiting = async->onDisconnect().then([&](ExceptionOr<void>&& r) { completed = r.hasValue(); });
    async->disconnect();  // not connected: nothing fires
    async.reset();
    return waiting;
  });
  EXPECT_TRUE(completed);
}

TEST_F(ConnectionAdapters, SyncOfTheAsynchronousAdapterIsAnEmptyList) {
  std::unique_ptr<AsyncConnectionAdapter> async;
  executor.execute([&] {
    async = std::make_unique<AsyncConnectionAdapter>(kj_asio::AnyExecutor(kj_asio::AsyncBehavior::immediate),
                                                     binmsgConnection());
  });
  auto connected = executor.execute([&] { return async->connect("127.0.0.1", server->port(), 6); });
  connected.unwrap();
  auto stamps = executor.execute([&] { return async->sync(); });
  EXPECT_TRUE(stamps.unwrap().empty());
  auto unreachable = executor.execute([&] { return async->clone()->connect("127.0.0.1", 1, 6); });
  EXPECT_TRUE(unreachable.hasException());
  executor.execute([&] { async.reset(); });
}

}  // namespace
}  // namespace qorvex
#endif
