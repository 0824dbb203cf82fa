#include "qxAWG/qxAWGCompilerLib/core/raw_wave_file.hpp"

namespace qorvex::awg {

Signal decodeRawWaveFile(std::span<const std::uint8_t> bytes) {
  const std::size_t words = bytes.size() / 2;
  std::vector<double> samples;
  std::vector<std::uint8_t> markers;
  samples.reserve(words);
  markers.reserve(words);
  std::uint8_t markerBits = 0;
  for (std::size_t i = 0; i < words; ++i) {
    const auto word = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    samples.push_back(static_cast<std::int16_t>(word & 0xfffc) / 32767.0);
    const auto marker = static_cast<std::uint8_t>(word & 3);
    markers.push_back(marker);
    markerBits |= marker;
  }
  return Signal(std::move(samples), std::move(markers), {markerBits});
}

}  // namespace qorvex::awg
