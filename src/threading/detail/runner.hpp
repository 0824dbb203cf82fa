#pragma once
// The loop thread of one Runnable. Owned by its Runnable; the Runnable's
// ancestors refer to it weakly so that they can join it.
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

namespace qorvex::threading {
class Runnable;
class ExceptionHandler;
}  // namespace qorvex::threading

namespace qorvex::threading::detail {

class Runner {
public:
  Runner(std::weak_ptr<Runnable> runnable, std::string name, std::int64_t joinTimeoutMs,
         ExceptionHandler* handler);
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  // Waits (bounded) for the loop and joins it; a loop that does not return,
  // or a destruction on the loop thread itself, detaches the thread.
  ~Runner();

  // Starts a new loop unless one is running.
  void start();
  // Waits for the loop to return (bounded) and joins the thread; nothing when
  // called on the loop thread. Throws JoinTimeoutException on time-out.
  void join();
  void stopAndJoin();
  void requestStop() { stopRequested_ = true; }

  bool isRunning() const;
  bool hasThrown() const { return threw_; }
  bool isStopRequested() const { return stopRequested_; }
  bool isLoopThread() const { return loopThread_.load() == std::this_thread::get_id(); }
  // "runner <name> with thread id <id>", or "thread id <id>" without a name.
  std::string describe() const;

private:
  void run();
  std::shared_future<void> loopFuture() const;
  void waitLoopReturn(const std::shared_future<void>& loop) const;
  void joinThread();

  const std::weak_ptr<Runnable> runnable_;
  const std::string name_;
  const std::int64_t joinTimeoutMs_;
  ExceptionHandler* const handler_;
  std::thread thread_;
  std::mutex threadMutex_;
  std::atomic<std::uint32_t> loopThreadId_{0};
  std::atomic<std::thread::id> loopThread_{};
  std::shared_future<void> loopFuture_;
  mutable std::mutex loopFutureMutex_;
  std::shared_mutex startMutex_;
  std::atomic<bool> threw_{false};
  std::atomic<bool> stopRequested_{false};
};

}  // namespace qorvex::threading::detail
