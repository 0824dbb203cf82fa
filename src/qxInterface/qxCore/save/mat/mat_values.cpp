#include "qxInterface/qxCore/save/mat/mat_values.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace qorvex {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

std::uintptr_t roundUp(std::uintptr_t n, std::uintptr_t step) { return (n + step - 1) / step * step; }

std::size_t mappedLength(std::size_t bytes) {
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return roundUp(bytes, page);
}

}  // namespace

void* allocateMatValueBytes(std::size_t bytes) {
  if (bytes < kMatMappedValueBytes) return ::operator new(bytes);
  // A huge page more than needed, then the parts before the first 2 MiB
  // boundary and after the buffer's end handed back: only an aligned span
  // can be backed by huge pages.
  const std::size_t length = mappedLength(bytes);
  void* reserved = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) throw std::bad_alloc();
  const auto first = reinterpret_cast<std::uintptr_t>(reserved);
  const auto start = roundUp(first, kHugePage);
  const auto end = first + length + kHugePage;
  if (start > first) ::munmap(reserved, start - first);
  if (end > start + length) ::munmap(reinterpret_cast<void*>(start + length), end - (start + length));
#ifdef MADV_HUGEPAGE
  // Refused where huge pages are off: the buffer then fills page by page.
  (void)::madvise(reinterpret_cast<void*>(start), length / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(start);
}

void deallocateMatValueBytes(void* memory, std::size_t bytes) noexcept {
  if (memory == nullptr) return;
  if (bytes < kMatMappedValueBytes) {
    ::operator delete(memory);
    return;
  }
  ::munmap(memory, mappedLength(bytes));
}

}  // namespace qorvex
