#pragma once
// One holder at a time of state the Python face keeps per session beside the
// session itself (the poll under way and what an interrupted one took). It is
// claimed by calls that hold the interpreter lock; a claim that finds it
// held waits with the interpreter lock given up, since the holder may need
// that lock to finish, in slices between which Ctrl-C ends the wait.
//
// Claims are served in the order they were made: the holder hands the turn
// to the longest waiting claim, so a thread that claims again right after it
// let go cannot take the turn ahead of threads already waiting.
//
// A claim on the thread that holds the turn (a signal handler that runs
// between the slices of that thread's poll) could only wait for itself: it
// fails at once instead. A thread that parks for good at the interpreter's
// end gives up its turn and its waiting claim.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

#include "qxInterface/qxPython/interruptible_wait.hpp"

namespace qorvex::python {

class ExclusiveTurn {
public:
  class Held {
  public:
    explicit Held(ExclusiveTurn& turn) noexcept;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { turn_.release(); }

  private:
    ExclusiveTurn& turn_;
    const GivenUpWhenParked parked_;
  };

  // With the interpreter lock: the turn, once every earlier claim has had it.
  // Throws the signal handler's exception when Ctrl-C ends the wait; the
  // claim then gives up its place. Throws std::runtime_error with
  // `heldHereText` when the calling thread holds the turn already.
  [[nodiscard]] Held claim(const char* heldHereText);

private:
  using Ticket = std::uint64_t;

  Ticket takeTicket(unsigned long self, const char* heldHereText);
  bool served(Ticket ticket, unsigned long self);
  void abandon(Ticket ticket) noexcept;
  void release() noexcept;
  // Moves the turn to the next ticket still waiting; under mutex_.
  void advance() noexcept;

  std::mutex mutex_;
  std::condition_variable served_;
  // The next claim's ticket, and the ticket that holds the turn (or may take
  // it): equal when nobody holds or waits.
  Ticket next_ = 0;
  Ticket serving_ = 0;
  // Tickets of claims that gave up their wait before their turn came.
  std::set<Ticket> abandoned_;
  // The thread that holds the turn (0: none).
  unsigned long holder_ = 0;
};

}  // namespace qorvex::python
