#pragma once
// Stored lengths and byte sizes of waveforms, in 64 bits so that no channel
// count or length can wrap them, and the guards every producer runs before it
// reserves memory for a result: one waveform must fit an instrument, and all
// waveforms of a compile must fit the memory the compiler gives them.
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

// Host bytes the compiler holds for one sample value: the double and its marker byte.
inline constexpr std::uint64_t heldBytesPerValue = sizeof(double) + 1;
// Host bytes for the samples of all waveforms of one compile. Every
// intermediate result stays in the wavetable, so this, not the instrument,
// bounds what a program can build: a quarter of the machine's memory, and no
// more than half of the address space the process may use (RLIMIT_AS), so that
// a refusal comes before the allocator fails. At least 512 MiB without an
// address-space limit.
inline constexpr std::uint64_t minimumHeldSampleBytes = std::uint64_t{1} << 29;
std::uint64_t defaultMaxHeldSampleBytes();
std::uint64_t maxHeldSampleBytes();
// Test seam like setMaxWaveformBytes.
void setMaxHeldSampleBytes(std::uint64_t limit);
// Host bytes a signal of channels x length values takes.
std::uint64_t heldBytes(std::uint64_t channels, std::uint64_t length);

// Throws WaveformGeneratorException naming the function and the length when
// channels x length samples would exceed the largest waveform, or when they
// and the heldBytes the compile holds already would exceed its sample memory.
void checkWaveformSize(const std::string& function, std::uint64_t channels, std::uint64_t length,
                       std::uint64_t heldBefore);

}  // namespace qorvex::awg
