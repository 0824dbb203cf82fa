#include "modules/awg/image_buffer.hpp"

#include "utils/mem/mapped_pages.hpp"
#include "utils/mem/sanitizer_marks.hpp"

namespace qorvex {

ImageBuffer::~ImageBuffer() { unmap(); }

std::uint8_t* ImageBuffer::acquire(std::size_t size) {
  if (size == 0) return data_;
  if (size + kBufferRedZone > capacity_) {
    unmap();
    const std::size_t length = size + kBufferRedZone;
    data_ = static_cast<std::uint8_t*>(mapPages(length, size));
    capacity_ = length;
  }
  markBufferInUse(data_, size, capacity_);
  return data_;
}

void ImageBuffer::release() {
  if (data_ == nullptr) return;
  if (capacity_ > keepLimit) {
    unmap();
    return;
  }
  freePagesLazily(data_, capacity_);
}

void ImageBuffer::unmap() {
  unmapPages(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
}

}  // namespace qorvex
