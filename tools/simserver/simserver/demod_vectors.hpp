#pragma once
// Demodulator samples as instruments of the Brisk family stream them: vectors
// of (x, y) pairs of signed 64-bit integers (value type 72) behind an extra
// header that tells when the first sample was taken, how far apart the
// samples lie, how to scale them to volts and which centre frequency,
// oscillator and signal input produced them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex::simserver {

// Volts per integer step of x and y: fine enough for nV signals, and a power
// of two, so that x * scaling is exact.
inline constexpr double kDemodVectorScaling = 0x1p-40;
// Extra header: 52 bytes of fields, padded to a whole number of elements.
inline constexpr std::size_t kDemodVectorHeaderBytes = 56;
// Extra header version 0.2: both field groups.
inline constexpr std::uint8_t kDemodVectorHeaderVersion = 2;

struct DemodVector {
  std::uint64_t timestamp = 0;  // first sample, device ticks
  // Sample spacing in sample periods of the device's maximum demodulator rate.
  std::uint32_t dt = 1;
  double scaling = kDemodVectorScaling;
  double centerFrequency = 0;  // Hz; 0 on the baseband path
  std::uint16_t oscillatorSource = 0;
  std::uint16_t signalSource = 0;
  std::vector<std::int64_t> xy;  // x0, y0, x1, y1, ...

  std::size_t samples() const { return xy.size() / 2; }
};

std::vector<std::uint8_t> encodeDemodVectorHeader(const DemodVector& vector);

// Node data bodies of one transfer of the vector.
std::vector<std::vector<std::uint8_t>> encodeDemodVectorFrames(const std::string& path, const DemodVector& vector,
                                                              std::size_t maxFrameBytes);

}  // namespace qorvex::simserver
