#pragma once
// Base of every long-lived worker: a loop thread calls onStart once, loopStep
// until a stop is requested (or nothing but the loop holds the object), then
// onStop. Runnables form trees: a parent starts its children with itself,
// stops them before itself and joins them after itself. Joins are bounded by
// the join time-out and report threads that did not return instead of hanging.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace qorvex::threading {

class ExceptionHandler;

namespace detail {
class Runner;
}

class Runnable : public std::enable_shared_from_this<Runnable> {
public:
  // `handler` must outlive every loop of this Runnable.
  Runnable(std::string name, ExceptionHandler& handler, std::int64_t joinTimeoutMs);
  Runnable(const Runnable&) = delete;
  Runnable& operator=(const Runnable&) = delete;
  virtual ~Runnable();

  // Starts the loop thread (unless it runs) and the children. Needs shared
  // ownership (std::bad_weak_ptr otherwise). Does nothing while stopping.
  void start();
  // Asks the loop and the children to end; does not wait.
  virtual void stop();
  // Stops, then waits for the loop thread, the children and all registered
  // descendants; throws JoinTimeoutException listing those that timed out.
  // Children that a stop unlinked (this one's or their own) are joined too,
  // so that none is left stopped: a later start of this tree starts them.
  virtual void join();
  virtual bool hasThrown();
  virtual bool isStopped();
  virtual bool isRunning();

  // Adopts and starts a child (nothing for an empty pointer or while stopping).
  void addChild(std::shared_ptr<Runnable> child);
  // Records this Runnable as the child's parent.
  void setThisAsParentOf(Runnable& child);
  // Sets the loop thread's stop request only; children and parent are left alone.
  void requestLoopStop();
  // Priority of the calling thread: 0 lowest, 1 normal, 2 time critical.
  // A refused change is logged and ignored.
  void setPriorityOfCurrentThread(int priority);
  // The name, or "Runnable" when it is empty.
  std::string name() const;

  virtual void logDump(std::ostream& out);

  // Hooks run on the loop thread: onStart once, loopStep repeatedly, onStop
  // once when the loop ends normally.
  virtual void onStart() {}
  virtual void loopStep() {}
  virtual void onStop() {}
  // Called while a QXException escaping the loop is handled; rethrows it,
  // an I/O failure turned into a device failure.
  virtual void translateRethrow(const std::exception_ptr& exception);

protected:
  // Held by start() while it starts the loop; a start hook that locks it waits
  // until start() has returned.
  std::mutex& stateMutex() { return stateMutex_; }

private:
  friend class detail::Runner;

  std::shared_ptr<detail::Runner> currentRunner();
  std::vector<std::shared_ptr<Runnable>> copyChildren();
  void registerRunner(const std::weak_ptr<detail::Runner>& runner);
  // `stopped`: the child leaves by a stop, and this Runnable's join joins it.
  void removeChild(Runnable& child, bool stopped);
  void unlinkFromTree(bool stopped);
  void joinChildren();
  void joinStoppedChildren();
  void checkTimeoutError();

  const std::string name_;
  ExceptionHandler* const handler_;
  const std::int64_t joinTimeoutMs_;
  std::shared_ptr<detail::Runner> runner_;
  std::mutex runnerMutex_;
  std::set<std::shared_ptr<Runnable>> children_;
  std::shared_mutex childrenMutex_;
  std::weak_ptr<Runnable> parent_;
  std::mutex parentMutex_;
  // Unlinked by a stop and not joined since; not owned.
  std::vector<std::weak_ptr<Runnable>> stoppedChildren_;
  std::mutex stoppedChildrenMutex_;
  std::vector<std::weak_ptr<detail::Runner>> runnerList_;
  std::mutex runnerListMutex_;
  std::atomic<bool> stopping_{false};
  std::mutex stopMutex_;
  std::mutex stateMutex_;
};

}  // namespace qorvex::threading
