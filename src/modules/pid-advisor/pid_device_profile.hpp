#pragma once
// Timing constants and signal classes of one instrument family, as the PID
// loop model needs them.
#include <cstdint>
#include <map>
#include <string>

namespace qorvex {

struct PidDeviceProfile {
  double auxInDelay = 0.0;
  double auxInBandwidth = 0.0;
  double auxOutDelay = 0.0;
  double auxOutBandwidth = 0.0;
  double inputDelay = 0.0;
  double demodDelay = 0.0;
  double outputDelay = 0.0;
  double outputExtraDelay = 0.0;
  double maxDLimitFrequency = 0.0;
  double dLimitClock = 0.0;  // base sample rate of the PID, Sa/s
  double maxFrequency = 0.0;
  bool invertPhase = false;
  std::string deviceType;
  std::map<std::int64_t, std::int32_t> inputSignalTypes;   // pids/N/input value -> input class
  std::map<std::int64_t, std::int32_t> outputSignalTypes;  // pids/N/output value -> output class
};

// Fills `profile` for a device-type text: "Varn..." and "Pell..." (case
// sensitive), "TolmPLL", "Tolm..." and "DEFAULT" (any case). Any other text
// logs an error and throws QXAPIException "Unknown device type.".
void setDeviceType(PidDeviceProfile& profile, const std::string& type);

}  // namespace qorvex
