#pragma once
// One scope shot: header, per-channel settings and the samples of up to four
// channels, built from the three scope event forms of the value area.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qorvex {

inline constexpr float scopeInt16Scale() noexcept { return 1.0f / 32768.0f; }
inline constexpr float scopeInt32Scale() noexcept { return 1.0f / 2147483648.0f; }
inline constexpr float scopeFloatScale() noexcept { return 1.0f; }

struct CoreScopeWave {
  std::uint64_t timestamp = 0;
  std::uint64_t firstsampletimestamp = 0;
  std::uint64_t triggertimestamp = 0;
  double dt = 0.0;
  std::uint32_t enabledchannels = 0;
  std::array<std::uint8_t, 4> channelenable{};
  std::array<std::uint8_t, 4> channelinput{};
  std::uint8_t triggerenable = 0;
  std::uint8_t triggerinput = 0;
  std::array<std::uint8_t, 4> channelbwlimit{};
  std::array<std::uint8_t, 4> channelmath{};
  std::array<float, 4> channelscaling{};
  std::array<double, 4> channeloffset{};
  std::uint32_t sequencenumber = 0;
  std::uint32_t segmentnumber = 0;
  std::uint32_t totalsegments = 0;
  std::uint32_t blocknumber = 0;
  std::uint64_t totalsamples = 0;
  std::uint8_t datatransfermode = 0;
  std::uint8_t blockmarker = 0;
  std::uint8_t flags = 0;
  std::uint8_t sampleformat = 0;
  std::uint32_t samplecount = 0;
  double centerfrequency = 0.0;
  std::vector<std::int16_t> dataInt16;
  std::vector<std::int32_t> dataInt32;
  std::vector<float> dataFloat;
  // Set instead of the vectors when the record only refers to an event's
  // samples; the event must outlive the record. viewSize counts the samples.
  const std::int16_t* viewInt16 = nullptr;
  const std::int32_t* viewInt32 = nullptr;
  const float* viewFloat = nullptr;
  std::size_t viewSize = 0;
  double clockbase = 0.0;

  static constexpr std::size_t kMaxEventSize = 0x400000;
  static constexpr std::size_t kHeaderSizeV1 = 24;
  static constexpr std::size_t kHeaderSize = 88;
  static constexpr std::size_t kHeaderSizeEx = 376;

  static CoreScopeWave defaultConstruct();
  static CoreScopeWave constructWithClockbase(double clockbase);
  // From the value area of a scope event (value types 4, 35, 36) of `size`
  // received bytes; no sample beyond `size` is read. With `copy` false only a
  // view into the area is stored.
  static CoreScopeWave constructFromEventV1(const std::uint8_t* area, std::size_t size, bool copy);
  static CoreScopeWave constructFromEvent(const std::uint8_t* area, std::size_t size, double clockbase,
                                          bool copy);
  static CoreScopeWave constructFromEventEx(const std::uint8_t* area, std::size_t size, double clockbase,
                                            bool copy);
  static CoreScopeWave copyConstruct(const CoreScopeWave& other);
  static CoreScopeWave copyHeaderOnly(const CoreScopeWave& other);
  void assignHeaderOnly(const CoreScopeWave& other);

  std::uint8_t sampleFormat() const noexcept { return sampleformat & 0x3; }
  bool formatBit2() const noexcept { return (sampleformat & 0x4) != 0; }
  bool lacksFormatBit2() const noexcept { return !formatBit2(); }
  bool flagsBit3() const noexcept { return (flags & 0x8) != 0; }
  // Samples per channel held.
  std::uint64_t sampleCount() const noexcept { return flagsBit3() ? totalsamples : samplecount; }
  std::uint32_t enabledChannelCount(std::size_t n) const noexcept;
  // The block of `channel` in the non-interleaved float layout; null with
  // length 0 when it lies beyond the stored samples.
  struct FloatBlock {
    const float* data;
    std::size_t length;
  };
  FloatBlock floatChannelData(std::size_t channel) const noexcept;
  std::int64_t ticksPerSample() const noexcept;
  std::uint64_t samplesPerSegment() const noexcept;
  std::size_t byteSize() const noexcept;
};

}  // namespace qorvex
