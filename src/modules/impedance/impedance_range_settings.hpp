#pragma once
// Measurement conditions of a compensation: one range setting per trace of
// the calibration data, with the rules that derive the traces the
// compensation does not measure.
#include <cstdint>
#include <vector>

namespace qorvex {

using CalcRule = std::vector<std::uint64_t>;

struct ImpedanceRangeSetting {
  // Pell: the current range is the input range, no amplifier gains.
  ImpedanceRangeSetting(float voltageRange, float currentRange);
  // Tolm: the current signal arrives amplified by the transimpedance amplifier.
  ImpedanceRangeSetting(float voltageRange, float currentRange, std::int64_t currentGain, std::int64_t voltageGain);

  float voltageRange;
  float currentRange;
  float inputRange;
  std::int64_t currentGain = 1;
  std::int64_t voltageGain = 1;
  double currentOffset = 0.0;
  CalcRule shortRule4T;
  CalcRule openRule4T;
  CalcRule loadRule4T;
  CalcRule shortRule2T;
  CalcRule openRule2T;
  CalcRule loadRule2T;
  std::uint64_t loadStep4T = 2;
  std::uint64_t loadStep2T = 2;
};

using RangeSettings = std::vector<ImpedanceRangeSetting>;

struct FamilyRangeTables {
  RangeSettings internal;
  RangeSettings user;
  RangeSettings highImpedance;
};

FamilyRangeTables tolmRangeTables();
FamilyRangeTables pellRangeTables();

// The table a compensation measures, derives and transfers by: the
// high-impedance table for a second load on the regular current input, the
// internal one for the internal compensation, else the user table.
const RangeSettings& selectRangeSettings(const FamilyRangeTables& tables, std::uint32_t effectiveMode,
                                         bool highImpedanceLoad, bool currentInputAux);

}  // namespace qorvex
