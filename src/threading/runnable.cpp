#include "threading/runnable.hpp"

#include "logging/logger.hpp"
#include "threading/detail/runner.hpp"
#include "threading/exception_handler.hpp"
#include "threading/join_timeout_exception.hpp"
#include "utils/exception/qx_exception.hpp"

#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/exception_ptr.hpp>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ios>

namespace qorvex::threading {

Runnable::Runnable(std::string name, ExceptionHandler& handler, std::int64_t joinTimeoutMs)
    : name_(std::move(name)), handler_(&handler), joinTimeoutMs_(joinTimeoutMs) {}

Runnable::~Runnable() {
  try {
    Runnable::join();
  } catch (const JoinTimeoutException&) {
    QX_LOG(debug) << name() << " failed to join its children.";
  } catch (...) {
  }
  QX_LOG(trace) << name() << " exiting.";
}

std::string Runnable::name() const { return name_.empty() ? std::string("Runnable") : name_; }

std::shared_ptr<detail::Runner> Runnable::currentRunner() {
  std::lock_guard lock(runnerMutex_);
  return runner_;
}

std::vector<std::shared_ptr<Runnable>> Runnable::copyChildren() {
  std::shared_lock lock(childrenMutex_);
  return {children_.begin(), children_.end()};
}

void Runnable::start() {
  if (stopping_) return;
  std::lock_guard state(stateMutex_);
  std::weak_ptr<detail::Runner> started;
  {
    std::lock_guard lock(runnerMutex_);
    if (!runner_) {
      runner_ = std::make_shared<detail::Runner>(std::weak_ptr<Runnable>(shared_from_this()), name_,
                                                 joinTimeoutMs_, handler_);
    }
    runner_->start();
    started = runner_;
  }
  for (const auto& child : copyChildren()) child->start();
  std::shared_ptr<Runnable> parent;
  {
    std::lock_guard lock(parentMutex_);
    parent = parent_.lock();
  }
  if (parent) parent->registerRunner(started);
}

void Runnable::registerRunner(const std::weak_ptr<detail::Runner>& runner) {
  std::shared_ptr<Runnable> parent;
  {
    std::lock_guard lock(parentMutex_);
    parent = parent_.lock();
  }
  // Runner-list mutexes are taken from child to parent.
  std::lock_guard lock(runnerListMutex_);
  runnerList_.push_back(runner);
  if (parent) parent->registerRunner(runner);
}

void Runnable::stop() {
  if (stopping_) return;
  // Unlinking may drop the last outside owner; keep this alive until the locks are gone.
  const std::shared_ptr<Runnable> keepAlive = weak_from_this().lock();
  std::unique_lock stopLock(stopMutex_, std::try_to_lock);
  if (!stopLock.owns_lock()) return;  // another stop or join is running
  std::lock_guard state(stateMutex_);
  stopping_ = true;
  for (const auto& child : copyChildren()) child->stop();
  if (auto runner = currentRunner()) runner->requestStop();
  unlinkFromTree(true);
}

void Runnable::join() {
  const std::shared_ptr<Runnable> keepAlive = weak_from_this().lock();
  stopping_ = true;
  std::unique_lock stopLock(stopMutex_, std::try_to_lock);
  if (!stopLock.owns_lock()) {
    auto runner = currentRunner();
    if (runner && runner->isLoopThread()) return;
    stopLock.lock();
  }
  std::string errors;
  {
    std::lock_guard state(stateMutex_);
    if (auto runner = currentRunner()) {
      try {
        runner->stopAndJoin();
      } catch (const JoinTimeoutException& e) {
        errors += e.message();
      }
    }
    try {
      joinChildren();
    } catch (const JoinTimeoutException& e) {
      errors += e.message();
    }
    try {
      joinStoppedChildren();
    } catch (const JoinTimeoutException& e) {
      errors += e.message();
    }
    try {
      checkTimeoutError();
    } catch (const JoinTimeoutException& e) {
      errors += e.message();
    }
    unlinkFromTree(false);
    stopping_ = false;
  }
  if (!errors.empty()) QX_THROW(JoinTimeoutException(errors));
}

void Runnable::joinChildren() {
  std::string errors;
  for (const auto& child : copyChildren()) {
    try {
      child->join();
    } catch (const JoinTimeoutException& e) {
      errors += e.message();
    }
  }
  if (!errors.empty()) QX_THROW(JoinTimeoutException(errors));
}

// A stop unlinks the children; their stop stands until they are joined, and
// while it stands their start does nothing. Joined here, they start again
// with this Runnable's next start (or its start hook's addChild).
void Runnable::joinStoppedChildren() {
  std::vector<std::weak_ptr<Runnable>> stopped;
  {
    std::lock_guard lock(stoppedChildrenMutex_);
    stopped.swap(stoppedChildren_);
  }
  std::string errors;
  for (const auto& weak : stopped) {
    const std::shared_ptr<Runnable> child = weak.lock();
    if (!child) continue;
    try {
      child->join();
    } catch (const JoinTimeoutException& e) {
      errors += e.message();
    }
  }
  if (!errors.empty()) QX_THROW(JoinTimeoutException(errors));
}

void Runnable::checkTimeoutError() {
  std::string errors;
  {
    std::lock_guard lock(runnerListMutex_);
    for (const auto& weak : runnerList_) {
      if (auto runner = weak.lock()) {
        try {
          runner->join();
        } catch (const JoinTimeoutException& e) {
          errors += e.message();
        }
      }
    }
    runnerList_.clear();
  }
  if (!errors.empty()) QX_THROW(JoinTimeoutException(errors));
}

void Runnable::removeChild(Runnable& child, bool stopped) {
  std::shared_ptr<Runnable> removed;  // released after the lock
  {
    std::unique_lock lock(childrenMutex_);
    for (auto it = children_.begin(); it != children_.end(); ++it) {
      if (it->get() == &child) {
        removed = *it;
        children_.erase(it);
        break;
      }
    }
  }
  if (removed && stopped) {
    std::lock_guard lock(stoppedChildrenMutex_);
    stoppedChildren_.push_back(removed);
  }
  std::lock_guard lock(child.parentMutex_);
  child.parent_.reset();
}

void Runnable::unlinkFromTree(bool stopped) {
  std::shared_ptr<Runnable> parent;
  {
    std::lock_guard lock(parentMutex_);
    parent = parent_.lock();
  }
  if (parent) parent->removeChild(*this, stopped);
  std::set<std::shared_ptr<Runnable>> released;
  {
    std::unique_lock lock(childrenMutex_);
    released.swap(children_);
  }
  if (!stopped) return;
  std::lock_guard lock(stoppedChildrenMutex_);
  for (const auto& child : released) stoppedChildren_.push_back(child);
}

void Runnable::addChild(std::shared_ptr<Runnable> child) {
  if (!child || stopping_) return;
  {
    std::unique_lock lock(childrenMutex_);
    children_.insert(child);
  }
  // Not under the children lock: a child's stop takes its state mutex and then
  // this children lock (to unlink itself), so holding both here could deadlock.
  setThisAsParentOf(*child);
  if (!child->isRunning()) child->start();
}

void Runnable::setThisAsParentOf(Runnable& child) {
  std::weak_ptr<Runnable> self = weak_from_this();
  if (self.expired()) QX_THROW(QXException("Attempt to add a child Runnable from parent's ctor"));
  std::lock_guard state(child.stateMutex_);
  std::lock_guard lock(child.parentMutex_);
  child.parent_ = self;
}

void Runnable::requestLoopStop() {
  std::lock_guard lock(runnerMutex_);
  if (runner_) runner_->requestStop();
}

bool Runnable::hasThrown() {
  auto runner = currentRunner();
  return runner && runner->hasThrown();
}

bool Runnable::isStopped() {
  auto runner = currentRunner();
  return runner ? runner->isStopRequested() : stopping_.load();
}

bool Runnable::isRunning() {
  auto runner = currentRunner();
  return runner && runner->isRunning();
}

void Runnable::setPriorityOfCurrentThread(int priority) {
  if (!currentRunner()) return;
  int nice = 0;
  switch (priority) {
    case 0: nice = 19; break;
    case 1: nice = 0; break;
    case 2: nice = -20; break;
    default: return;
  }
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  if (::setpriority(PRIO_PROCESS, tid, nice) != 0) {
    QX_LOG(debug) << "Failed to change priority of runnable " << name_ << ": "
                  << QXException().message();
  }
}

void Runnable::translateRethrow(const std::exception_ptr&) {
  try {
    throw;
  } catch (const QXIOException& e) {
    QXDeviceException translated(e.message());
    translated << boost::errinfo_nested_exception(boost::current_exception());
    QX_THROW(translated);
  }
}

void Runnable::logDump(std::ostream& out) {
  const std::ios_base::fmtflags flags = out.flags();
  out << std::boolalpha << "-- Runnable Log Data Start --------------------------"
      << "\nRunnable:       " << name_ << "\nChildren:       " << copyChildren().size()
      << "\nStatus:  Threw: " << hasThrown() << "\n       Stopped: " << isStopped()
      << "\n       Running: " << isRunning()
      << "\n-- Runnable Log Data End   --------------------------";
  out.flags(flags);
}

}  // namespace qorvex::threading
