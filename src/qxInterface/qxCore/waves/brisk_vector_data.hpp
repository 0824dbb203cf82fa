#pragma once
// Vectors of the Brisk instruments: a vector record with a typed extra header
// in front of its elements.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "device/types/device_type_code.hpp"
#include "nodes/common/value_preprocessor.hpp"
#include "qxInterface/qxCore/waves/core_vector_data.hpp"

namespace qorvex {

// Throws QXVersionException naming the version the device sent.
[[noreturn]] void throwExtraHeaderVersionNotSupported(const ExtraHeaderVersion& version);

struct BriskDemodulatorHeader {
  std::uint64_t timestamp = 0;
  std::uint64_t dt = 0;  // sample spacing; in device ticks after convertDtToTicks
  bool abortconfig = false;
  std::uint8_t triggersource = 0;
  std::uint32_t triggerlength = 0;
  std::uint32_t triggerindex = 0;
  std::uint32_t triggertag = 0;
  std::uint32_t awgtag = 0;
  double scaling = 0.0;
  double centerfreq = 0.0;
  std::uint16_t oscillatorsource = 0;
  std::uint16_t signalsource = 0;
};

struct BriskScopeHeader {
  std::uint64_t sampletimestamp = 0;
  std::uint32_t dt = 0;
  std::uint32_t format = 0;  // bit 16: elements are (real, imaginary) pairs
  double scaling = 1.0;
  double centerfreq = 0.0;
  std::uint64_t triggertimestamp = 0;
  std::uint32_t inputselect = 0;
  std::uint32_t averagecount = 0;
  std::uint32_t segments = 1;
  std::uint32_t totalsegments = 1;
  std::uint32_t firstsegmentindex = 0;
  std::uint32_t missedtriggers = 0;
};

struct BriskResultLoggerHeader {
  std::uint64_t word0 = 0;
  std::uint32_t word1 = 0;
  std::uint32_t word2 = 0;
  double scaling = 1.0;
  double centerfreq = 0.0;
};

// One (x, y) sample of a demodulator vector.
struct BriskSamplePair {
  std::int64_t x;
  std::int64_t y;
};

class BriskDemodulatorVectorData : public CoreVectorData {
public:
  BriskDemodulatorVectorData() = default;
  static BriskDemodulatorVectorData copyConstruct(const BriskDemodulatorVectorData& other) { return other; }

  void decodeExtraHeader() override;
  const BriskDemodulatorHeader& decodedHeader() const noexcept { return header_; }
  BriskDemodulatorHeader& decodedHeader() noexcept { return header_; }
  bool decoded() const noexcept { return decoded_ != 0; }
  bool dtInTicks() const noexcept { return dtInTicks_ != 0; }

  // dt *= round(1 / (maxDemodRate * timebase)); throws QXAPIException when the
  // rate or the time base give no finite positive tick count.
  void convertDtToTicks(double timebase, double maxDemodRate);
  // The (x, y) pairs of the data; a trailing partial pair is not part of it.
  std::span<const BriskSamplePair> samplePairs() const noexcept;

private:
  BriskDemodulatorHeader header_;
  std::uint8_t decoded_ = 0;
  std::uint8_t dtInTicks_ = 0;
};

class BriskScopeVectorData : public CoreVectorData {
public:
  BriskScopeVectorData() = default;

  void decodeExtraHeader() override;
  const BriskScopeHeader& decodedHeader() const noexcept { return header_; }
  BriskScopeHeader& decodedHeader() noexcept { return header_; }
  bool decoded() const noexcept { return decoded_ != 0; }

  // Replaces the raw elements by scaled doubles or complex doubles.
  void convertSamples(DeviceTypeCode deviceType);

private:
  BriskScopeHeader header_;
  std::uint8_t decoded_ = 0;
};

class BriskResultLoggerVectorData : public CoreVectorData {
public:
  BriskResultLoggerVectorData() = default;

  void decodeExtraHeader() override;
  const BriskResultLoggerHeader& decodedHeader() const noexcept { return header_; }
  bool decoded() const noexcept { return decoded_ != 0; }

private:
  BriskResultLoggerHeader header_;
  std::uint8_t decoded_ = 0;
};

class BriskWaveformVectorData : public CoreVectorData {
public:
  BriskWaveformVectorData() = default;

  // Pairs of integers become complex doubles scaled by 1 / 131071.
  void convertSamples();
};

// Checks and packs complex waveforms before they are written to a Brisk
// instrument: complex doubles within the unit circle become pairs of 32-bit
// words scaled by 131071.
class BriskWaveformPreprocessor final : public ValuePreprocessor {
public:
  BriskWaveformPreprocessor() : ValuePreprocessor("BriskWaveformPreprocessor") {}
  PreprocessedVector preprocess(const void* data, std::uint32_t elementType, std::uint64_t count) const override {
    return validate(data, elementType, count);
  }
  PreprocessedVector validate(const void* data, std::uint32_t elementType, std::uint64_t count) const;
};

// The shared instance.
const BriskWaveformPreprocessor& briskWaveformPreprocessor();

}  // namespace qorvex
