#include "qxInterface/qxCore/save/mat/mat_values.hpp"

#include "utils/mem/mapped_pages.hpp"
#include "utils/mem/sanitizer_marks.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace qorvex {

namespace {

constexpr std::size_t kSmallStep = std::size_t{64} << 10;

std::size_t roundUp(std::size_t n, std::size_t step) { return (n + step - 1) / step * step; }

// Mapped buffers come in steps (whole huge pages from one huge page up), so
// that buffers of close sizes share one length and take each other's place.
std::size_t mappedLength(std::size_t bytes) {
  const std::size_t mapped = bytes + kBufferRedZone;
  return roundUp(mapped, mapped < kHugePageBytes ? kSmallStep : kHugePageBytes);
}

// The most mapped memory kept between saves: an eighth of the machine's
// memory, at most 1 GiB.
std::size_t keptLimit() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const std::size_t cap = std::size_t{1} << 30;
  if (pages <= 0 || pageSize <= 0) return cap;
  return std::min(cap, static_cast<std::size_t>(pages) / 8 * static_cast<std::size_t>(pageSize));
}

// Buffers given back, kept for the next save (those of huge pages with their
// pages freed lazily, smaller ones with theirs); the
// oldest go when the kept bytes would pass the limit. Saves run on several
// threads; never destroyed, as a save may still run on a thread left at exit.
class KeptBuffers {
public:
  void* take(std::size_t length) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
      if (it->first != length) continue;
      void* memory = it->second;
      kept_.erase(std::next(it).base());
      keptBytes_ -= length;
      return memory;
    }
    return nullptr;
  }

  void give(void* memory, std::size_t length) noexcept {
    if (length > limit_) {
      unmapPages(memory, length);
      return;
    }
    // Below a huge page the pages stay with the buffer: handed back lazily,
    // a save of many such columns (a result of many chunks) paid for every
    // page again on the next one, many times what the data costs.
    if (length < kHugePageBytes) {
      markBufferIdle(memory, length);
    } else {
      freePagesLazily(memory, length);
    }
    std::vector<std::pair<std::size_t, void*>> dropped;
    try {
      const std::lock_guard<std::mutex> lock(mutex_);
      std::size_t bytes = keptBytes_ + length;
      std::size_t oldest = 0;
      for (; bytes > limit_; ++oldest) bytes -= kept_[oldest].first;
      // What may throw comes first, so that a failure changes nothing.
      dropped.assign(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(oldest));
      kept_.reserve(kept_.size() + 1);
      kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(oldest));
      kept_.emplace_back(length, memory);
      keptBytes_ = bytes;
    } catch (...) {
      // No room to note it: the buffer goes back to the system.
      unmapPages(memory, length);
      return;
    }
    for (const auto& [bytes, buffer] : dropped) unmapPages(buffer, bytes);
  }

private:
  std::mutex mutex_;
  std::vector<std::pair<std::size_t, void*>> kept_;  // oldest first
  std::size_t keptBytes_ = 0;
  const std::size_t limit_ = keptLimit();
};

KeptBuffers& keptBuffers() {
  static auto& kept = *new KeptBuffers();
  return kept;
}

}  // namespace

void* allocateMatValueBytes(std::size_t bytes) {
  if (bytes < kMatMappedValueBytes) return ::operator new(bytes);
  const std::size_t length = mappedLength(bytes);
  void* memory = keptBuffers().take(length);
  if (memory == nullptr) memory = mapPages(length, bytes);
  markBufferInUse(memory, bytes, length);
  return memory;
}

void deallocateMatValueBytes(void* memory, std::size_t bytes) noexcept {
  if (memory == nullptr) return;
  if (bytes < kMatMappedValueBytes) {
    ::operator delete(memory);
    return;
  }
  keptBuffers().give(memory, mappedLength(bytes));
}

}  // namespace qorvex
