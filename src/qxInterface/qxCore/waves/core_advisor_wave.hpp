#pragma once
// Frequency and time responses of the advisors: columns "grid", "x", "y".
#include <cstdint>
#include <string>
#include <vector>

#include "qxInterface/qxCore/waves/wave_columns.hpp"

namespace qorvex {

class CoreAdvisorWave {
public:
  // x and y must have grid's length (QXAPIException otherwise).
  CoreAdvisorWave(std::uint8_t sampleformat, std::uint8_t flags, std::vector<double> grid,
                  std::vector<double> x, std::vector<double> y);
  static CoreAdvisorWave defaultConstruct();
  static CoreAdvisorWave copyConstruct(const CoreAdvisorWave& other) { return other; }

  std::vector<double>& signal(const std::string& name);
  DoubleColumns& doubleColumns() noexcept { return doubleColumns_; }
  const DoubleColumns& doubleColumns() const noexcept { return doubleColumns_; }

  std::uint64_t timestamp = 0;
  std::uint64_t samplecount = 0;
  std::uint8_t flags = 0;
  std::uint8_t sampleformat = 0;

private:
  CoreAdvisorWave() = default;

  std::vector<double> fallbackDouble_;
  std::vector<std::int64_t> fallbackInteger_;
  DoubleColumns doubleColumns_;
};

}  // namespace qorvex
