#pragma once
// The instrument's 16-bit sample words (sample and marker bits in one word)
// in both directions, and the encoded bytes of one waveform for the image.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_config.hpp"
#include "qxAWG/qxAWGCompilerLib/core/cancel_poll.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/signal.hpp"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qorvex::awg {

// Sample format 1 selects the Mosket encoding; every other value Vornik.
inline constexpr SampleFormat sampleFormatMosket = 1;

// Samples are clamped to [-1, 1] and rounded half away from zero; NaN
// encodes as 0.
std::int16_t encodeSample16(double sample);
std::uint16_t encodeSample15Marker1(double sample, std::uint8_t marker);
std::uint16_t encodeSample14Marker2(double sample, std::uint8_t marker);
// Vornik words: the two marker bits cleared, the rest a signed sample.
double decodeSampleMasked(std::uint16_t word);
// 18-bit words: a full 16-bit sample above the two marker bits.
double decodeSampleShifted(std::uint32_t word);
inline std::uint8_t sampleMarkerBits(std::uint32_t word) { return static_cast<std::uint8_t>(word & 3u); }

// Bit length of the OR of the channels' marker masks (taken to two bits):
// 0 no marker, 1 only marker 0, 2 marker 1 used.
unsigned markerBitCount(const std::vector<std::uint8_t>& markerBits);

class RawWave {
public:
  virtual ~RawWave() = default;
  virtual std::uint64_t size() const = 0;
  virtual const std::uint8_t* data() const = 0;
  // The bytes for the caller to keep; the raw wave is spent afterwards.
  virtual std::vector<std::uint8_t> takeBytes() { return {data(), data() + size()}; }
};

// Little-endian 16-bit words, one per sample value.
class RawWaveWords : public RawWave {
public:
  // Room for wordCount words; the words in use grow with extendTo.
  explicit RawWaveWords(std::size_t wordCount);
  // The first `wordCount` words in use, each zero until put.
  void extendTo(std::size_t wordCount) { bytes_.resize(wordCount * 2); }
  std::uint64_t size() const override { return bytes_.size(); }
  const std::uint8_t* data() const override { return bytes_.data(); }
  std::vector<std::uint8_t> takeBytes() override { return std::move(bytes_); }
  void putWord(std::size_t index, std::uint16_t word) {
    bytes_[2 * index] = static_cast<std::uint8_t>(word);
    bytes_[2 * index + 1] = static_cast<std::uint8_t>(word >> 8);
  }

private:
  std::vector<std::uint8_t> bytes_;
};

// 14-bit samples with both marker bits.
class RawWaveVornik : public RawWaveWords {
public:
  // Charges `poll` (when given) a unit per sample.
  explicit RawWaveVornik(const Signal& signal, CancelPoll* poll = nullptr);
};

// 16, 15 or 14 sample bits, as many as the markers in use leave.
class RawWaveMosket16 : public RawWaveWords {
public:
  explicit RawWaveMosket16(const Signal& signal, CancelPoll* poll = nullptr);
};

// Zero bytes of a placeholder, made only when first asked for.
class RawWavePlaceHolder : public RawWave {
public:
  explicit RawWavePlaceHolder(std::uint64_t byteCount) : byteCount_(byteCount) {}
  std::uint64_t size() const override { return byteCount_; }
  const std::uint8_t* data() const override;

private:
  std::uint64_t byteCount_;
  mutable std::vector<std::uint8_t> bytes_;
};

// Throws CompileCancelledException when `poll` is asked to stop.
std::unique_ptr<RawWave> makeRawWave(const Signal& signal, SampleFormat sampleFormat, CancelPoll* poll = nullptr);

}  // namespace qorvex::awg
