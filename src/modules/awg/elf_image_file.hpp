#pragma once
// An ELF image file read whole into memory in one pass, its CRC computed
// piece by piece while each piece is still in cache. The upload needs the
// bytes, their version record and their checksum, and an image may be
// hundreds of megabytes: reading it twice or checking it in a second sweep
// would cost as much as sending it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qorvex {

class ElfImageFile {
public:
  // Throws awg::ElfException (as the ELF reader does) when the file cannot
  // be opened or is larger than sizeLimit, and QXException "Failed to read
  // ELF file." when fewer bytes come than the file's length.
  ElfImageFile(const std::string& path, std::uint64_t sizeLimit);

  std::span<const std::uint8_t> bytes() const { return {bytes_.get(), static_cast<std::size_t>(size_)}; }
  std::uint64_t size() const { return size_; }
  std::uint16_t crc() const { return crc_; }
  // Frees the bytes early; size and CRC stay.
  void release() { bytes_.reset(); }

private:
  struct Free {
    std::size_t capacity;
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t[], Free> bytes_;
  std::uint64_t size_ = 0;
  std::uint16_t crc_ = 0;
};

}  // namespace qorvex
