#pragma once
// The modelled loop's results for the current gains: closed-loop bandwidth,
// phase margin, stability, frequency response and step response.
#include "modules/pid-advisor/pid_advisor_settings.hpp"
#include "modules/pid-advisor/pid_device_profile.hpp"

#include <atomic>
#include <complex>
#include <utility>
#include <vector>

namespace qorvex {

struct PidResponse {
  double bandwidth = 0.0;  // Hz
  bool targetFailed = false;
  double phaseMargin = 0.0;  // degrees
  double phaseMarginThreshold = 60.0;
  double phaseMarginFrequency = 0.0;  // Hz
  bool stable = false;
  std::vector<double> frequencies;  // Hz
  std::vector<double> times;        // s
  std::vector<std::complex<double>> frequencyResponse;
  std::vector<std::pair<double, double>> stepResponse;
};

struct PidDisplayGrids {
  std::vector<double> frequencies;
  std::vector<double> times;
};

// The response grids: the display ranges in advanced mode, else ranges that
// follow the bandwidth, loop delay and total time constant.
PidDisplayGrids pidDisplayGrids(const PidAdvisorSettings& settings, const PidDeviceProfile& profile, double bandwidth,
                                double loopDelay, double totalTimeConstant);

// Throws what the model and the maths throw; QXInterruptException once
// `interrupt` is set during the step response.
PidResponse calculatePidResponse(const PidDeviceProfile& profile, const PidAdvisorSettings& settings,
                                 const std::atomic<bool>* interrupt);

// Throws QXAPIException when the response holds a NaN (settings the model
// cannot compute, such as a rate or a bandwidth of 0): no result to show.
void refuseResponseWithoutResult(const PidResponse& response);

}  // namespace qorvex
