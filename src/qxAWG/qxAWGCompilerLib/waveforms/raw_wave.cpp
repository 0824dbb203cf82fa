#include "qxAWG/qxAWGCompilerLib/waveforms/raw_wave.hpp"

#include <algorithm>
#include <cmath>

namespace qorvex::awg {

namespace {

// lround of NaN is unspecified: NaN is encoded as 0 on purpose.
long scaled(double sample, double fullScale) {
  if (std::isnan(sample)) return 0;
  return std::lround(std::clamp(sample, -1.0, 1.0) * fullScale);
}

}  // namespace

std::int16_t encodeSample16(double sample) { return static_cast<std::int16_t>(scaled(sample, 32767.0)); }

std::uint16_t encodeSample15Marker1(double sample, std::uint8_t marker) {
  const auto v = static_cast<std::uint32_t>(scaled(sample, 16383.0));
  return static_cast<std::uint16_t>((v << 1) | (marker & 1u));
}

std::uint16_t encodeSample14Marker2(double sample, std::uint8_t marker) {
  const auto v = static_cast<std::uint32_t>(scaled(sample, 8191.0));
  return static_cast<std::uint16_t>((v << 2) | (marker & 3u));
}

double decodeSampleMasked(std::uint16_t word) {
  return static_cast<double>(static_cast<std::int16_t>(word & 0xFFFCu)) / 32767.0;
}

double decodeSampleShifted(std::uint32_t word) {
  return static_cast<double>(static_cast<std::int16_t>((word >> 2) & 0xFFFFu)) / 32767.0;
}

unsigned markerBitCount(const std::vector<std::uint8_t>& markerBits) {
  unsigned m = 0;
  for (auto b : markerBits) m |= b & 3u;
  return m == 0 ? 0 : (m == 1 ? 1 : 2);
}

RawWaveWords::RawWaveWords(std::size_t wordCount) { bytes_.reserve(wordCount * 2); }

namespace {

// Samples encoded between two looks at the poll: a long wave is encoded in
// seconds, its blocks in milliseconds. The words in use grow block by block,
// so that no step touches the whole wave's memory at once.
constexpr std::size_t encodeBlock = std::size_t{1} << 16;

template <typename Encode>
void encodeInBlocks(RawWaveWords& out, std::size_t count, CancelPoll* poll, Encode&& encode) {
  for (std::size_t start = 0; start < count; start += encodeBlock) {
    const std::size_t end = std::min(count, start + encodeBlock);
    out.extendTo(end);
    for (std::size_t i = start; i < end; ++i) out.putWord(i, encode(i));
    if (poll != nullptr) poll->charge(end - start);
  }
}

// Each word goes straight into the image bytes: no word array in between.
void encodeVornik(RawWaveWords& out, const Signal& s, CancelPoll* poll) {
  encodeInBlocks(out, s.samples.size(), poll, [&](std::size_t i) {
    return encodeSample14Marker2(s.samples[i], i < s.markers.size() ? s.markers[i] : 0);
  });
}

void encodeMosket(RawWaveWords& out, const Signal& s, CancelPoll* poll) {
  const unsigned n = markerBitCount(s.markerBits);
  encodeInBlocks(out, s.samples.size(), poll, [&](std::size_t i) {
    const std::uint8_t m = i < s.markers.size() ? s.markers[i] : 0;
    if (n == 0) return static_cast<std::uint16_t>(encodeSample16(s.samples[i]));
    if (n == 1) return encodeSample15Marker1(s.samples[i], m);
    return encodeSample14Marker2(s.samples[i], m);
  });
}

}  // namespace

RawWaveVornik::RawWaveVornik(const Signal& signal, CancelPoll* poll) : RawWaveWords(signal.samples.size()) {
  encodeVornik(*this, signal, poll);
}
RawWaveMosket16::RawWaveMosket16(const Signal& signal, CancelPoll* poll) : RawWaveWords(signal.samples.size()) {
  encodeMosket(*this, signal, poll);
}

const std::uint8_t* RawWavePlaceHolder::data() const {
  bytes_.resize(byteCount_, 0);
  return bytes_.data();
}

std::unique_ptr<RawWave> makeRawWave(const Signal& signal, SampleFormat sampleFormat, CancelPoll* poll) {
  if (signal.isPlaceholder)
    return std::make_unique<RawWavePlaceHolder>(std::uint64_t{signal.channels} * signal.length * 2);
  if (sampleFormat == sampleFormatMosket) return std::make_unique<RawWaveMosket16>(signal, poll);
  return std::make_unique<RawWaveVornik>(signal, poll);
}

}  // namespace qorvex::awg
