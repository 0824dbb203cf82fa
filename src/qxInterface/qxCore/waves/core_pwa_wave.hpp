#pragma once
// The PWA wave record: a header and its bins.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qorvex {

struct CorePwaBin {
  double binphase = 0.0;
  double x = 0.0;
  double y = 0.0;
  std::uint32_t countbin = 0;
  double reserved0 = 0.0;  // NaN when read from an event; not exported
  double reserved1 = 0.0;
};

struct CorePwaWave {
  std::uint64_t timestamp = 0;
  std::uint64_t samplecount = 0;
  double frequency = 0.0;
  std::uint32_t inputselect = 0;
  std::uint32_t oscselect = 0;
  std::uint32_t harmonic = 1;
  std::uint8_t type = 0;
  std::uint8_t mode = 0;
  std::uint8_t overflow = 0;
  std::uint8_t commensurable = 0;
  std::vector<CorePwaBin> bins;

  static constexpr std::size_t kEventHeaderSize = 48;
  static constexpr std::size_t kEventBinSize = 32;

  // Reads the PWA wave at the start of an event's value area of `size` bytes.
  // The bin count is bounded by the bins that fit in `size`.
  static CorePwaWave fromEvent(const std::uint8_t* area, std::size_t size);
  static CorePwaWave copyConstruct(const CorePwaWave& other) { return other; }
};

// Header field by signal index 0..9; other indexes throw QXAPIException
// "Illegal signal index.".
double selectSignal(const CorePwaWave& wave, std::uint64_t index);

}  // namespace qorvex
