#pragma once
// Storage of the values of MAT arrays. A save gathers every column of its
// records into fresh memory, writes it once and drops it: hundreds of
// megabytes for a large result, where the page faults of filling it cost as
// much as gathering it and grew faster than the data. Buffers of
// kMatMappedValueBytes and more are therefore mapped on their own, aligned to
// 2 MiB and advised for huge pages (one fault per 2 MiB where the kernel
// grants them, 4 KiB pages otherwise), and unmapped when dropped, so that a
// save keeps no memory once it is done. Smaller buffers come from the heap.
#include <cstddef>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

namespace qorvex {

inline constexpr std::size_t kMatMappedValueBytes = std::size_t{2} << 20;

// `bytes` of uninitialised memory aligned for any value type; std::bad_alloc.
void* allocateMatValueBytes(std::size_t bytes);
// Gives back what allocateMatValueBytes(bytes) returned.
void deallocateMatValueBytes(void* memory, std::size_t bytes) noexcept;

template <typename T>
struct MatValueAllocator {
  using value_type = T;

  MatValueAllocator() noexcept = default;
  template <typename U>
  MatValueAllocator(const MatValueAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocateMatValueBytes(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { deallocateMatValueBytes(p, n * sizeof(T)); }

  template <typename U>
  bool operator==(const MatValueAllocator<U>&) const noexcept {
    return true;
  }
};

// The values of one part of a MAT array.
template <typename T>
using MatValues = std::vector<T, MatValueAllocator<T>>;

// A copy of a range's values as values of T.
template <typename T, typename Range>
MatValues<T> toMatValues(const Range& values) {
  return MatValues<T>(std::begin(values), std::end(values));
}

}  // namespace qorvex
