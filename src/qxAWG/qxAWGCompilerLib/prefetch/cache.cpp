#include "qxAWG/qxAWGCompilerLib/prefetch/cache.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <limits>

namespace qorvex::awg {
namespace {

[[noreturn]] void throwCacheFull() { QX_THROW(CacheException(formatMessage(21))); }

// Rounds up to the unit; a result beyond 32 bits cannot fit any cache.
std::uint32_t roundUpTo(std::uint32_t bytes, std::uint32_t unit) {
  if (unit == 0) return bytes;
  const std::uint64_t rounded = (static_cast<std::uint64_t>(bytes) + unit - 1) / unit * unit;
  if (rounded > std::numeric_limits<std::uint32_t>::max()) throwCacheFull();
  return static_cast<std::uint32_t>(rounded);
}

bool sameName(const std::shared_ptr<Waveform>& a, const std::shared_ptr<Waveform>& b) {
  if (!a || !b) return !a && !b;
  return a->name == b->name;
}

}  // namespace

Cache::Cache(std::uint32_t size, std::uint32_t allocationUnit, bool fixedPosition)
    : size_(size), allocationUnit_(allocationUnit), fixedPosition_(fixedPosition) {}

std::shared_ptr<Cache> Cache::clone() const {
  auto copy = std::make_shared<Cache>(size_, allocationUnit_, fixedPosition_);
  copy->slots_ = slots_;
  return copy;
}

Cache::PointerPtr Cache::getBestPosition(std::uint32_t size, bool bestFit) {
  auto pointer = std::make_shared<CachePointer>();
  pointer->size = size;
  if (fixedPosition_ || slots_.empty()) {
    if (!fixedPosition_) slots_.push_back(pointer);
    return pointer;
  }
  const std::uint64_t total = size_;
  if (!bestFit) {
    const auto& last = *slots_.back();
    const std::uint64_t end = static_cast<std::uint64_t>(last.position) + last.size;
    const std::uint64_t room = end >= total ? 0 : total - end;
    if (room < size) return getBestPosition(size, true);
    pointer->position = static_cast<std::uint32_t>(end);
    return pointer;
  }
  std::uint64_t cursor = 0;
  std::uint64_t bestStart = total;
  std::uint64_t bestGap = total;
  std::uint64_t lastEnd = 0;
  bool exact = false;
  for (const auto& slot : slots_) {
    if (slot->state == CachePointer::stateFree || (slot->waveform && slot->waveform->locked)) continue;
    const std::uint64_t gap = slot->position >= cursor ? slot->position - cursor : 0;
    if (gap == size) {
      bestStart = cursor;
      exact = true;
      break;
    }
    if (size < gap && gap < bestGap) {
      bestStart = cursor;
      bestGap = gap;
    }
    cursor = static_cast<std::uint64_t>(slot->position) + slot->size;
    lastEnd = cursor;
  }
  if (!exact && bestStart == total) {
    // No gap between slots: only the room after the last counted slot is left.
    if (lastEnd > total || total - lastEnd < size) throwCacheFull();
    bestStart = lastEnd;
  }
  pointer->position = static_cast<std::uint32_t>(bestStart);
  return pointer;
}

Cache::PointerPtr Cache::place(const std::shared_ptr<Waveform>& waveform, std::uint32_t bytes, bool doubleUnit) {
  const auto rounded = roundUpTo(bytes, doubleUnit ? 2 * allocationUnit_ : allocationUnit_);
  auto pointer = getBestPosition(rounded, false);
  pointer->state = CachePointer::stateOccupied;
  pointer->waveform = waveform;
  if (!fixedPosition_) insert(pointer);
  return pointer;
}

Cache::PointerPtr Cache::allocate(const std::shared_ptr<Waveform>& waveform, std::uint32_t bytes,
                                  std::uint32_t concurrency, bool force) {
  std::uint64_t held = 0;
  for (const auto& slot : slots_)
    if (slot->state != CachePointer::stateFree) held += slot->size;
  const std::uint32_t freeBytes = held >= size_ ? 0 : static_cast<std::uint32_t>(size_ - held);
  const std::uint32_t share = freeBytes / std::max<std::uint32_t>(concurrency, 1);
  if (force || bytes < share) return place(waveform, bytes, false);

  // Split into a double buffer streamed in halves. A share of 0 leaves no
  // room at all, and a slot that rounds to less than two units has no
  // halves: both mean the cache is full.
  if (share == 0) throwCacheFull();
  const std::uint32_t half = size_ / 2;
  const std::uint32_t f = bytes / share;
  const std::uint32_t g = half == 0 ? 0 : bytes / half;
  const std::uint64_t parts = std::max<std::uint64_t>(static_cast<std::uint64_t>(f) + 1, g);
  const auto slotBytes = static_cast<std::uint32_t>(bytes / parts);
  if (roundUpTo(slotBytes, 2 * allocationUnit_) / 2 == 0) throwCacheFull();
  auto slot = place(waveform, slotBytes, true);
  const std::uint32_t slotHalf = slot->size / 2;
  slot->toggleMask = ~(slot->position ^ (slot->position + slotHalf));
  slot->count = bytes / slotHalf + 1;
  return slot;
}

void Cache::insert(const PointerPtr& pointer) {
  const std::uint64_t start = pointer->position;
  const std::uint64_t end = start + pointer->size;
  std::erase_if(slots_, [&](const PointerPtr& slot) {
    if (slot == pointer) return true;
    const std::uint64_t s = slot->position;
    const std::uint64_t e = s + slot->size;
    return s < end && start < e;
  });
  const auto at = std::find_if(slots_.begin(), slots_.end(),
                               [&](const PointerPtr& slot) { return slot->position > pointer->position; });
  slots_.insert(at, pointer);
}

void Cache::play(const PointerPtr& pointer, std::uint32_t releaseMode) {
  if (!pointer) throw CacheException(formatMessage(22));
  for (const auto& slot : slots_) {
    if (slot->state == CachePointer::statePlayed) {
      slot->state = CachePointer::stateFree;
      break;
    }
    if (slot->state == CachePointer::statePlayedNeeded) {
      slot->state = CachePointer::stateOccupied;
      break;
    }
  }
  for (const auto& slot : slots_) {
    if (slot->position == pointer->position && slot->size == pointer->size) {
      slot->state = releaseMode == 3 ? CachePointer::statePlayed : CachePointer::statePlayedNeeded;
      break;
    }
  }
}

Cache::PointerPtr Cache::findMatching(const PointerPtr& pointer) const {
  if (!pointer) return nullptr;
  for (const auto& slot : slots_)
    if (slot->position == pointer->position && slot->size == pointer->size && sameName(slot->waveform, pointer->waveform))
      return slot;
  return nullptr;
}

bool Cache::contains(const PointerPtr& pointer) const { return findMatching(pointer) != nullptr; }

void Cache::reclaim(const PointerPtr& pointer) {
  if (const auto slot = findMatching(pointer)) slot->state = CachePointer::stateOccupied;
}

}  // namespace qorvex::awg
