#pragma once
// Carries work from users' threads to a worker's loop thread. The loop runs
// every queued task at a point of its choosing; the users' threads later
// collect the results and see the exceptions the tasks threw.
//
// The loop takes the queued tasks out and runs them without the queue's lock:
// a user's thread can queue more, and a waiter's time-out holds, however long
// a task takes.
#include "threading/task.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace qorvex::threading {

class TaskQueue {
public:
  void addTask(std::unique_ptr<Task> task);
  // Runs every task queued when it is called, in order (their exceptions go
  // to their futures), then wakes the waiters. Tasks queued meanwhile wait for
  // the next call. `taken`, when given, runs right after the tasks were taken
  // out, before the first one runs. Called on the loop thread.
  void runAll(const std::function<void()>& taken = nullptr);
  // No task queued and none running.
  bool isEmpty();
  // Waits until the queue is empty or the time is up (a single check for
  // ms <= 0); returns whether it is empty.
  bool waitUntilEmpty(std::int64_t ms);
  // As waitUntilEmpty, in slices between which the installed interrupt check
  // may give the wait up (WaitInterrupted).
  bool waitUntilEmptyInterruptibly(std::int64_t ms);
  // Removes the futures of finished tasks from the front, stopping at the first
  // unfinished one, and rethrows the first task exception found.
  void reapFinished();

private:
  bool emptyLocked() const { return tasks_.empty() && running_ == 0; }

  std::deque<std::packaged_task<void()>> tasks_;
  // Batches taken out and still running.
  std::uint64_t running_ = 0;
  std::mutex taskMutex_;
  std::condition_variable emptied_;
  std::deque<std::future<void>> futures_;
  std::mutex futureMutex_;
};

}  // namespace qorvex::threading
