// Sets and the work they precede: a set the worker takes in together with a
// request was made before the work starts and does not interrupt it, however
// closely it follows the request.
#include "modules/common/basic_core_module.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/fake_connection.hpp"
#include "threading/exception_carrier.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace qorvex {
namespace {

// Setting "action" to 1 asks for work, which starts right after the worker
// has taken the queued sets in, as a module's action does.
class RequestModule final : public BasicCoreModule {
public:
  RequestModule(threading::ExceptionCarrier& carrier, ClientSession& session)
      : BasicCoreModule("sweep", carrier, session, "/tmp", "") {
    auto factory = paramFactory();
    factory.makeUnboundIntParam("count", makeValueRange(0, 1000), 0, 1);
    action_ = factory.makeIntParam("action", makeValueRange(0, 1), 0, makeVoidInt64ValueRef(),
                                   [this] { asked_ = action_->getInt() == 1; }, 1);
  }

  void loopStep() override {
    processPendingRequests();
    if (asked_) {
      asked_ = false;
      action_->setIntSilently(0);
      if (interruptRequested()) ++interruptedAtStart;
      ++started;
    }
    waitForRequests(std::chrono::milliseconds(20));
  }
  double doProgress() override { return 0.0; }

  std::atomic<int> started{0};
  std::atomic<int> interruptedAtStart{0};

private:
  std::shared_ptr<ModuleParamInt> action_;
  bool asked_ = false;  // worker thread only
};

struct RunningModule {
  threading::ExceptionCarrier carrier{64};
  ClientSession session{"localhost", 8004,
                        std::make_unique<test::FakeConnection>(std::make_shared<test::FakeConnectionState>()), 6};
  std::shared_ptr<RequestModule> module = std::make_shared<RequestModule>(carrier, session);
  RunningModule() { module->start(); }
  ~RunningModule() {
    module->stop();
    module->join();
  }
};

TEST(SetIntake, SetsTakenInWithARequestDoNotInterruptItsWork) {
  RunningModule running;
  RequestModule* module = running.module.get();
  constexpr int rounds = 50000;
  for (int round = 0; round < rounds; ++round) {
    // Varying the number of sets before the request moves it against the
    // moment the worker takes them in.
    for (int i = 0; i < round % 8; ++i) module->setInt("count", i);
    module->setInt("action", 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (module->started.load() != round + 1) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "round " << round;
      std::this_thread::yield();
    }
  }
  EXPECT_EQ(module->interruptedAtStart.load(), 0) << "of " << rounds;
}

}  // namespace
}  // namespace qorvex
