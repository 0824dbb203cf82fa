#pragma once
// The ELF32 little-endian structures our writer and reader share: field
// offsets, sizes and constants, with little-endian load and store.
#include <cstdint>
#include <cstring>

namespace qorvex::awg::elf {

inline constexpr std::uint32_t headerSize = 52;
inline constexpr std::uint32_t programHeaderSize = 32;
inline constexpr std::uint32_t sectionHeaderSize = 40;

inline constexpr std::uint32_t shtNull = 0;
inline constexpr std::uint32_t shtProgbits = 1;
inline constexpr std::uint32_t shtStrtab = 3;
inline constexpr std::uint32_t shtNobits = 8;

inline constexpr std::uint32_t shfAlloc = 2;
inline constexpr std::uint32_t shfExecinstr = 4;

inline constexpr std::uint32_t ptLoad = 1;
inline constexpr std::uint32_t pfX = 1;
inline constexpr std::uint32_t pfR = 4;

inline constexpr std::uint16_t etExec = 2;
inline constexpr std::uint16_t etDyn = 3;

// Past these the 16-bit header counts would need the extended forms.
inline constexpr std::uint64_t maxSections = 0xff00;
inline constexpr std::uint64_t maxSegments = 0xffff;

inline std::uint16_t load16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void store16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void store32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace qorvex::awg::elf
