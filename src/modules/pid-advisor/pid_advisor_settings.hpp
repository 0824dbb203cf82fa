#pragma once
// The PID advisor's settings: its bound parameters plus the device state the
// loop model needs. Copied whole into the model, the fit and the tuner.
#include <cstdint>
#include <string>

namespace qorvex {

struct PidAdvisorSettings {
  std::int64_t tfInput = 1;
  std::int64_t tfOutput = 1;
  std::int64_t tfClosedLoop = 1;
  std::string type = "pid";  // "pll" (any case): the PID of a PLL
  double p = 1.0;
  double i = 100000.0;
  double d = 0.0;
  double dLimitTimeConstant = 0.0;
  double rate = 14060000.0;
  std::int64_t inputIndex = 0;   // the device's pids/N/input
  std::int64_t outputIndex = 0;  // the device's pids/N/output
  bool sameChannel = false;
  std::int64_t mode = 3;  // terms in use: 1 P, 2 I, 4 D, 8 D limit
  double targetBandwidth = 10000.0;
  double effectiveTargetBandwidth = 10000.0;
  std::int64_t autoBandwidth = 1;
  std::int64_t autoLimit = 1;
  bool settingsChanged = true;
  bool pllAutoTimeConstant = false;
  std::int64_t dutSource = 0;
  double dutDelay = 0.0;
  double dutGain = 1.0;
  double dutBandwidth = 1000.0;
  double dutCenterFrequency = 100000.0;
  double dutDamping = 0.707;
  double dutQ = 10.0;
  std::int64_t demodHarmonic = 1;
  double demodTimeConstant = 0.0001;
  std::int64_t demodOrder = 4;
  double minTimeConstant = 1e-8;
  double displayTimeStart = 0.0;
  double displayTimeStop = 60.0;
  double displayFreqStart = 0.01;
  double displayFreqStop = 10000.0;
  bool advancedMode = false;
  std::int64_t tunerMode = 3;  // tuned terms: 1 P, 2 I, 4 D, 8 D-limit time constant
  double tunerAverageTime = 0.05;
};

// `pid/type` names the PID of a PLL ("pll", any case).
bool isPllType(const std::string& type);

}  // namespace qorvex
