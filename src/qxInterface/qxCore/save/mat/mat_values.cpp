#include "qxInterface/qxCore/save/mat/mat_values.hpp"

#include "utils/mem/sanitizer_marks.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace qorvex {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kSmallStep = std::size_t{64} << 10;

std::size_t roundUp(std::size_t n, std::size_t step) { return (n + step - 1) / step * step; }

// Mapped buffers come in steps (whole huge pages from one huge page up), so
// that buffers of close sizes share one length and take each other's place.
std::size_t mappedLength(std::size_t bytes) {
  const std::size_t mapped = bytes + kBufferRedZone;
  return roundUp(mapped, mapped < kHugePage ? kSmallStep : kHugePage);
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

void unmapBuffer(void* memory, std::size_t length) noexcept {
  markBufferUnmapped(memory, length);
  ::munmap(memory, length);
}

void* mapBuffer(std::size_t bytes, std::size_t length) {
  if (length < kHugePage) {
    void* memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    return memory;
  }
  // A huge page more than needed, then the parts before the first 2 MiB
  // boundary and after the buffer handed back: only an aligned span can be
  // backed by huge pages.
  void* reserved = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) throw std::bad_alloc();
  const auto first = reinterpret_cast<std::uintptr_t>(reserved);
  const auto start = roundUp(first, kHugePage);
  if (start > first) ::munmap(reserved, start - first);
  ::munmap(reinterpret_cast<void*>(start + length), first + kHugePage - start);
#ifdef MADV_HUGEPAGE
  // The last huge page only when the buffer fills most of it (a touched huge
  // page is backed whole). Refused where huge pages are off: the buffer
  // then fills page by page.
  const std::size_t huge = length - bytes <= bytes / 8 ? length : length - kHugePage;
  if (huge > 0) (void)::madvise(reinterpret_cast<void*>(start), huge, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(start);
}

// Buffers given back, kept for the next save: a large save fills hundreds
// of megabytes, and fresh memory costs a fault and the zeroing of every
// page (in a virtual machine whose host takes freed memory back, several
// times the gather itself). Kept buffers are handed to the system lazily
// (MADV_FREE): it takes their pages when it needs memory, otherwise the next
// save writes into them without a fault. The oldest go when the kept bytes
// would pass the limit. Saves run on several threads; never destroyed, as a
// save may still run on a thread left at exit.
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
      unmapBuffer(memory, length);
      return;
    }
    markBufferIdle(memory, length);
#ifdef MADV_FREE
    (void)::madvise(memory, length, MADV_FREE);
#endif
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
      unmapBuffer(memory, length);
      return;
    }
    for (const auto& [bytes, buffer] : dropped) unmapBuffer(buffer, bytes);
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
  if (memory == nullptr) memory = mapBuffer(bytes, length);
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
