#pragma once
// One holder at a time of state the Python face keeps per session beside the
// session itself (the poll under way and what an interrupted one took). It is
// claimed by calls that hold the interpreter lock; a claim that finds it
// held waits with the interpreter lock given up, since the holder may need
// that lock to finish, in slices between which Ctrl-C ends the wait.
#include <condition_variable>
#include <mutex>

namespace qorvex::python {

class ExclusiveTurn {
public:
  class Held {
  public:
    explicit Held(ExclusiveTurn& turn) noexcept : turn_(turn) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { turn_.release(); }

  private:
    ExclusiveTurn& turn_;
  };

  // With the interpreter lock: the turn, once the holder lets go of it.
  // Throws the signal handler's exception when Ctrl-C ends the wait.
  [[nodiscard]] Held claim();

private:
  bool tryTake();
  void release() noexcept;

  std::mutex mutex_;
  std::condition_variable freed_;
  bool held_ = false;
};

}  // namespace qorvex::python
