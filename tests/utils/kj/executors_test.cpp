#include "utils/kj/any_executor.hpp"
#include "utils/kj/kj_io_context_thread.hpp"

#include "support/kj_wait_bounded.hpp"
#include "threading/exception_carrier.hpp"
#include "threading/log_capture.hpp"
#include "threading/test_event.hpp"

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <kj/debug.h>

#include <stdexcept>
#include <thread>

namespace qorvex::kj_asio {
namespace {

using qorvex::testing::LogCapture;
using qorvex::testing::TestEvent;
using utils::ts::ExceptionOr;
constexpr std::int64_t kShortJoinMs = 2000;

using test::waitBounded;

struct DedicatedExecutorTest : ::testing::Test {
  ~DedicatedExecutorTest() noexcept override {}
  threading::ExceptionCarrier carrier{8};
  kj::Own<ThreadLocalExecutionContext> local = ThreadLocalExecutionContext::getOrCreate();
  std::shared_ptr<threading::RunnableOwner<KjIoContextThread>> owner =
      makeKjIoContextThread("capnp_conn", &carrier, kShortJoinMs);
};

TEST(Executors, UnknownBehaviourIsRefused) {
  try {
    AnyExecutor executor(static_cast<AsyncBehavior>(2));
    FAIL();
  } catch (const QXException& e) {
    EXPECT_EQ(e.message(), "Unrecognized async behavior option");
  }
}

TEST(Executors, BothThreadLocalKindsShareTheThreadsContext) {
  LogCapture log;
  AnyExecutor deferred(AsyncBehavior::defer);
  AnyExecutor immediate(AsyncBehavior::immediate);
  EXPECT_EQ(&deferred.ioProvider(), &immediate.ioProvider());
  EXPECT_TRUE(log.contains("This thread already has a KJ context. Returning."));
  EXPECT_EQ(deferred.asyncBehavior(), AsyncBehavior::defer);
  EXPECT_EQ(immediate.asyncBehavior(), AsyncBehavior::immediate);
  EXPECT_EQ(immediate.clone().asyncBehavior(), AsyncBehavior::immediate);
}

TEST(Executors, ImmediateRunsInsideTheCallAndDeferredOnALaterTurn) {
  auto local = ThreadLocalExecutionContext::getOrCreate();
  AnyExecutor immediate(AsyncBehavior::immediate);
  AnyExecutor deferred(AsyncBehavior::defer);
  bool ranNow = false, ranLater = false;
  auto now = immediate.executeAsync([&] { ranNow = true; });
  EXPECT_TRUE(ranNow);
  auto later = deferred.executeAsync([&] { ranLater = true; });
  EXPECT_FALSE(ranLater);
  EXPECT_EQ(waitBounded(kj::mv(later), *local).state(), 0);
  EXPECT_TRUE(ranLater);
  EXPECT_EQ(waitBounded(kj::mv(now), *local).state(), 0);
}

TEST(Executors, ThrowingWorkResolvesWithTheExceptionInside) {
  auto local = ThreadLocalExecutionContext::getOrCreate();
  for (auto behaviour : {AsyncBehavior::defer, AsyncBehavior::immediate}) {
    AnyExecutor executor(behaviour);
    auto result = waitBounded(executor.executeAsync([]() -> int { throw std::runtime_error("bad"); }), *local);
    EXPECT_EQ(result.state(), 1);
    EXPECT_THROW(result.unwrap(), std::runtime_error);
  }
}

TEST(Executors, ThreadLocalExecuteReturnsResultsAndWaitsForPromises) {
  auto local = ThreadLocalExecutionContext::getOrCreate();
  AnyExecutor executor(AsyncBehavior::immediate);
  EXPECT_EQ(executor.execute([] { return 5; }), 5);
  EXPECT_THROW(executor.execute([]() -> int { throw std::logic_error("x"); }), std::logic_error);
  auto waited = executor.execute([&] { return local->timer().afterDelay(1 * kj::MILLISECONDS).then([] { return 9; }); });
  EXPECT_EQ(waited, 9);
  auto hoped = executor.execute([] { return readyHopefully(ExceptionOr<int>::fromValue(3)); });
  EXPECT_EQ(hoped.unwrap(), 3);
}

TEST(Executors, ThreadLocalExecutorDroppedOnAForeignThreadDoesNotTouchTheLoop) {
  LogCapture log;
  auto local = ThreadLocalExecutionContext::getOrCreate();
  auto executor = std::make_unique<AnyExecutor>(AsyncBehavior::immediate);
  std::thread([&] {
    EXPECT_THROW(executor->clone(), QXException);
    // The reference is kept rather than raced on: a deliberate leak.
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler intendedLeak;
#endif
    executor.reset();
  }).join();
  EXPECT_TRUE(log.contains("destroyed outside the thread that created it"));
  AnyExecutor again(AsyncBehavior::defer);  // the thread's context is intact
  EXPECT_EQ(&again.ioProvider(), local.get());
}

TEST_F(DedicatedExecutorTest, ExecuteRunsOnTheLoopThreadAndRethrowsThere) {
  AnyExecutor executor(owner);
  EXPECT_EQ(executor.asyncBehavior(), AsyncBehavior::defer);
  const auto caller = std::this_thread::get_id();
  EXPECT_NE(executor.execute([] { return std::this_thread::get_id(); }), caller);
  EXPECT_THROW(executor.execute([] { throw std::runtime_error("on loop"); }), kj::Exception);
  EXPECT_EQ(executor.execute([&] {
    return executor.ioProvider().timer().afterDelay(1 * kj::MILLISECONDS).then([] { return 4; });
  }), 4);
}

TEST_F(DedicatedExecutorTest, ExecuteAsyncDeliversValuesAndCapturedFailures) {
  AnyExecutor executor(owner);
  auto value = waitBounded(executor.executeAsync([] { return std::this_thread::get_id(); }), *local);
  EXPECT_NE(value.unwrap(), std::this_thread::get_id());
  auto failed = waitBounded(executor.executeAsync([]() -> int { throw std::runtime_error("bad"); }), *local);
  EXPECT_EQ(failed.state(), 1);
}

TEST_F(DedicatedExecutorTest, CopiesKeepTheThreadAliveUntilTheLastGoes) {
  AnyExecutor first(owner);
  std::weak_ptr<KjIoContextThread> thread = owner->get();
  owner.reset();
  AnyExecutor second = first;
  first = AnyExecutor(AsyncBehavior::immediate);
  EXPECT_FALSE(thread.expired());
  EXPECT_EQ(second.execute([] { return 1; }), 1);
  second = AnyExecutor(AsyncBehavior::immediate);
  EXPECT_TRUE(thread.expired());
}

TEST_F(DedicatedExecutorTest, WorkAfterTheLoopStoppedFailsInsteadOfRunning) {
  AnyExecutor executor(owner);
  (*owner)->join();
  bool ran = false;
  EXPECT_THROW(executor.execute([&] { ran = true; }), kj::Exception);
  EXPECT_THROW(waitBounded(executor.executeAsync([&] { ran = true; }), *local), kj::Exception);
  EXPECT_FALSE(ran);
}

TEST_F(DedicatedExecutorTest, LastExecutorDroppedOnTheLoopThreadItself) {
  auto executor = std::make_unique<AnyExecutor>(owner);
  owner.reset();
  AnyExecutor* raw = executor.release();
  auto done = AnyExecutor(*raw).executeAsync([raw] { delete raw; });
  // The copy above went at the end of the statement; the work drops the last one.
  auto result = waitBounded(kj::mv(done), *local);
  EXPECT_EQ(result.state(), 0);
}

TEST_F(DedicatedExecutorTest, TeardownWhileWorkIsQueuedFailsTheWorkCleanly) {
  auto executor = std::make_unique<AnyExecutor>(owner);
  owner.reset();
  TestEvent blockEntered, release;
  std::atomic<int> ran{0};
  auto blocker = executor->executeAsync([&] {
    blockEntered.set();
    release.wait();
  });
  // Start the blocker on the loop, then queue more work behind it.
  auto results = kj::heapArrayBuilder<Hopefully<void>>(10);
  for (int i = 0; i < 10; ++i) results.add(executor->executeAsync([&] { ++ran; }));
  bool entered = false;
  for (int turns = 0; turns < 1000 && !entered; ++turns) {
    blocker.poll(local->waitScope());
    entered = blockEntered.wait(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(entered);
  // Drop the last executor on another thread while the loop is busy.
  std::thread dropper([&] { executor.reset(); });
  release.set();
  dropper.join();
  auto queued = results.finish();
  int settled = 0;
  for (auto& p : queued) {
    try {
      auto r = waitBounded(kj::mv(p), *local);
      EXPECT_EQ(r.state(), 0);
    } catch (const kj::Exception&) {
      // the loop was gone before the work ran
    }
    ++settled;
  }
  EXPECT_EQ(settled, 10);
  EXPECT_LE(ran, 10);
}

}  // namespace
}  // namespace qorvex::kj_asio
