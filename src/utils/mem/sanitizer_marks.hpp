#pragma once
// Buffers this library maps and hands out again bypass AddressSanitizer's
// allocator, so without these marks it cannot see a write past the bytes a
// user asked for, nor a use of a buffer given back and kept for later. They
// mark such a buffer as the heap's would be: only the bytes in use
// addressable. No-ops outside AddressSanitizer builds.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace qorvex {

// Bytes a mapped buffer reserves past its end in AddressSanitizer builds,
// never addressable: a buffer that fills its mapping exactly still has a red
// zone after it, as a heap block has.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kBufferRedZone = 64;
#else
inline constexpr std::size_t kBufferRedZone = 0;
#endif

// Of the `length` bytes at `memory`, the first `used` become addressable and
// the rest not.
inline void markBufferInUse(void* memory, std::size_t used, std::size_t length) noexcept {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(memory, used);
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(memory) + used, length - used);
#else
  (void)memory;
  (void)used;
  (void)length;
#endif
}

// The whole buffer is kept idle: any access is a use after it was given back.
inline void markBufferIdle(void* memory, std::size_t length) noexcept { markBufferInUse(memory, 0, length); }

// Before the buffer is unmapped: whatever is mapped there next starts
// addressable.
inline void markBufferUnmapped(void* memory, std::size_t length) noexcept {
  markBufferInUse(memory, length, length);
}

}  // namespace qorvex
