#include "qxInterface/qxPython/exclusive_turn.hpp"

#include <pythread.h>

#include <stdexcept>

#include "qxInterface/qxPython/interruptible_wait.hpp"

namespace qorvex::python {

ExclusiveTurn::Held ExclusiveTurn::claim(const char* heldHereText) {
  const unsigned long self = PyThread_get_thread_ident();
  const Ticket ticket = takeTicket(self, heldHereText);
  if (served(ticket, self)) return Held(*this);
  {
    const GivenUpWhenParked parked([this, ticket] { abandon(ticket); });
    try {
      // A slice that ends with the turn ours ends the wait: the turn was
      // handed to this ticket and no other claim can take it any more.
      waitInSlices([this, ticket, self] {
        std::unique_lock lock(mutex_);
        if (!served_.wait_for(lock, kWaitSlice, [this, ticket] { return serving_ == ticket; })) return false;
        holder_ = self;
        return true;
      });
    } catch (...) {
      abandon(ticket);
      throw;
    }
  }
  return Held(*this);
}

ExclusiveTurn::Held::Held(ExclusiveTurn& turn) noexcept
    : turn_(turn), parked_([&turn] { turn.release(); }) {}

ExclusiveTurn::Ticket ExclusiveTurn::takeTicket(unsigned long self, const char* heldHereText) {
  const std::lock_guard lock(mutex_);
  if (serving_ != next_ && holder_ == self) throw std::runtime_error(heldHereText);
  return next_++;
}

bool ExclusiveTurn::served(Ticket ticket, unsigned long self) {
  const std::lock_guard lock(mutex_);
  if (serving_ != ticket) return false;
  holder_ = self;
  return true;
}

void ExclusiveTurn::abandon(Ticket ticket) noexcept {
  {
    const std::lock_guard lock(mutex_);
    // Handed over while the wait was being given up: pass it on.
    if (serving_ == ticket) {
      advance();
    } else {
      abandoned_.insert(ticket);
    }
  }
  served_.notify_all();
}

void ExclusiveTurn::release() noexcept {
  {
    const std::lock_guard lock(mutex_);
    advance();
  }
  served_.notify_all();
}

void ExclusiveTurn::advance() noexcept {
  holder_ = 0;
  ++serving_;
  while (abandoned_.erase(serving_) != 0) ++serving_;
}

}  // namespace qorvex::python
