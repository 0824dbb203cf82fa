#pragma once
// Statistics sets into which the sweeper accumulates the samples of one
// sweep point, and the holder that carries one of them.
#include <cstdint>
#include <functional>
#include <variant>

#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/waves/running_statistics.hpp"

namespace qorvex {

class BriskDemodulatorVectorData;

struct AuxInStatistics {
  explicit AuxInStatistics(bool unwrap = false) { (void)unwrap; }
  void add(const CoreAuxInSample& s);

  RunningStatistics ch0, ch1;
};

struct DemodStatistics {
  explicit DemodStatistics(bool unwrap = false) : phaseFunction(makePhaseUnwrapper(unwrap)) {}
  // Samples with x or y NaN are skipped whole.
  void add(const CoreDemodSample& s);

  RunningStatistics x, y, frequency, phase, r, theta, auxin0, auxin1;
  std::function<double(double)> phaseFunction;
};

struct ImpedanceStatistics {
  explicit ImpedanceStatistics(bool unwrap = false) : phaseFunction(makePhaseUnwrapper(unwrap)) {}
  // Samples with realz or imagz NaN are skipped whole, flags included.
  void add(const CoreImpedanceSample& s);

  RunningStatistics realz, imagz, frequency, phase, absz, phasez, param0, param1, drive, bias;
  std::uint64_t flags = 0;
  std::function<double(double)> phaseFunction;
};

struct BriskDemodStatistics {
  explicit BriskDemodStatistics(bool unwrap = false) : phaseFunction(makePhaseUnwrapper(unwrap)) {}
  // Every (x, y) pair of the vector, scaled by its extra header's scaling.
  void add(const BriskDemodulatorVectorData& vector);

  RunningStatistics x, y, r, theta;
  std::function<double(double)> phaseFunction;
};

// One of the five kinds, or nothing. kind(): 0 single, 1 demodulator, 2 Brisk
// demodulator, 3 aux-in, 4 impedance, -1 nothing.
class StatisticsHolder {
public:
  using Value = std::variant<std::monostate, RunningStatistics, DemodStatistics, BriskDemodStatistics,
                             AuxInStatistics, ImpedanceStatistics>;

  StatisticsHolder() : value_(RunningStatistics{}) {}
  template <typename T>
  explicit StatisticsHolder(T statistics) : value_(std::move(statistics)) {}

  int kind() const noexcept { return static_cast<int>(value_.index()) - 1; }
  bool hasValue() const noexcept { return value_.index() != 0; }
  void clear() noexcept { value_ = std::monostate{}; }
  template <typename T>
  void emplace(T statistics) {
    value_ = std::move(statistics);
  }
  // std::bad_variant_access when the holder holds another kind or nothing.
  template <typename T>
  T& get() {
    return std::get<T>(value_);
  }
  template <typename T>
  const T& get() const {
    return std::get<T>(value_);
  }
  // Value count of the active kind (its first accumulator); throws
  // std::bad_variant_access when empty.
  std::uint64_t count() const;
  const Value& value() const noexcept { return value_; }

private:
  Value value_;
};

}  // namespace qorvex
