#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_sizing.hpp"

#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_exceptions.hpp"

#include <algorithm>
#include <atomic>

namespace qorvex::awg {

namespace {
std::atomic<std::uint64_t> sizeLimit{defaultMaxWaveformBytes};
constexpr std::uint64_t bytesPerValue = 2;
}  // namespace

std::uint64_t storedLength(std::uint64_t length, std::uint64_t minimum, const DeviceConstants& constants) {
  if (length == 0) return 0;
  const std::uint64_t g = std::max<std::uint64_t>(constants.granularity, 1);
  return std::max(minimum, (length + g - 1) / g * g);
}

std::uint64_t lengthToBytes(std::uint64_t channels, std::uint64_t length, std::uint64_t minimum,
                            const DeviceConstants& constants) {
  const std::uint64_t bits = storedLength(length, minimum, constants) * constants.bitsPerSample * channels;
  return (bits + 7) / 8;
}

std::uint64_t sizeInBytes(const Waveform& waveform) {
  return lengthToBytes(waveform.signal.channels, waveform.signal.length, waveform.minLength, waveform.constants);
}

std::uint64_t maxWaveformBytes() { return sizeLimit.load(); }

void setMaxWaveformBytes(std::uint64_t limit) { sizeLimit.store(limit == 0 ? defaultMaxWaveformBytes : limit); }

void checkWaveformSize(const std::string& function, std::uint64_t channels, std::uint64_t length) {
  const std::uint64_t limit = maxWaveformBytes();
  const std::uint64_t perStep = std::max<std::uint64_t>(channels, 1) * bytesPerValue;
  if (length > limit / perStep)
    throw WaveformGeneratorException("waveform of " + std::to_string(length) + " samples x " +
                                     std::to_string(std::max<std::uint64_t>(channels, 1)) + " channels in '" +
                                     function + "' exceeds the largest waveform memory of " +
                                     std::to_string(limit) + " bytes");
}

}  // namespace qorvex::awg
