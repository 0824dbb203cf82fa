#pragma once
// The on-device tuner's cost: writes candidate gains to the device's PID and
// measures the mean and spread of its error stream for the averaging time.
#include "modules/pid-advisor/pid_advisor_settings.hpp"
#include "modules/pid-advisor/pid_device_profile.hpp"
#include "utils/path/path_substitutions.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

struct QXEvent;

namespace qorvex {

class ClientSession;

// What the tuner learnt so far, shared by every copy of the cost object: the
// vector of lowest finite cost among those evaluated.
struct PidTuningRecord {
  std::vector<double> bestValues;
  double bestCost = std::numeric_limits<double>::infinity();
  std::uint64_t evaluations = 0;
};

class PidTuningCostFunction {
public:
  // Subscribes the error stream and asks for 220000 Sa/s on it.
  PidTuningCostFunction(ClientSession& session, std::string device, std::int64_t index, PidDeviceProfile profile,
                        PidAdvisorSettings settings, const std::atomic<bool>* interrupt);
  PidTuningCostFunction(const PidTuningCostFunction&) = default;
  PidTuningCostFunction& operator=(const PidTuningCostFunction&) = delete;
  // Unsubscribes the error stream; a refused request is logged, never thrown.
  ~PidTuningCostFunction();

  // The device's current values of the tuned terms, in vector order.
  std::vector<double> startPoint();
  // Writes the values, then gathers rate x average time error samples;
  // (variance)^2 + mean^2. NaN when no sample is due (rate or time 0).
  // Throws QXTimeoutException when no sample arrives within the time-out,
  // QXInterruptException when the flag is set.
  double operator()(const std::vector<double>& values);

  // Writes values of the tuned terms without measuring.
  void write(const std::vector<double>& values);
  // The stream rate the device applies, read back.
  double streamRate();
  // Longest wait for the next error sample.
  std::chrono::milliseconds sampleTimeout() const;
  // Test seam: replaces the time-out above.
  void setSampleTimeout(std::chrono::milliseconds timeout) { *timeoutOverride_ = timeout; }

  const PidTuningRecord& record() const noexcept { return *record_; }
  std::string streamPath() const;

private:
  std::string nodePath(const std::string& leaf) const;

  ClientSession& session_;
  std::string device_;
  std::int64_t index_;
  PathSubstitutions substitutions_;
  PidDeviceProfile profile_;
  PidAdvisorSettings settings_;
  const std::atomic<bool>* interrupt_;
  std::shared_ptr<QXEvent> event_;
  std::shared_ptr<PidTuningRecord> record_;
  std::shared_ptr<std::chrono::milliseconds> timeoutOverride_;
};

}  // namespace qorvex
