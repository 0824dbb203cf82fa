#include "qxAWG/qxAWGCompilerLib/core/waveform_size.hpp"

#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"

namespace qorvex::awg {

std::uint32_t waveformBytes(std::uint16_t channels, std::uint64_t length, std::uint32_t minimumLength,
                            const DeviceConstants& constants) {
  if (length == 0) return 0;
  std::uint64_t stored = length;
  if (const std::uint64_t granularity = constants.granularity; granularity > 1)
    stored = (length + granularity - 1) / granularity * granularity;
  if (stored < minimumLength) stored = minimumLength;
  const std::uint64_t bits = stored * constants.bitsPerSample * channels;
  return static_cast<std::uint32_t>((bits + 7) / 8);
}

std::uint32_t waveformSizeInBytes(const Waveform& waveform) {
  return waveformBytes(waveform.signal.channels, waveform.length(), waveform.minLength, waveform.constants);
}

}  // namespace qorvex::awg
