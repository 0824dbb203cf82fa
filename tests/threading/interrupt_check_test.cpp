#include "threading/interrupt_check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qorvex::threading {
namespace {

using namespace std::chrono_literals;

std::atomic<int> asked{0};
std::atomic<bool> wanted{false};
bool countingCheck() {
  ++asked;
  return wanted.load();
}

// Installs the counting check for one test and removes it afterwards.
class InterruptCheckTest : public ::testing::Test {
protected:
  InterruptCheckTest() {
    asked = 0;
    wanted = false;
    setInterruptCheck(&countingCheck);
  }
  ~InterruptCheckTest() override { setInterruptCheck(nullptr); }

  std::mutex mutex;
  std::condition_variable cv;
};

TEST(InterruptCheckAbsent, WaitsAreNotCutAndNothingIsRequested) {
  EXPECT_EQ(interruptSlice(10s), std::chrono::nanoseconds(10s));
  EXPECT_FALSE(interruptRequested());
  EXPECT_NO_THROW(throwIfInterruptRequested());
}

TEST_F(InterruptCheckTest, LongWaitsAreCutShortOnesKept) {
  EXPECT_EQ(interruptSlice(10s), std::chrono::nanoseconds(kInterruptSlice));
  EXPECT_EQ(interruptSlice(1ms), std::chrono::nanoseconds(1ms));
}

TEST_F(InterruptCheckTest, ARequestEndsAConditionWaitLongBeforeItsDeadline) {
  wanted = true;
  std::unique_lock lock(mutex);
  const auto end = waitInterruptibly(lock, cv, std::chrono::steady_clock::now() + 1h, [] { return false; });
  EXPECT_EQ(end, WaitEnd::interrupted);
  EXPECT_TRUE(lock.owns_lock());
  EXPECT_THROW(throwIfInterruptRequested(), WaitInterrupted);
}

TEST_F(InterruptCheckTest, WithoutARequestTheWaitEndsAsItWould) {
  std::unique_lock lock(mutex);
  EXPECT_EQ(waitInterruptibly(lock, cv, std::chrono::steady_clock::now() + 3 * kInterruptSlice, [] { return false; }),
            WaitEnd::timedOut);
  EXPECT_GE(asked.load(), 1);  // asked between the slices

  bool ready = false;
  std::thread notifier([&] {
    std::lock_guard hold(mutex);
    ready = true;
    cv.notify_all();
  });
  EXPECT_EQ(waitInterruptibly(lock, cv, std::chrono::steady_clock::now() + 1h, [&] { return ready; }),
            WaitEnd::satisfied);
  lock.unlock();
  notifier.join();
}

// A wait for a mutex another thread holds gives up once the waiter's flag
// is raised; without the flag it gets the mutex when the holder lets go.
TEST(LockInterruptibly, GivesUpOnTheFlagAndOtherwiseTakesTheMutex) {
  std::timed_mutex mutex;
  std::unique_lock held(mutex);
  std::atomic<bool> stop = false;
  std::thread waiter([&] {
    const GiveUpOnFlag giveUp(stop);
    EXPECT_THROW(lockInterruptibly(mutex), WaitInterrupted);
  });
  stop = true;
  waiter.join();
  EXPECT_TRUE(held.owns_lock());

  std::thread taker([&] { EXPECT_TRUE(lockInterruptibly(mutex).owns_lock()); });
  held.unlock();
  taker.join();
}

// Work wrapped on one thread and run on another gives up when the wrapping
// thread's flag is raised, and only while it runs the wrapped work.
TEST(WithCarriedFlags, RunsTheWorkWithTheWrappingThreadsFlags) {
  std::atomic<bool> stop = false;
  auto work = [] { return interruptRequested(); };
  std::function<bool()> carried;
  {
    const GiveUpOnFlag giveUp(stop);
    carried = withCarriedFlags(work);
  }
  std::thread loop([&] {
    EXPECT_FALSE(carried());
    stop = true;
    EXPECT_TRUE(carried());
    EXPECT_FALSE(work());
  });
  loop.join();
}

}  // namespace
}  // namespace qorvex::threading
