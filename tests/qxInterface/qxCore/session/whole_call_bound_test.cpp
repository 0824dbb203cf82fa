// A call through a connection that bounds its waits (the adapter every call
// through an orchestrator takes) ends within that bound as a whole, however
// many requests it makes: a server that answers each request just before the
// bound must not stretch a first subscribe or a list set to a multiple of it.
// The session, the adapter and the simulated server are the product's; only
// the answers are held back, on the loop's own timer.
#if __has_include("simserver/sim_server.hpp")
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "io/protocol/session/client-async/async_connection_adapter.hpp"
#include "io/protocol/session/client-async/blocking_connection_adapter.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "simserver/sim_server.hpp"
#include "support/started_sim_server.hpp"
#include "threading/exception_carrier.hpp"
#include "threading/whole_call.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/kj/kj_io_context_thread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace qorvex {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The adapter's bound in these tests, and how long each answer is held back:
// one request fits, two do not.
constexpr auto kBound = 1500ms;
constexpr auto kAnswerAfter = kBound * 3 / 4;
// What a busy machine may add to the end of a call cut at the bound.
constexpr auto kSlack = 2000ms;

// Answers every request `delay` after it was made, as a server would that
// takes nearly the whole bound over each.
class SlowAnswers final : public AsyncClientConnection {
public:
  SlowAnswers(kj::Timer& timer, std::unique_ptr<AsyncClientConnection> inner, std::chrono::milliseconds delay)
      : timer_(timer), inner_(std::move(inner)), delay_(delay) {}

