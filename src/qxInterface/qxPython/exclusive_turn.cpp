#include "qxInterface/qxPython/exclusive_turn.hpp"

#include "qxInterface/qxPython/interruptible_wait.hpp"

namespace qorvex::python {

ExclusiveTurn::Held ExclusiveTurn::claim() {
  const Ticket ticket = takeTicket();
  if (served(ticket)) return Held(*this);
  try {
    // A slice that ends with the turn ours ends the wait: the turn was handed
    // to this ticket and no other claim can take it any more.
    waitInSlices([this, ticket] {
      std::unique_lock lock(mutex_);
      return served_.wait_for(lock, kWaitSlice, [this, ticket] { return serving_ == ticket; });
    });
  } catch (...) {
    abandon(ticket);
    throw;
  }
  return Held(*this);
}

ExclusiveTurn::Ticket ExclusiveTurn::takeTicket() {
  const std::lock_guard lock(mutex_);
  return next_++;
}

bool ExclusiveTurn::served(Ticket ticket) {
  const std::lock_guard lock(mutex_);
  return serving_ == ticket;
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
  ++serving_;
  while (abandoned_.erase(serving_) != 0) ++serving_;
}

}  // namespace qorvex::python
