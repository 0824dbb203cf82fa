#pragma once
// The samples of one waveform while the compiler works on it: channels
// interleaved by time step, one marker byte per value, and per channel the
// OR of its marker bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qorvex::awg {

class Signal {
public:
  Signal() = default;
  // One channel, room for length values.
  explicit Signal(std::uint64_t length);
  // One channel per marker-bits byte, room for channels x length values.
  Signal(std::uint64_t length, std::vector<std::uint8_t> markerBits);
  // Given samples of channelCount channels, markers 0.
  Signal(std::vector<double> samples, std::uint16_t channelCount);
  Signal(std::vector<double> samples, std::vector<std::uint8_t> markers, std::vector<std::uint8_t> markerBits);

  // Appends in time-step order, channel by channel within a step. Inline,
  // with a single-channel fast path: generators call it for every sample.
  void appendSample(double value, std::uint8_t marker) {
    samples.push_back(value);
    markers.push_back(marker);
    if (markerBits.size() == 1) markerBits[0] |= marker;
    else if (!markerBits.empty()) markerBits[(samples.size() - 1) % markerBits.size()] |= marker;
    if (channels == 1) length = samples.size();
    else if (channels > 0) length = samples.size() / channels;
  }
  // Values a long loop makes between two calls of its poll.
  static constexpr std::uint64_t pollInterval = std::uint64_t{1} << 16;
  // One channel of length values, sample(i) each, every marker `marker`,
  // written in one pass: the shape most waveform functions make, without the
  // bookkeeping appendSample does for every value. poll(values) runs before
  // every pollInterval values (the compile's cancel check; it may throw).
  // The lists grow piece by piece: zero-filling a long wave's memory at once
  // would keep a stop waiting for seconds before the first poll.
  template <typename Sample, typename Poll>
  static Signal generate(std::uint64_t length, Sample sample, Poll&& poll, std::uint8_t marker = 0) {
    Signal s(length);
    s.markers.reserve(length);
    s.markerBits[0] = marker;
    for (std::uint64_t start = 0; start < length; start += pollInterval) {
      const std::uint64_t end = length - start > pollInterval ? start + pollInterval : length;
      poll(end - start);
      s.samples.resize(end);
      s.markers.resize(end, marker);
      double* out = s.samples.data();
      for (std::uint64_t i = start; i < end; ++i) out[i] = sample(i);
    }
    return s;
  }
  // appendSample for every value of values and its marker, as one copy.
  void appendSamples(const std::vector<double>& values, const std::vector<std::uint8_t>& valueMarkers);
  void appendSamples(const double* values, const std::uint8_t* valueMarkers, std::size_t count);
  // The same channels, marker bits and length, with empty lists that have
  // room for as many values and markers as this one holds: what a
  // transformation fills piece by piece, between looks at a stop.
  Signal emptyLike() const;
  // A placeholder gets its zeros; other signals stay as they are.
  void allocate();
  // The same, the zeros added piece by piece with poll() before each (the
  // compile's cancel check; it may throw): a long placeholder's zeros all at
  // once would keep a stop waiting for seconds.
  template <typename Poll>
  void allocate(Poll&& poll) {
    if (!isPlaceholder) return;
    const std::uint64_t size = std::uint64_t{channels} * length;
    if (samples.size() < size) samples.reserve(size);
    if (markers.size() < size) markers.reserve(size);
    while (samples.size() < size || markers.size() < size) {
      poll();
      if (samples.size() < size) samples.resize(std::min<std::uint64_t>(size, samples.size() + pollInterval), 0.0);
      if (markers.size() < size) markers.resize(std::min<std::uint64_t>(size, markers.size() + pollInterval), 0);
    }
  }

  std::vector<double> samples;
  std::vector<std::uint8_t> markers;
  std::vector<std::uint8_t> markerBits;
  std::uint16_t channels = 0;
  bool isPlaceholder = false;
  std::uint64_t length = 0;
};

}  // namespace qorvex::awg
