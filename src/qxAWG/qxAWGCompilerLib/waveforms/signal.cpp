#include "qxAWG/qxAWGCompilerLib/waveforms/signal.hpp"

namespace qorvex::awg {

Signal::Signal(std::uint64_t length_) : markerBits(1, 0), channels(1), length(length_) {
  samples.reserve(length_);
  markers.reserve(length_);
}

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

void Signal::appendSamples(const std::vector<double>& values, const std::vector<std::uint8_t>& valueMarkers) {
  appendSamples(values.data(), valueMarkers.data(), values.size());
}

void Signal::appendSamples(const double* values, const std::uint8_t* valueMarkers, std::size_t count) {
  if (count == 0) return;
  const std::size_t first = samples.size();
  samples.insert(samples.end(), values, values + count);
  markers.insert(markers.end(), valueMarkers, valueMarkers + count);
  if (markerBits.size() == 1) {
    for (std::size_t k = 0; k < count; ++k) markerBits[0] |= valueMarkers[k];
  } else if (!markerBits.empty()) {
    for (std::size_t k = 0; k < count; ++k) markerBits[(first + k) % markerBits.size()] |= valueMarkers[k];
  }
  if (channels == 1) length = samples.size();
  else if (channels > 0) length = samples.size() / channels;
}

Signal Signal::emptyLike() const {
  Signal out;
  out.markerBits = markerBits;
  out.channels = channels;
  out.isPlaceholder = isPlaceholder;
  out.length = length;
  out.samples.reserve(samples.size());
  out.markers.reserve(markers.size());
  return out;
}

void Signal::allocate() {
  if (!isPlaceholder) return;
  const std::uint64_t size = std::uint64_t{channels} * length;
  if (samples.size() < size) samples.resize(size, 0.0);
  if (markers.size() < size) markers.resize(size, 0);
}

}  // namespace qorvex::awg
