#include "qxInterface/qxCore/waves/core_spectrum_wave.hpp"

#include <limits>

#include "utils/exception/qx_exception.hpp"

namespace qorvex {

CoreSpectrumWave::CoreSpectrumWave(std::uint8_t sampleformat, std::uint64_t samplecount)
    : samplecount(samplecount), sampleformat(sampleformat) {
  if (sampleformat != 1) QX_THROW(QXAPIException("Unknown type for spectrum wave."));
  for (const char* name : {"grid", "filter", "x", "y", "r"}) {
    doubleColumns_[name].assign(samplecount, std::numeric_limits<double>::quiet_NaN());
  }
}

void CoreSpectrumWave::resize(std::uint64_t n) {
  samplecount = n;
  for (auto& [name, column] : doubleColumns_) column.resize(n, std::numeric_limits<double>::quiet_NaN());
  for (auto& [name, column] : integerColumns_) column.resize(n, 0);
}

std::vector<double>& CoreSpectrumWave::signal(const std::string& name) {
  return findDoubleColumn(doubleColumns_, name, fallbackDouble_, samplecount);
}

}  // namespace qorvex
