#include "threading/task_queue.hpp"

#include "threading/interrupt_check.hpp"

#include <chrono>

namespace qorvex::threading {

void TaskQueue::addTask(std::unique_ptr<Task> task) {
  // Both locks together, so the orders of tasks and futures always agree.
  std::scoped_lock lock(taskMutex_, futureMutex_);
  std::shared_ptr<Task> shared(std::move(task));
  std::packaged_task<void()> packaged([shared] { shared->execute(); });
  futures_.push_back(packaged.get_future());
  tasks_.push_back(std::move(packaged));
}

void TaskQueue::runAll(const std::function<void()>& taken) {
  std::deque<std::packaged_task<void()>> batch;
  {
    std::lock_guard lock(taskMutex_);
    batch.swap(tasks_);
    ++running_;
  }
  struct Done {
    TaskQueue& queue;
    ~Done() {
      {
        std::lock_guard lock(queue.taskMutex_);
        --queue.running_;
      }
      queue.emptied_.notify_all();
    }
  } done{*this};
  if (taken) taken();
  // A packaged task keeps its task's exception in the future, so one failing
  // set leaves the others to run.
  for (auto& task : batch) {
    task();
    // Released as it has run, so that a long batch holds no more than it must.
    std::packaged_task<void()>().swap(task);
  }
}

bool TaskQueue::isEmpty() {
  std::lock_guard lock(taskMutex_);
  return emptyLocked();
}

bool TaskQueue::waitUntilEmpty(std::int64_t ms) {
  std::unique_lock lock(taskMutex_);
  if (ms <= 0) return emptyLocked();
  return emptied_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return emptyLocked(); });
}

bool TaskQueue::waitUntilEmptyInterruptibly(std::int64_t ms) {
  std::unique_lock lock(taskMutex_);
  if (ms <= 0) return emptyLocked();
  const WaitEnd end = waitInterruptibly(lock, emptied_, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms),
                                        [this] { return emptyLocked(); });
  if (end == WaitEnd::interrupted) throw WaitInterrupted();
  return end == WaitEnd::satisfied;
}

void TaskQueue::reapFinished() {
  std::lock_guard lock(futureMutex_);
  while (!futures_.empty()) {
    std::future<void>& front = futures_.front();
    if (front.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    std::future<void> finished = std::move(front);
    futures_.pop_front();
    finished.get();
  }
}

}  // namespace qorvex::threading
