#include "utils/kj/cross_thread_value.hpp"
#include "utils/kj/kj_signal.hpp"
#include "utils/kj/thread_local_execution_context.hpp"

#include "support/kj_wait_bounded.hpp"
#include "threading/log_capture.hpp"
#include "threading/test_event.hpp"

#include <gtest/gtest.h>
#include <kj/debug.h>

#include <thread>
#include <vector>

namespace qorvex::kj_asio {
namespace {

using qorvex::testing::LogCapture;
using qorvex::testing::TestEvent;

using test::waitBounded;

std::string rejectionOf(kj::Promise<int>&& promise, ThreadLocalExecutionContext& context) {
  try {
    waitBounded(kj::mv(promise), context);
  } catch (const kj::Exception& e) {
    return e.getDescription().cStr();
  }
  return "(resolved)";
}

TEST(ThreadLocalExecutionContext, OneContextPerThreadUntilTheLastReferenceGoes) {
  LogCapture log;
  std::thread([&] {  // a fresh thread: no context yet
    auto first = ThreadLocalExecutionContext::getOrCreate();
    auto second = ThreadLocalExecutionContext::getOrCreate();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(log.count("No KJ context in this thread. One will be created"), 1u);
    EXPECT_EQ(log.count("This thread already has a KJ context. Returning."), 1u);
    first = nullptr;
    second = nullptr;
    auto third = ThreadLocalExecutionContext::getOrCreate();
    EXPECT_EQ(log.count("No KJ context in this thread. One will be created"), 2u);
  }).join();
}

TEST(ThreadLocalExecutionContext, ThreadsGetTheirOwnContexts) {
  auto mine = ThreadLocalExecutionContext::getOrCreate();
  const ThreadLocalExecutionContext* theirs = nullptr;
  std::thread([&] {
    auto context = ThreadLocalExecutionContext::getOrCreate();
    theirs = context.get();
    EXPECT_TRUE(context->isOwnThread());
  }).join();
  EXPECT_NE(theirs, mine.get());
  EXPECT_TRUE(mine->isOwnThread());
}

TEST(CrossThreadValue, PendingPromisesResolveInOrderWhenAnotherThreadSets) {
  auto context = ThreadLocalExecutionContext::getOrCreate();
  CrossThreadValue<int> value;
  std::vector<int> order;
  auto a = value.get().then([&](int v) { order.push_back(1); return v; });
  auto b = value.get().then([&](int v) { order.push_back(2); return v; });
  auto c = value.get().then([&](int v) { order.push_back(3); return v; });
  std::thread setter([&] { value.set(42); });
  auto all = kj::heapArrayBuilder<kj::Promise<int>>(3);
  all.add(kj::mv(a));
  all.add(kj::mv(b));
  all.add(kj::mv(c));
  auto values = waitBounded(kj::joinPromises(all.finish()), *context);
  setter.join();
  for (int v : values) EXPECT_EQ(v, 42);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(waitBounded(value.get(), *context), 42);  // after set: at once
  value.set(7);
  EXPECT_EQ(waitBounded(value.get(), *context), 7);
}

TEST(CrossThreadValue, FailureIsFinal) {
  auto context = ThreadLocalExecutionContext::getOrCreate();
  CrossThreadValue<int> value;
  auto pending = value.get();
  value.setException(KJ_EXCEPTION(FAILED, "launch failed"));
  value.set(1);
  EXPECT_EQ(rejectionOf(kj::mv(pending), *context), "launch failed");
  EXPECT_EQ(rejectionOf(value.get(), *context), "launch failed");
}

TEST(CrossThreadValue, DestructionRejectsWaiters) {
  auto context = ThreadLocalExecutionContext::getOrCreate();
  auto value = std::make_unique<CrossThreadValue<int>>();
  auto a = value->get();
  auto b = value->get();
  std::thread([&] { value.reset(); }).join();
  EXPECT_EQ(rejectionOf(kj::mv(a), *context), "Awaited value will not be produced.");
  EXPECT_EQ(rejectionOf(kj::mv(b), *context), "Awaited value will not be produced.");
}

TEST(CrossThreadValue, MonostateGivesVoidPromises) {
  auto context = ThreadLocalExecutionContext::getOrCreate();
  CrossThreadValue<std::monostate> stop;
  kj::Promise<void> stopped = stop.get();
  std::thread([&] { stop.set(std::monostate{}); }).join();
  EXPECT_NO_THROW(waitBounded(kj::mv(stopped), *context));
}

TEST(KjSignal, FireResolvesTheWaitersTakenBeforeIt) {
  auto context = ThreadLocalExecutionContext::getOrCreate();
  KjSignal signal;
  int resolved = 0;
  auto a = signal.wait().then([&] { ++resolved; });
  auto b = signal.wait().then([&] { ++resolved; });
  signal.fire();
  waitBounded(a.exclusiveJoin(kj::Promise<void>(kj::NEVER_DONE)), *context);
  waitBounded(kj::mv(b), *context);
  EXPECT_EQ(resolved, 2);
  auto late = signal.wait();
  EXPECT_FALSE(late.poll(context->waitScope()));
  signal.fire();
  EXPECT_TRUE(late.poll(context->waitScope()));
}

TEST(KjSignal, DroppedWaiterLeavesTheList) {
  auto context = ThreadLocalExecutionContext::getOrCreate();
  KjSignal signal;
  { auto dropped = signal.wait(); }
  EXPECT_NO_THROW(signal.fire());
  signal.fire();  // nothing waits: no trace
}

TEST(KjSignal, DestructionRejectsWaitersAndMovedFromSignalsAreInert) {
  auto context = ThreadLocalExecutionContext::getOrCreate();
  auto signal = std::make_unique<KjSignal>();
  auto waiting = signal->wait();
  KjSignal moved(std::move(*signal));
  signal.reset();  // moved-from: does nothing
  EXPECT_FALSE(waiting.poll(context->waitScope()));
  moved.fire();
  EXPECT_NO_THROW(waitBounded(kj::mv(waiting), *context));

  auto owner = std::make_unique<KjSignal>();
  auto orphan = owner->wait().then([] { return 0; });
  owner.reset();
  EXPECT_EQ(rejectionOf(kj::mv(orphan), *context), "Awaited value will not be produced.");
}

}  // namespace
}  // namespace qorvex::kj_asio
