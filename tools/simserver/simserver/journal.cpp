#include "simserver/journal.hpp"

#include <algorithm>

namespace qorvex::simserver {

namespace {
// Value texts kept per entry in a ring (a byte set may carry megabytes).
constexpr std::size_t kRingValueText = 256;
}  // namespace

void Journal::setCapacity(std::size_t entries) {
  std::lock_guard lock(mutex_);
  capacity_ = entries;
  if (capacity_ && entries_.size() > capacity_) entries_.erase(entries_.begin(), entries_.end() - static_cast<std::ptrdiff_t>(capacity_));
}

void Journal::append(JournalEntry entry) {
  {
    std::lock_guard lock(mutex_);
    if (capacity_) {
      if (entry.value.size() > kRingValueText) entry.value.resize(kRingValueText);
      // Drop the oldest quarter at once, so that appends stay cheap.
      if (entries_.size() >= capacity_) entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(entries_.size() - capacity_ * 3 / 4));
    }
    entries_.push_back(std::move(entry));
  }
  changed_.notify_all();
}

std::vector<JournalEntry> Journal::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::size_t Journal::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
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
