#include "threading/task_queue.hpp"

#include "threading/test_event.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qorvex::threading {
namespace {

class FunctionTask : public Task {
public:
  explicit FunctionTask(std::function<void()> body) : body_(std::move(body)) {}

protected:
  void run() override { body_(); }

private:
  std::function<void()> body_;
};

std::unique_ptr<Task> task(std::function<void()> body) { return std::make_unique<FunctionTask>(std::move(body)); }

TEST(TaskQueue, ReapOnEmptyQueueReturns) {
  TaskQueue queue;
  EXPECT_TRUE(queue.isEmpty());
  EXPECT_NO_THROW(queue.reapFinished());
}

TEST(TaskQueue, RunsInOrderAndDeliversEachExceptionOnce) {
  TaskQueue queue;
  std::vector<int> order;
  queue.addTask(task([&] { order.push_back(1); }));
  queue.addTask(task([&] {
    order.push_back(2);
    throw std::runtime_error("second");
  }));
  queue.addTask(task([&] { order.push_back(3); }));
  EXPECT_FALSE(queue.isEmpty());
  queue.runAll();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(queue.isEmpty());
  EXPECT_THROW(queue.reapFinished(), std::runtime_error);
  EXPECT_NO_THROW(queue.reapFinished());
  EXPECT_NO_THROW(queue.reapFinished());
}

TEST(TaskQueue, ReapStopsAtTheFirstUnfinishedTask) {
  TaskQueue queue;
  queue.addTask(task([] { throw std::runtime_error("later"); }));
  EXPECT_NO_THROW(queue.reapFinished());  // not run yet
  queue.runAll();
  EXPECT_THROW(queue.reapFinished(), std::runtime_error);
}

TEST(TaskQueue, StartedFlagIsSetWhenRunBegins) {
  TaskQueue queue;
  Task* raw = nullptr;
  bool startedInside = false;
  auto owned = std::make_unique<FunctionTask>([&] { startedInside = raw->started; });
  raw = owned.get();
  queue.addTask(std::move(owned));
  EXPECT_FALSE(raw->started);
  queue.runAll();
  EXPECT_TRUE(startedInside);
}

TEST(TaskQueue, WaitUntilEmptyWithZeroChecksOnce) {
  TaskQueue queue;
  EXPECT_TRUE(queue.waitUntilEmpty(0));
  queue.addTask(task([] {}));
  EXPECT_FALSE(queue.waitUntilEmpty(0));
  EXPECT_FALSE(queue.waitUntilEmpty(-5));
}

TEST(TaskQueue, WaitUntilEmptyWakesWhenTheLoopThreadHasRunTheBatch) {
  TaskQueue queue;
  testing::TestEvent queued;
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i) queue.addTask(task([&] { ++ran; }));
  std::thread loop([&] {
    queued.wait();
    queue.runAll();
  });
  queued.set();
  EXPECT_TRUE(queue.waitUntilEmpty(5000));
  loop.join();
  EXPECT_EQ(ran, 3);
  EXPECT_NO_THROW(queue.reapFinished());
}

// A task that takes long (a set waiting on its server) holds up neither a
// producer nor a waiter's time-out: they see it as still running, not as done.
TEST(TaskQueue, ALongTaskBlocksNeitherProducersNorAWaitersTimeOut) {
  TaskQueue queue;
  testing::TestEvent running;
  testing::TestEvent release;
  queue.addTask(task([&] {
    running.set();
    release.wait();
  }));
  std::thread loop([&] { queue.runAll(); });
  ASSERT_TRUE(running.wait());
  auto producer = std::async(std::launch::async, [&] {
    queue.addTask(task([] {}));
    queue.waitUntilEmpty(1);
    return queue.isEmpty();
  });
  const bool producerReturned = producer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  release.set();
  loop.join();
  ASSERT_TRUE(producerReturned);
  EXPECT_FALSE(producer.get());  // the long batch was still running
  EXPECT_FALSE(queue.isEmpty());  // the later task waits for the next turn
  queue.runAll();
  EXPECT_TRUE(queue.waitUntilEmpty(0));
}

TEST(TaskQueue, ProducersOnManyThreadsKeepTasksAndFuturesAligned) {
  TaskQueue queue;
  std::atomic<int> ran{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) queue.addTask(task([&] { ++ran; }));
    });
  for (int i = 0; i < 20; ++i) queue.runAll();  // runs concurrently with the producers
  for (auto& p : producers) p.join();
  queue.runAll();
  EXPECT_EQ(ran, 200);
  EXPECT_NO_THROW(queue.reapFinished());
  EXPECT_TRUE(queue.isEmpty());
}

}  // namespace
}  // namespace qorvex::threading
