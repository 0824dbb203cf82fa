#pragma once
// One spectrum of the zoom FFT module: columns "grid", "filter", "x", "y", "r".
#include <cstdint>
#include <string>
#include <vector>

#include "qxInterface/qxCore/waves/wave_columns.hpp"

namespace qorvex {

class CoreSpectrumWave {
public:
  // sampleformat must be 1 (QXAPIException otherwise); columns of NaN.
  CoreSpectrumWave(std::uint8_t sampleformat, std::uint64_t samplecount);
  static CoreSpectrumWave copyConstruct(const CoreSpectrumWave& other) { return other; }

  void resize(std::uint64_t n);
  std::vector<double>& signal(const std::string& name);
  DoubleColumns& doubleColumns() noexcept { return doubleColumns_; }
  const DoubleColumns& doubleColumns() const noexcept { return doubleColumns_; }
  IntegerColumns& integerColumns() noexcept { return integerColumns_; }
  const IntegerColumns& integerColumns() const noexcept { return integerColumns_; }

  std::uint64_t timestamp = 0;
  std::uint64_t samplecount = 0;
  std::uint8_t flags = 0;
  std::uint8_t sampleformat = 0;
  std::uint8_t spectrummode = 0;
  std::uint8_t window = 0;
  double bandwidth = 0.0;
  double rate = 0.0;
  double center = 0.0;
  double resolution = 0.0;
  double aliasingreject = 0.0;
  double nenbw = 0.0;
  double overlap = 0.0;

private:
  std::vector<double> fallbackDouble_;
  std::vector<std::int64_t> fallbackInteger_;
  DoubleColumns doubleColumns_;
  IntegerColumns integerColumns_;
};

}  // namespace qorvex
