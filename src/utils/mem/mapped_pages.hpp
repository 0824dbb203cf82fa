#pragma once
// Large buffers mapped on their own and kept from one use to the next. Fresh
// pages cost a fault and the zeroing of each (in a virtual machine whose host
// takes freed memory back, far more than writing the data), so a buffer of
// hundreds of megabytes is mapped for huge pages and, between uses, handed
// back lazily: the system takes its pages only when it needs the memory,
// otherwise the next use writes into them without a fault.
#include <cstddef>

namespace qorvex {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// `length` bytes of fresh zeroed memory; from kHugePageBytes up it starts on
// a huge page boundary (only an aligned span can be backed by huge pages) and
// is advised for huge pages, the last one only when `used` of the length
// fill most of it (a touched huge page is backed whole). Throws std::bad_alloc.
void* mapPages(std::size_t length, std::size_t used);

// Gives back what mapPages(length, ...) returned (in AddressSanitizer builds
// also its marks, so whatever is mapped there next starts addressable).
void unmapPages(void* memory, std::size_t length) noexcept;

// The content is no longer needed but the mapping stays: the system may take
// the pages when it needs memory (reading them then gives zeroes). In
// AddressSanitizer builds any access until the next use is reported.
void freePagesLazily(void* memory, std::size_t length) noexcept;

}  // namespace qorvex
