#include "qxInterface/qxCore/waves/core_pwa_wave.hpp"

#include <algorithm>
#include <limits>

#include "io/protocol/device/qxcom/little_endian.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

CorePwaWave CorePwaWave::fromEvent(const std::uint8_t* area, std::size_t size) {
  CorePwaWave wave;
  if (area == nullptr || size < kEventHeaderSize) return wave;
  wave.timestamp = readLittleEndian<std::uint64_t>(area + 0);
  wave.samplecount = readLittleEndian<std::uint64_t>(area + 8);
  wave.inputselect = readLittleEndian<std::uint32_t>(area + 16);
  wave.oscselect = readLittleEndian<std::uint32_t>(area + 20);
  wave.harmonic = readLittleEndian<std::uint32_t>(area + 24);
  const std::uint32_t declaredBins = readLittleEndian<std::uint32_t>(area + 28);
  wave.frequency = readLittleEndian<double>(area + 32);
  wave.type = area[40];
  wave.mode = area[41];
  wave.overflow = area[42];
  wave.commensurable = area[43];
  // A bin count beyond the received bytes is cut to what is there.
  const std::size_t binCount =
      std::min<std::size_t>(declaredBins, (size - kEventHeaderSize) / kEventBinSize);
  wave.bins.reserve(binCount);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < binCount; ++i) {
    const std::uint8_t* b = area + kEventHeaderSize + i * kEventBinSize;
    wave.bins.push_back(CorePwaBin{readLittleEndian<double>(b), readLittleEndian<double>(b + 8),
                                   readLittleEndian<double>(b + 16), readLittleEndian<std::uint32_t>(b + 24),
                                   nan, nan});
  }
  return wave;
}

double selectSignal(const CorePwaWave& wave, std::uint64_t index) {
  switch (index) {
    case 0: return static_cast<double>(wave.timestamp);
    case 1: return static_cast<double>(wave.samplecount);
    case 2: return wave.frequency;
    case 3: return wave.inputselect;
    case 4: return wave.oscselect;
    case 5: return wave.harmonic;
    case 6: return wave.type;
    case 7: return wave.mode;
    case 8: return wave.overflow;
    case 9: return wave.commensurable;
    default:
      ::boost::throw_exception(QXAPIException("Illegal signal index."),
                               ::boost::source_location("CorePwaWave", 0, "selectSignal"));
  }
}

}  // namespace qorvex
