#include "modules/awg/image_buffer.hpp"

#include "utils/mem/sanitizer_marks.hpp"

#include <new>

#include <sys/mman.h>

namespace qorvex {

ImageBuffer::~ImageBuffer() { unmap(); }

std::uint8_t* ImageBuffer::acquire(std::size_t size) {
  if (size == 0) return data_;
  if (size + kBufferRedZone > capacity_) {
    unmap();
    const std::size_t length = size + kBufferRedZone;
    void* memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    (void)::madvise(memory, length, MADV_HUGEPAGE);
#endif
    data_ = static_cast<std::uint8_t*>(memory);
    capacity_ = length;
  }
  if (data_ != nullptr) markBufferInUse(data_, size, capacity_);
  return data_;
}

void ImageBuffer::release() {
  if (data_ == nullptr) return;
  if (capacity_ > keepLimit) {
    unmap();
    return;
  }
  markBufferIdle(data_, capacity_);
#ifdef MADV_FREE
  (void)::madvise(data_, capacity_, MADV_FREE);
#else
  (void)::madvise(data_, capacity_, MADV_DONTNEED);
#endif
}

void ImageBuffer::unmap() {
  if (data_ != nullptr) {
    markBufferUnmapped(data_, capacity_);
    ::munmap(data_, capacity_);
  }
  data_ = nullptr;
  capacity_ = 0;
}

}  // namespace qorvex
