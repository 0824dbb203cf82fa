#pragma once
// The memory footprint of a waveform: the length rounded up to the device
// granularity and raised to the minimum length, times bits per sample and
// channels, in whole bytes. Shared by element reads, the allocation and
// the prefetch planner.
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <cstdint>

namespace qorvex::awg {

class Waveform;

// 0 for length 0 (the minimum does not apply).
std::uint32_t waveformBytes(std::uint16_t channels, std::uint64_t length, std::uint32_t minimumLength,
                            const DeviceConstants& constants);
// The same for a waveform, with its own minimum length.
std::uint32_t waveformSizeInBytes(const Waveform& waveform);

}  // namespace qorvex::awg
