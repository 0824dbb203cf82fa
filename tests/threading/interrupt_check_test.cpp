#include "threading/interrupt_check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

}  // namespace
}  // namespace qorvex::threading