  std::unique_ptr<AsyncClientConnection> clone() const override { return nullptr; }
  bool requiresPolling() const override { return inner_->requiresPolling(); }
  Hopefully<void> connect(const std::string& host, std::uint16_t port, ApiLevel apiLevel) override {
    return inner_->connect(host, port, apiLevel);
  }
  Hopefully<void> onDisconnect() override { return inner_->onDisconnect(); }
  bool isConnected() const override { return inner_->isConnected(); }
  void disconnect() override { inner_->disconnect(); }
  ApiLevel getApiLevel() const override { return inner_->getApiLevel(); }
  bool hasHighLevelGetSupport() const override { return inner_->hasHighLevelGetSupport(); }
  bool needsServerRevisionCheck() const override { return inner_->needsServerRevisionCheck(); }
  Hopefully<void> poll(QXEvent& event, std::uint64_t timeoutMs) override { return inner_->poll(event, timeoutMs); }
  Hopefully<bool> isTolmServer() override { return inner_->isTolmServer(); }
  Hopefully<bool> hasTransactionSupport() override { return inner_->hasTransactionSupport(); }
  Hopefully<void> setCancelCallback(std::weak_ptr<CancelCallback> c) override { return inner_->setCancelCallback(c); }
  Hopefully<void> setProgressCallback(std::weak_ptr<ProgressCallback> c) override {
    return inner_->setProgressCallback(c);
  }

#define QX_SLOW(Result, call, ...) \
  Hopefully<Result> call(__VA_ARGS__) override { return later(inner_->call(QX_SLOW_ARGS)); }
#define QX_SLOW_ARGS path
  QX_SLOW(std::int64_t, getIntegerData, const NodePath& path)
  QX_SLOW(double, getDoubleData, const NodePath& path)
  QX_SLOW(std::complex<double>, getComplexData, const NodePath& path)
  QX_SLOW(std::vector<std::uint8_t>, getBinaryData, const NodePath& path)
  QX_SLOW(void, subscribe, const NodePath& path)
  QX_SLOW(std::vector<std::string>, unsubscribe, const NodePath& path)
  QX_SLOW(void, getValueAsPollData, const NodePath& path)
#undef QX_SLOW_ARGS
#define QX_SLOW_ARGS path, value, mode
  QX_SLOW(std::optional<double>, setDoubleData, const NodePath& path, double value, SetValueMode mode)
  QX_SLOW(std::optional<std::complex<double>>, setComplexData, const NodePath& path, std::complex<double> value,
          SetValueMode mode)
  QX_SLOW(std::optional<std::int64_t>, setIntegerData, const NodePath& path, std::int64_t value, SetValueMode mode)
  QX_SLOW(void, setBinaryData, const NodePath& path, const std::vector<std::uint8_t>& value, SetValueMode mode)
  QX_SLOW(void, setStringData, const NodePath& path, const std::string& value, SetValueMode mode)
#undef QX_SLOW_ARGS
#define QX_SLOW_ARGS paths, flags
  QX_SLOW(std::vector<std::string>, listNodes, PathExpressionList& paths, std::uint32_t flags)
  QX_SLOW(std::string, listNodesJson, PathExpressionList& paths, std::uint32_t flags)
  QX_SLOW(LazyNodeEvents, getNodes, PathExpressionList& paths, std::uint32_t flags)
#undef QX_SLOW_ARGS
#define QX_SLOW_ARGS
  QX_SLOW(void, updateDevices)
  QX_SLOW(std::vector<SyncTimestamp>, sync)
  QX_SLOW(void, beginTransaction)
  QX_SLOW(void, endTransaction)
#undef QX_SLOW_ARGS
#define QX_SLOW_ARGS serial
  QX_SLOW(void, disconnectDevice, const DeviceSerial& serial)
  QX_SLOW(void, echoDevice, const DeviceSerial& serial)
#undef QX_SLOW_ARGS
#define QX_SLOW_ARGS serial, interfaces, parameters
  QX_SLOW(void, connectDevice, const DeviceSerial& serial, DeviceInterfaceSet interfaces,
          const std::string& parameters)
#undef QX_SLOW_ARGS
#define QX_SLOW_ARGS path, tag
  QX_SLOW(bool, asyncGetValueAsPollData, const NodePath& path, std::uint32_t tag)
#undef QX_SLOW_ARGS
#define QX_SLOW_ARGS path, subscribe, tag
  QX_SLOW(bool, asyncSubscribe, const NodePath& path, bool subscribe, std::uint32_t tag)
#undef QX_SLOW_ARGS
#define QX_SLOW_ARGS path, sample, size, valueType
  QX_SLOW(void, getSample, const NodePath& path, void* sample, std::size_t size, std::uint16_t valueType)
#undef QX_SLOW_ARGS
#define QX_SLOW_ARGS path, data, elementType, count, mode
  QX_SLOW(void, setVector, const NodePath& path, const void* data, std::uint32_t elementType, std::uint64_t count,
          SetValueMode mode)
#undef QX_SLOW_ARGS
#undef QX_SLOW

private:
  // The request goes to the server at once; its answer, or its failure, is
  // handed on `delay_` later.
  template <typename T>
  Hopefully<T> later(Hopefully<T> answer) {
    return answer.then([this](utils::ts::ExceptionOr<T>&& outcome) {
      return timer_.afterDelay(delay_.count() * kj::MILLISECONDS)
          .then([outcome = std::move(outcome)]() mutable { return std::move(outcome); });
    });
  }

  kj::Timer& timer_;
  std::unique_ptr<AsyncClientConnection> inner_;
  std::chrono::milliseconds delay_;
};

constexpr const char* kDev = "/dev2345";

class WholeCallBound : public ::testing::Test {
protected:
  void SetUp() override {
    server = test::startedSimServer();
  }

  // A session whose every request is answered `delay` late.
  ClientSession& sessionAnsweringAfter(std::chrono::milliseconds delay) {
    std::unique_ptr<AsyncClientConnection> slow;
    executor.execute([&] {
      auto binmsg = std::make_unique<BinmsgConnection>();
      auto inner = std::make_unique<AsyncConnectionAdapter>(kj_asio::AnyExecutor(kj_asio::AsyncBehavior::immediate),
                                                            std::move(binmsg));
      slow = std::make_unique<SlowAnswers>(executor.ioProvider().timer(), std::move(inner), delay);
    });
    session = std::make_unique<ClientSession>(
        "127.0.0.1", server->port(), std::make_unique<BlockingConnectionAdapter>(executor, std::move(slow), kBound),
        6);
    session->connect();
    return *session;
  }

