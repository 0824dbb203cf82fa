#include "utils/mem/mapped_pages.hpp"

#include "utils/mem/sanitizer_marks.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace qorvex {

namespace {

std::size_t roundUp(std::size_t n, std::size_t step) { return (n + step - 1) / step * step; }

void* mapAnonymous(std::size_t length) {
  void* memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  return memory;
}

}  // namespace

void* mapPages(std::size_t length, std::size_t used) {
  if (length < kHugePageBytes) return mapAnonymous(length);
  // A huge page more than needed, then the parts before the first boundary
  // and after the buffer handed back.
  const std::size_t mapped = roundUp(length, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
  void* reserved = mapAnonymous(mapped + kHugePageBytes);
  const auto first = reinterpret_cast<std::uintptr_t>(reserved);
  const auto start = roundUp(first, kHugePageBytes);
  if (start > first) ::munmap(reserved, start - first);
  ::munmap(reinterpret_cast<void*>(start + mapped), first + kHugePageBytes - start);
#ifdef MADV_HUGEPAGE
  // Refused where huge pages are off: the buffer then fills page by page.
  const std::size_t wholeHugePages = length / kHugePageBytes * kHugePageBytes;
  const std::size_t tail = wholeHugePages == length ? kHugePageBytes : length - wholeHugePages;
  const std::size_t huge = length - used <= used / 8 ? length : length - tail;
  if (huge > 0) (void)::madvise(reinterpret_cast<void*>(start), huge, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(start);
}

void unmapPages(void* memory, std::size_t length) noexcept {
  if (memory == nullptr) return;
  markBufferUnmapped(memory, length);
  ::munmap(memory, length);
}

void freePagesLazily(void* memory, std::size_t length) noexcept {
  markBufferIdle(memory, length);
#ifdef MADV_FREE
  (void)::madvise(memory, length, MADV_FREE);
#else
  (void)::madvise(memory, length, MADV_DONTNEED);
#endif
}

}  // namespace qorvex
