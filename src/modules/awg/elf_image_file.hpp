#pragma once
// An ELF image file read whole into memory in one pass, its CRC computed
// piece by piece while each piece is still in cache. The upload needs the
// bytes, their version record and their checksum, and an image may be
// hundreds of megabytes: reading it twice or checking it in a second sweep
// would cost as much as sending it.
#include "modules/awg/image_buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qorvex {

class ElfImageFile {
public:
  // Reads into `buffer`, which stays in use until release() or destruction.
  // Throws awg::ElfException (as the ELF reader does) when the file cannot
  // be opened or is larger than sizeLimit, and QXException "Failed to read
  // ELF file." when fewer bytes come than the file's length.
  ElfImageFile(const std::string& path, std::uint64_t sizeLimit, ImageBuffer& buffer);
  ~ElfImageFile() { release(); }
  ElfImageFile(const ElfImageFile&) = delete;
  ElfImageFile& operator=(const ElfImageFile&) = delete;

  // Empty after release().
  std::span<const std::uint8_t> bytes() const {
    return {data_, data_ != nullptr ? static_cast<std::size_t>(size_) : 0};
  }
  std::uint64_t size() const { return size_; }
  std::uint16_t crc() const { return crc_; }
  // Hands the buffer back early; size and CRC stay.
  void release();

private:
  ImageBuffer* buffer_ = nullptr;
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint16_t crc_ = 0xFFFF;
};

}  // namespace qorvex
