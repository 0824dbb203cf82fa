#pragma once
// Storage of the values of MAT arrays. A save gathers every column of its
// records into memory, writes it once and drops it: hundreds of megabytes for
// a large result, where faulting in fresh pages cost as much as the gather
// and grew faster than the data. Buffers of kMatMappedValueBytes and more are
// therefore mapped on their own (from 2 MiB up in whole huge pages, aligned
// and advised for huge pages) and kept for the next save when dropped (up to
// an eighth of the machine's memory, at most 1 GiB; those of huge pages
// handed to the system lazily when it needs the memory, smaller ones keep
// their pages). Smaller buffers come from the heap.
#include <cstddef>
#include <iterator>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace qorvex {

inline constexpr std::size_t kMatMappedValueBytes = std::size_t{256} << 10;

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

  // Default-initialised: the count constructor and resize leave numbers
  // undefined, to be overwritten, so that a gathered column is written once.
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <typename U>
  bool operator==(const MatValueAllocator<U>&) const noexcept {
    return true;
  }
};

// The values of one part of a MAT array. MatValues<T>(n) holds n undefined
// values.
template <typename T>
using MatValues = std::vector<T, MatValueAllocator<T>>;

// A copy of a range's values as values of T.
template <typename T, typename Range>
MatValues<T> toMatValues(const Range& values) {
  return MatValues<T>(std::begin(values), std::end(values));
}

}  // namespace qorvex
