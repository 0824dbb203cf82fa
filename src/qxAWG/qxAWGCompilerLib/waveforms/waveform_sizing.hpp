#pragma once
// Stored lengths and byte sizes of waveforms, in 64 bits so that no channel
// count or length can wrap them, and the guard every producer runs before it
// reserves memory for a result.
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <cstdint>
#include <string>

namespace qorvex::awg {

class Waveform;

// 0 for length 0, else the length rounded up to the granularity, at least minimum.
std::uint64_t storedLength(std::uint64_t length, std::uint64_t minimum, const DeviceConstants& constants);
// Bytes of channels x stored length samples.
std::uint64_t lengthToBytes(std::uint64_t channels, std::uint64_t length, std::uint64_t minimum,
                            const DeviceConstants& constants);
// With the waveform's own minimum length.
std::uint64_t sizeInBytes(const Waveform& waveform);

// Largest waveform in bytes: the largest image an instrument takes.
inline constexpr std::uint64_t defaultMaxWaveformBytes = std::uint64_t{1} << 31;
std::uint64_t maxWaveformBytes();
// Test seam: a lower limit so tests need not reach gigabytes; 0 restores the default.
void setMaxWaveformBytes(std::uint64_t limit);

// Throws WaveformGeneratorException naming the function and the length when
// channels x length samples would exceed the limit.
void checkWaveformSize(const std::string& function, std::uint64_t channels, std::uint64_t length);

}  // namespace qorvex::awg
