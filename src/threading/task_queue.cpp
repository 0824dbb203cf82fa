#include "threading/task_queue.hpp"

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

void TaskQueue::runAll() {
  std::lock_guard lock(taskMutex_);
  for (auto& task : tasks_) task();
  std::deque<std::packaged_task<void()>>().swap(tasks_);
  emptied_.notify_one();
}

bool TaskQueue::isEmpty() {
  std::lock_guard lock(taskMutex_);
  return tasks_.empty();
}

bool TaskQueue::waitUntilEmpty(std::int64_t ms) {
  std::unique_lock lock(taskMutex_);
  if (ms <= 0) return tasks_.empty();
  return emptied_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return tasks_.empty(); });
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
