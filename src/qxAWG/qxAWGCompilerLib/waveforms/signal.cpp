#include "qxAWG/qxAWGCompilerLib/waveforms/signal.hpp"

namespace qorvex::awg {

Signal::Signal(std::uint64_t length_) : markerBits(1, 0), channels(1), length(length_) { samples.reserve(length_); }

Signal::Signal(std::uint64_t length_, std::vector<std::uint8_t> markerBits_)
    : markerBits(std::move(markerBits_)), channels(static_cast<std::uint16_t>(markerBits.size())), length(length_) {
  samples.reserve(channels * length_);
  markers.reserve(channels * length_);
}

Signal::Signal(std::vector<double> samples_, std::uint16_t channelCount)
    : samples(std::move(samples_)),
      markers(samples.size(), 0),
      markerBits(channelCount, 0),
      channels(channelCount),
      length(channelCount ? samples.size() / channelCount : 0) {}

Signal::Signal(std::vector<double> samples_, std::vector<std::uint8_t> markers_, std::vector<std::uint8_t> markerBits_)
    : samples(std::move(samples_)),
      markers(std::move(markers_)),
      markerBits(std::move(markerBits_)),
      channels(static_cast<std::uint16_t>(markerBits.size())),
      length(markerBits.empty() ? 0 : samples.size() / markerBits.size()) {}

void Signal::allocate() {
  if (!isPlaceholder) return;
  const std::uint64_t size = std::uint64_t{channels} * length;
  if (samples.size() < size) samples.resize(size, 0.0);
  if (markers.size() < size) markers.resize(size, 0);
}

}  // namespace qorvex::awg
