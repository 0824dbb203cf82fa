#pragma once
// The turns of the calls on one C handle: calls share it, a connect or the
// handle's destroy runs alone. Unlike std::shared_mutex, a thread waiting to
// run alone goes before calls that come after it: two threads calling back
// to back can no longer keep it waiting for ever.
#include <condition_variable>
#include <mutex>

namespace qorvex::capi {

class HandleTurns {
public:
  // `pastWaiting`: ahead of a thread waiting to run alone (not of one that runs).
  void lockShared(bool pastWaiting = false);
  void unlockShared() noexcept;
  void lock();
  void unlock() noexcept;

  class Shared {
  public:
    explicit Shared(HandleTurns& turns, bool pastWaiting = false) : turns_(turns) { turns_.lockShared(pastWaiting); }
    ~Shared() { turns_.unlockShared(); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

  private:
    HandleTurns& turns_;
  };

  class Alone {
  public:
    explicit Alone(HandleTurns& turns) : turns_(turns) { turns_.lock(); }
    ~Alone() { turns_.unlock(); }
    Alone(const Alone&) = delete;
    Alone& operator=(const Alone&) = delete;

  private:
    HandleTurns& turns_;
  };

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int sharing_ = 0;
  int waitingAlone_ = 0;
  bool alone_ = false;
};

}  // namespace qorvex::capi
