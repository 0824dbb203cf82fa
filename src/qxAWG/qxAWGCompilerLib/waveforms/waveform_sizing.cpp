#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_sizing.hpp"

#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_exceptions.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>

namespace qorvex::awg {

namespace {
std::atomic<std::uint64_t> sizeLimit{defaultMaxWaveformBytes};
std::atomic<std::uint64_t> heldLimit{0};  // 0: the machine's default
constexpr std::uint64_t bytesPerValue = 2;

std::string describe(std::uint64_t length, std::uint64_t channels, const std::string& function) {
  return "waveform of " + std::to_string(length) + " samples x " + std::to_string(channels) + " channels in '" +
         function + "'";
}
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

std::uint64_t defaultMaxHeldSampleBytes() {
  static const std::uint64_t budget = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    std::uint64_t bytes = pages > 0 && pageSize > 0
                              ? std::max(static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4,
                                         minimumHeldSampleBytes)
                              : minimumHeldSampleBytes;
    rlimit addressSpace{};
    if (getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY)
      bytes = std::min<std::uint64_t>(bytes, addressSpace.rlim_cur / 2);
    return bytes;
  }();
  return budget;
}

std::uint64_t maxHeldSampleBytes() {
  const std::uint64_t limit = heldLimit.load();
  return limit == 0 ? defaultMaxHeldSampleBytes() : limit;
}

void setMaxHeldSampleBytes(std::uint64_t limit) { heldLimit.store(limit); }

std::uint64_t heldBytes(std::uint64_t channels, std::uint64_t length) {
  const std::uint64_t values = std::max<std::uint64_t>(channels, 1) * length;
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  return values > most / heldBytesPerValue ? most : values * heldBytesPerValue;
}

void checkWaveformSize(const std::string& function, std::uint64_t channels, std::uint64_t length,
                       std::uint64_t heldBefore) {
  const std::uint64_t c = std::max<std::uint64_t>(channels, 1);
  const std::uint64_t limit = maxWaveformBytes();
  if (length > limit / (c * bytesPerValue))
    throw WaveformGeneratorException(formatNamedMessage("limit.waveform", describe(length, c, function), limit));
  const std::uint64_t held = maxHeldSampleBytes();
  const std::uint64_t needed = heldBytes(c, length);
  if (heldBefore > held || needed > held - heldBefore)
    throw WaveformGeneratorException(
        formatNamedMessage("limit.samples", describe(length, c, function), needed, heldBefore, held));
}

}  // namespace qorvex::awg
