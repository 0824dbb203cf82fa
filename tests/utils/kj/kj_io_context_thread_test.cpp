#include "utils/kj/kj_io_context_thread.hpp"

#include "support/kj_wait_bounded.hpp"
#include "threading/exception_carrier.hpp"
#include "threading/log_capture.hpp"
#include "threading/test_event.hpp"
#include "utils/kj/kj_terminating_exception_handler.hpp"
#include "utils/kj/tsan_hand_off.hpp"

#include <gtest/gtest.h>
#include <kj/debug.h>

#include <atomic>
#include <stdexcept>
#include <future>
#include <thread>

namespace qorvex::kj_asio {
namespace {

using qorvex::testing::LogCapture;
constexpr std::int64_t kShortJoinMs = 2000;

class FailingLaunch : public KjIoContextThread {
public:
  using KjIoContextThread::KjIoContextThread;

protected:
  kj::Promise<AnyMovable> launchProcess(IoProvider&) override {
    return KJ_EXCEPTION(FAILED, "no route to kernel");
  }
};

// Never publishes: its launch waits for ever.
class StuckLaunch : public KjIoContextThread {
public:
  using KjIoContextThread::KjIoContextThread;
  qorvex::testing::TestEvent launching;

protected:
  kj::Promise<AnyMovable> launchProcess(IoProvider&) override {
    launching.set();
    return kj::NEVER_DONE;
  }
};

using test::waitBounded;

TEST(KjIoContextThread, FactoryReturnsOnceTheLoopRuns) {
  threading::ExceptionCarrier carrier(8);
  auto owner = makeKjIoContextThread("capnp_conn", &carrier, kShortJoinMs);
  auto& context = (*owner)->contextInterface();  // does not block any more
  std::thread::id loopThread;
  // Raw kj hand-offs are marked for ThreadSanitizer, which cannot see kj's futexes.
  tsan::release(&loopThread);
  context.executor->executeSync([&] {
    tsan::acquire(&loopThread);
    loopThread = std::this_thread::get_id();
    tsan::release(&loopThread);
  });
  tsan::acquire(&loopThread);
  EXPECT_NE(loopThread, std::this_thread::get_id());
  EXPECT_TRUE((*owner)->isRunning());
  (*owner)->stop();
  (*owner)->join();
  EXPECT_FALSE((*owner)->isRunning());
  EXPECT_EQ(carrier.pop(), nullptr);
}

TEST(KjIoContextThread, NetworkAndTimerAreUsableInPostedWork) {
  threading::ExceptionCarrier carrier(8);
  auto owner = makeKjIoContextThread("io", &carrier, kShortJoinMs);
  KjIoContextThread& thread = **owner;
  bool slept = false;
  thread.contextInterface().executor->executeSync([&] {
    return thread.timer().afterDelay(1 * kj::MILLISECONDS).then([&] {
      slept = true;
      tsan::release(&slept);
    });
  });
  tsan::acquire(&slept);
  EXPECT_TRUE(slept);
}

TEST(KjIoContextThread, DroppingTheLastOwnerStopsAndJoinsTheThread) {
  threading::ExceptionCarrier carrier(8);
  auto owner = makeKjIoContextThread("dropped", &carrier, kShortJoinMs);
  std::weak_ptr<KjIoContextThread> thread = owner->get();
  owner.reset();
  EXPECT_TRUE(thread.expired());
}

TEST(KjIoContextThread, UnpropagatedLaunchFailureIsLoggedAndTheLoopStillStops) {
  LogCapture log;
  threading::ExceptionCarrier carrier(8);
  auto thread = std::make_shared<FailingLaunch>("quiet", &carrier, false, kShortJoinMs);
  thread->start();
  try {
    thread->contextInterface();
    FAIL() << "the launch failure was not reported";
  } catch (const QXException& e) {
    EXPECT_NE(std::string(e.what()).find("no route to kernel"), std::string::npos);
  }
  thread->stop();
  thread->join();
  EXPECT_FALSE(thread->hasThrown());
  EXPECT_TRUE(log.contains(
      "Process launch failed. Exception won't be propagated in this thread. Failure description: "));
}

TEST(KjIoContextThread, FactoryLaunchFailureIsReportedWithoutEndingTheProcess) {
  LogCapture log;
  auto thread = std::make_shared<FailingLaunch>("loud", &KjTerminatingExceptionHandler::instance(), true,
                                                kShortJoinMs);
  threading::RunnableOwner<KjIoContextThread> owner(thread);
  thread->start();
  EXPECT_THROW(thread->contextInterface(), QXException);
  thread->join();
  EXPECT_TRUE(thread->hasThrown());
  EXPECT_TRUE(log.contains("A fatal, unknown, exception escaped from thread."));
}

TEST(KjIoContextThread, WaitersOfANeverPublishedInterfaceAreRejectedAtDestruction) {
  auto local = ThreadLocalExecutionContext::getOrCreate();
  threading::ExceptionCarrier carrier(8);
  auto thread = std::make_shared<StuckLaunch>("stuck", &carrier, true, kShortJoinMs);
  auto pending = thread->contextSlot().get();
  thread->start();
  ASSERT_TRUE(thread->launching.wait());
  thread->join();  // the stop cancels the hanging launch
  EXPECT_THROW(thread->contextInterface(), QXException);
  thread.reset();
  try {
    waitBounded(kj::mv(pending), *local);
    FAIL() << "the promise resolved";
  } catch (const kj::Exception& e) {
    EXPECT_EQ(std::string(e.getDescription().cStr()), "Awaited value will not be produced.");
  }
}

TEST(KjIoContextThread, LaunchFailureRejectsInterfaceWaiters) {
  auto local = ThreadLocalExecutionContext::getOrCreate();
  threading::ExceptionCarrier carrier(8);
  auto thread = std::make_shared<FailingLaunch>("failing", &carrier, true, kShortJoinMs);
  auto pending = thread->contextSlot().get();
  thread->start();
  try {
    waitBounded(kj::mv(pending), *local);
    FAIL() << "the promise resolved";
  } catch (const kj::Exception& e) {
    EXPECT_EQ(std::string(e.getDescription().cStr()), "no route to kernel");
  }
  thread->join();
  EXPECT_NE(carrier.pop(), nullptr);  // the loop's failure reached its handler
}

TEST(KjTerminatingExceptionHandler, LogsWhatEndedALoopAndReturns) {
  LogCapture log;
  auto& handler = KjTerminatingExceptionHandler::instance();
  EXPECT_EQ(&handler, &KjTerminatingExceptionHandler::instance());
  handler.handle(std::make_exception_ptr(KJ_EXCEPTION(DISCONNECTED, "peer went away")));
  handler.handle(std::make_exception_ptr(std::runtime_error("other")));
  EXPECT_TRUE(log.contains("A fatal exception escaped from thread: "));
  EXPECT_TRUE(log.contains("peer went away"));
  EXPECT_TRUE(log.contains("A fatal, unknown, exception escaped from thread."));
}

TEST(KjIoContextThread, NeedsAnExceptionHandler) {
  EXPECT_THROW(KjIoContextThread("nohandler", nullptr, true), QXException);
}

}  // namespace
}  // namespace qorvex::kj_asio
