// Prints CRC-16/CCITT-FALSE values for tests/python/test_awg_crc.py, which
// compares them with Python's binascii.crc_hqx(data, 0xFFFF).
//
//   crc16_probe FILE [OFFSET:LENGTH ...]
//
// First line: the CRC of the whole file as the upload reads it (piece by
// piece). Then one line per range: the CRC of those bytes of the file, taken
// in place, so that an offset that is not a multiple of 16 starts unaligned.
#include "modules/awg/crc16.hpp"
#include "modules/awg/elf_image_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: crc16_probe FILE [OFFSET:LENGTH ...]\n");
    return 2;
  }
  try {
    qorvex::ImageBuffer buffer;
    const qorvex::ElfImageFile image(argv[1], std::uint64_t{1} << 32, buffer);
    std::printf("%u\n", static_cast<unsigned>(image.crc()));
    const auto bytes = image.bytes();
    for (int i = 2; i < argc; ++i) {
      const std::string range = argv[i];
      const auto colon = range.find(':');
      if (colon == std::string::npos) throw std::invalid_argument("range without ':': " + range);
      const std::size_t offset = std::stoull(range.substr(0, colon));
      const std::size_t length = std::stoull(range.substr(colon + 1));
      if (offset > bytes.size() || length > bytes.size() - offset) throw std::out_of_range("range outside the file: " + range);
      std::printf("%u\n", static_cast<unsigned>(qorvex::crc16CcittFalse(bytes.subspan(offset, length))));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
