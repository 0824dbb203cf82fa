#include "modules/pid-advisor/pid_device_profile.hpp"

#include "logging/logger.hpp"
#include "modules/pid-advisor/pid_advisor_settings.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/ascii_case.hpp"

namespace qorvex {

namespace {

struct FamilyTimes {
  double auxInDelay, auxInBandwidth, auxOutDelay, auxOutBandwidth, inputDelay, demodDelay, outputDelay,
      outputExtraDelay, maxDLimitFrequency, dLimitClock, maxFrequency;
  bool invertPhase;
};

constexpr FamilyTimes varnTimes{1e-6, 100000, 1.1e-6, 7000000, 2e-7, 1.2e-6, 2e-7, 1.6e-7, 14000000, 14062500,
                                600000000, true};
constexpr FamilyTimes pellTimes{8e-7, 5000000, 4e-6, 120000, 2.5e-7, 8.5e-7, 5e-7, 3.1e-7, 4280000, 15000000.0 / 7,
                                5000000, true};
constexpr FamilyTimes tolmPllTimes{4.89e-6, 100000, 1.1e-6, 200000, 1.01e-7, 1.533e-6, 2e-6, 2e-7, 1000000,
                                   35000000.0 / 19, 50000000, false};
constexpr FamilyTimes tolmTimes{1e-6, 100000, 1.1e-6, 200000, 2e-7, 4.8e-6, 2e-6, 3e-7, 1000000, 426000, 50000000,
                                true};

void apply(PidDeviceProfile& p, const FamilyTimes& t, std::map<std::int64_t, std::int32_t> inputs,
           std::map<std::int64_t, std::int32_t> outputs) {
  p.auxInDelay = t.auxInDelay;
  p.auxInBandwidth = t.auxInBandwidth;
  p.auxOutDelay = t.auxOutDelay;
  p.auxOutBandwidth = t.auxOutBandwidth;
  p.inputDelay = t.inputDelay;
  p.demodDelay = t.demodDelay;
  p.outputDelay = t.outputDelay;
  p.outputExtraDelay = t.outputExtraDelay;
  p.maxDLimitFrequency = t.maxDLimitFrequency;
  p.dLimitClock = t.dLimitClock;
  p.maxFrequency = t.maxFrequency;
  p.invertPhase = t.invertPhase;
  p.inputSignalTypes = std::move(inputs);
  p.outputSignalTypes = std::move(outputs);
}

// Never destroyed: threads left running at exit may still read them.
const auto& varnInputs =
    *new std::map<std::int64_t, std::int32_t>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 2}, {6, 8}, {7, 9}};

}  // namespace

void setDeviceType(PidDeviceProfile& profile, const std::string& type) {
  profile.deviceType = type;
  profile.inputSignalTypes.clear();
  profile.outputSignalTypes.clear();
  if (type.rfind("Varn", 0) == 0) {
    apply(profile, varnTimes, varnInputs, {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {5, 3}, {7, 4}, {11, 0}});
  } else if (type.rfind("Pell", 0) == 0) {
    apply(profile, pellTimes, varnInputs, {{0, 0}, {2, 1}, {3, 2}, {5, 3}, {7, 4}});
  } else if (asciiEqualIgnoringCase(type, "TolmPLL")) {
    apply(profile, tolmPllTimes, {{3, 0}}, {{0, 1}});
  } else if (asciiStartsWithIgnoringCase(type, "Tolm") || asciiEqualIgnoringCase(type, "DEFAULT")) {
    apply(profile, tolmTimes,
          {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}, {10, 7}},
          {{0, 0}, {1, 0}, {2, 1}, {3, 3}, {4, 5}});
  } else {
    QX_LOG(error) << "Device has unknown device type '" << type << "'.";
    QX_THROW(QXAPIException("Unknown device type."));
  }
}

}  // namespace qorvex