  // How long `call` took; it must fail with the adapter's time-out.
  static Clock::duration timedOut(const std::function<void()>& call) {
    const auto start = Clock::now();
    EXPECT_THROW(call(), QXTimeoutException);
    return Clock::now() - start;
  }

  threading::ExceptionCarrier carrier{8};
  std::shared_ptr<threading::RunnableOwner<kj_asio::KjIoContextThread>> owner =
      kj_asio::makeKjIoContextThread("capnp_conn", &carrier, 5000);
  kj_asio::AnyExecutor executor{owner};
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<ClientSession> session;
};

std::int64_t ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// A first subscribe reads the device's information, then subscribes: two
// requests, each answered just within the bound.
TEST_F(WholeCallBound, AFirstSubscribeEndsAtTheBound) {
  ClientSession& s = sessionAnsweringAfter(kAnswerAfter);
  s.setInt(NodePath(std::string(kDev) + "/demods/0/enable"), 1);
  const auto took = timedOut([&] { s.subscribe(NodePath(std::string(kDev) + "/demods/0/sample")); });
  EXPECT_LT(took, kBound + kSlack) << ms(took) << " ms";
}

TEST_F(WholeCallBound, AListSubscribeEndsAtTheBound) {
  ClientSession& s = sessionAnsweringAfter(kAnswerAfter);
  const auto took = timedOut([&] {
    s.subscribeAll({NodePath(std::string(kDev) + "/demods/0/sample"), NodePath(std::string(kDev) + "/demods/1/sample")});
  });
  EXPECT_LT(took, kBound + kSlack) << ms(took) << " ms";
}

// A list set of the Python face: one call, a transaction of several sets.
// Its end still goes out when the time is up, so that the transaction is
// closed and a later set is applied on its own.
TEST_F(WholeCallBound, AListSetEndsAtTheBoundAndLeavesNoTransactionOpen) {
  ClientSession& s = sessionAnsweringAfter(kAnswerAfter);
  const NodePath order(std::string(kDev) + "/demods/0/order");
  const NodePath rate(std::string(kDev) + "/demods/0/rate");
  const auto took = timedOut([&] {
    const threading::WholeCall call;
    ASSERT_TRUE(s.beginTransaction());
    try {
      s.transactionalSetInt(order, 5);
      s.transactionalSetDouble(rate, 1000.0);
    } catch (...) {
      try {
        s.endTransaction();
      } catch (const std::exception&) {
      }
      throw;
    }
    s.endTransaction();
  });
  EXPECT_LT(took, kBound + kSlack) << ms(took) << " ms";
  s.setInt(order, 3);
  EXPECT_EQ(s.getInt(order), 3);
}

// Each call of its own gets the whole bound again: calls that fit are not cut.
TEST_F(WholeCallBound, CallsOfOneRequestEachGetTheWholeBound) {
  ClientSession& s = sessionAnsweringAfter(kAnswerAfter);
  const NodePath order(std::string(kDev) + "/demods/0/order");
  s.setInt(order, 4);
  EXPECT_EQ(s.getInt(order), 4);
  EXPECT_EQ(s.getInt(order), 4);
}

// Answers that come soon leave a call of several requests its outcome.
TEST_F(WholeCallBound, ACallOfSeveralRequestsWithinTheBoundSucceeds) {
  ClientSession& s = sessionAnsweringAfter(kBound / 10);
  s.setInt(NodePath(std::string(kDev) + "/demods/0/enable"), 1);
  EXPECT_NO_THROW(s.subscribe(NodePath(std::string(kDev) + "/demods/0/sample")));
}

}  // namespace
}  // namespace qorvex
#endif
