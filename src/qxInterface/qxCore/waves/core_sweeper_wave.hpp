#pragma once
// One sweep of the sweeper: one row per sweep point, columns by sample type.
#include <cstdint>
#include <string>
#include <vector>

#include "qxInterface/qxCore/waves/wave_columns.hpp"

namespace qorvex {

class StatisticsHolder;

// Settings of one sweep point written beside its statistics.
struct SweepPointSettings {
  double bandwidth = 0.0;
  double tc = 0.0;
  double tcmeas = 0.0;
  double settling = 0.0;
  std::uint64_t settimestamp = 0;
  std::uint64_t nexttimestamp = 0;
  double centerfrequency = 0.0;
};

class CoreSweeperWave {
public:
  // type 0..4 selects the columns; others throw QXAPIException
  // "Unknown type for sweeper wave.".
  CoreSweeperWave(std::uint8_t type, std::uint64_t samplecount, std::uint8_t flags, std::uint8_t sweepmode,
                  std::uint8_t bandwidthmode);
  static CoreSweeperWave defaultConstruct();
  static CoreSweeperWave copyConstruct(const CoreSweeperWave& other) { return other; }
  // The type from the kind of statistics the holder gathers.
  static CoreSweeperWave fromStatistics(const StatisticsHolder& statistics, std::uint64_t samplecount,
                                        std::uint8_t flags, std::uint8_t sweepmode, std::uint8_t bandwidthmode,
                                        bool withCenterFrequency);

  std::vector<double>& signal(const std::string& name);
  std::vector<std::int64_t>& integerSignal(const std::string& name);
  void setPoint(std::uint64_t timestamp, double grid, const StatisticsHolder& statistics,
                const SweepPointSettings& settings, std::size_t index);
  void unwrapPhase(const std::string& name);

  std::uint64_t getSampleCount() const noexcept { return samplecount; }
  std::uint64_t getTimestamp() const noexcept { return timestamp; }
  void setTimestamp(std::uint64_t t) noexcept { timestamp = t; }
  DoubleColumns& doubleColumns() noexcept { return doubleColumns_; }
  const DoubleColumns& doubleColumns() const noexcept { return doubleColumns_; }
  IntegerColumns& integerColumns() noexcept { return integerColumns_; }
  const IntegerColumns& integerColumns() const noexcept { return integerColumns_; }

  std::uint64_t samplecount = 0;
  std::uint8_t flags = 0;
  std::uint8_t sampleformat = 0;
  std::uint8_t sweepmode = 0;
  std::uint8_t bandwidthmode = 0;
  std::uint64_t timestamp = 0;

private:
  CoreSweeperWave() = default;

  std::vector<double> fallbackDouble_;
  std::vector<std::int64_t> fallbackInteger_;
  DoubleColumns doubleColumns_;
  IntegerColumns integerColumns_;
};

}  // namespace qorvex
