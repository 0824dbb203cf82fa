#include "simserver/journal.hpp"

#include <algorithm>

namespace qorvex::simserver {

void Journal::append(JournalEntry entry) {
  {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  changed_.notify_all();
}

std::vector<JournalEntry> Journal::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void Journal::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

bool Journal::waitFor(const std::function<bool(const std::vector<JournalEntry>&)>& predicate, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return predicate(entries_); });
}

bool Journal::waitForType(std::uint16_t type, std::chrono::milliseconds timeout, std::size_t skip) const {
  return waitFor([&](const std::vector<JournalEntry>& e) {
    return static_cast<std::size_t>(std::count_if(e.begin(), e.end(), [&](const JournalEntry& x) { return x.type == type; })) > skip;
  }, timeout);
}

}  // namespace qorvex::simserver
