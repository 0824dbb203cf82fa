#pragma once
// Memory for whole ELF images, which may be hundreds of megabytes: one
// mapped buffer (utils/mem/mapped_pages.hpp) kept from one upload to the
// next, its pages freed lazily between uses. A buffer above keepLimit is
// unmapped after use instead. Not thread-safe: one per module thread.
#include <cstddef>
#include <cstdint>

namespace qorvex {

class ImageBuffer {
public:
  static constexpr std::size_t keepLimit = std::size_t{256} << 20;

  ImageBuffer() = default;
  ~ImageBuffer();
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;

  // At least `size` writable bytes of undefined content, valid until
  // release(); throws std::bad_alloc.
  std::uint8_t* acquire(std::size_t size);
  // The bytes are no longer needed.
  void release();

private:
  void unmap();

  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace qorvex
