#pragma once
// Carries work from users' threads to a worker's loop thread. The loop runs
// every queued task at a point of its choosing; the users' threads later
// collect the results and see the exceptions the tasks threw.
#include "threading/task.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>

namespace qorvex::threading {

class TaskQueue {
public:
  void addTask(std::unique_ptr<Task> task);
  // Runs every queued task in order (their exceptions go to their futures),
  // then empties the queue and wakes a waiter. Called on the loop thread.
  void runAll();
  bool isEmpty();
  // Waits until the queue is empty or the time is up (a single check for
  // ms <= 0); returns whether it is empty.
  bool waitUntilEmpty(std::int64_t ms);
  // Removes the futures of finished tasks from the front, stopping at the first
  // unfinished one, and rethrows the first task exception found.
  void reapFinished();

private:
  std::deque<std::packaged_task<void()>> tasks_;
  std::mutex taskMutex_;
  std::condition_variable emptied_;
  std::deque<std::future<void>> futures_;
  std::mutex futureMutex_;
};

}  // namespace qorvex::threading
