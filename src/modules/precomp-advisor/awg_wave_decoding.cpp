#include "modules/precomp-advisor/awg_wave_decoding.hpp"

namespace qorvex::precomp {

bool markerBitsMeanMarkers(const std::string& markerBits) { return markerBits != "0;0" && markerBits != "0"; }

std::uint64_t awgWaveStride(const AwgWaveLayout& layout) {
  return static_cast<std::uint64_t>(layout.channels) + (layout.markers ? 1 : 0);
}

std::vector<double> decodeAwgChannel(const std::uint8_t* bytes, std::size_t size, std::uint64_t channel,
                                     std::uint64_t stride) {
  std::vector<double> wave;
  if (stride == 0 || channel >= stride) return wave;
  const std::uint64_t words = size / 2;
  const std::uint64_t samples = words / stride;
  wave.resize(samples);
  for (std::uint64_t i = 0; i < samples; ++i) {
    const std::uint64_t at = 2 * (channel + i * stride);
    const auto word = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
    wave[i] = word / 32767.0;
  }
  return wave;
}

}  // namespace qorvex::precomp
