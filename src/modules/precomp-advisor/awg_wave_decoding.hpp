#pragma once
// Waveform generator memory as the data server publishes it: a JSON list of
// wave descriptors, and per wave its samples as interleaved little-endian
// signed 16-bit words (the channel words, then a marker word when the wave
// carries markers).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qorvex::precomp {

struct AwgWaveLayout {
  std::uint32_t channels = 0;
  std::uint32_t length = 0;
  bool markers = false;
};

// "0;0" and "0" mean no marker word; any other text, the empty one too, one per sample.
bool markerBitsMeanMarkers(const std::string& markerBits);

// Words per sample, 64 bits wide so that 2^32 - 1 channels with markers do not wrap.
std::uint64_t awgWaveStride(const AwgWaveLayout& layout);

// The channel of every whole sample in `bytes`, each word w as w / 32767.
// Empty when the stride is 0 or longer than the data.
std::vector<double> decodeAwgChannel(const std::uint8_t* bytes, std::size_t size, std::uint64_t channel,
                                     std::uint64_t stride);

}  // namespace qorvex::precomp
