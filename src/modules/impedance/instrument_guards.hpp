#pragma once
// Scoped instrument changes around one measurement: each makes its change
// when built and undoes it when destroyed, on every way out. A failed undo is
// logged as a warning and swallowed.
#include "modules/impedance/impedance_calibration.hpp"

#include <string>

namespace qorvex {

class ClientSession;

// The open step's frequency limits for the minimum current range, with the
// instrument's own limits put back afterwards.
class SetOpenFreqLimits {
public:
  SetOpenFreqLimits(const std::string& device, ClientSession& session);
  ~SetOpenFreqLimits();
  SetOpenFreqLimits(const SetOpenFreqLimits&) = delete;
  SetOpenFreqLimits& operator=(const SetOpenFreqLimits&) = delete;

  // Reads the instrument's lists into `saved()`; defaults unless both hold 8 pairs.
  void saveInstrumentLimits();
  const ImpedanceCalibrationData& saved() const noexcept { return saved_; }

private:
  void writeLimits(const ComplexList& limits4T, const ComplexList& limits2T);

  std::string device_;
  ClientSession& session_;
  ImpedanceCalibrationData saved_;
};

// Fixed input ranges (automatic range off, one automatic adjustment).
class InputRangeGuard {
public:
  InputRangeGuard(const std::string& device, ClientSession& session);
  ~InputRangeGuard();
  InputRangeGuard(const InputRangeGuard&) = delete;
  InputRangeGuard& operator=(const InputRangeGuard&) = delete;

private:
  std::string device_;
  ClientSession& session_;
};

class TwoTerminalModeGuard {
public:
  TwoTerminalModeGuard(const std::string& device, ClientSession& session);
  ~TwoTerminalModeGuard();
  TwoTerminalModeGuard(const TwoTerminalModeGuard&) = delete;
  TwoTerminalModeGuard& operator=(const TwoTerminalModeGuard&) = delete;

private:
  std::string device_;
  ClientSession& session_;
};

// Pell only: the voltage input off during the two-terminal pass.
class VoltageInputOffGuard {
public:
  VoltageInputOffGuard(std::uint32_t family, const std::string& device, ClientSession& session);
  ~VoltageInputOffGuard();
  VoltageInputOffGuard(const VoltageInputOffGuard&) = delete;
  VoltageInputOffGuard& operator=(const VoltageInputOffGuard&) = delete;

private:
  std::string device_;
  ClientSession& session_;
  bool switchedOff_ = false;
};

}  // namespace qorvex
