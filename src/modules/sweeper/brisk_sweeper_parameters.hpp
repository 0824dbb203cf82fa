#pragma once
// The values the parts of a Brisk sweep share: the observables the sweep
// stages write and watch, and the read-only settings derived from the
// module's parameters.
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "device/types/device_type.hpp"
#include "modules/sweeper/demodulator_bandwidth.hpp"
#include "modules/sweeper/observable.hpp"
#include "modules/sweeper/sweeper_grid.hpp"
#include "utils/node_path.hpp"

namespace qorvex {

struct SameDemodulatorSettings {
  bool operator()(const DemodulatorSettingsMap& a, const DemodulatorSettingsMap& b) const {
    return sameDemodulatorSettings(a, b);
  }
};

struct BriskSweeperParameters {
  Observable<std::uint64_t> gridPointIndex;  // equals the point count once a pass is complete
  Observable<std::uint64_t> measurementStartTimestamp;
  Observable<std::uint64_t> dataTimestamp;
  Observable<double, FloatingEqual> effectiveSettlingTime;  // s
  Observable<DemodulatorSettingsMap, SameDemodulatorSettings> demodulatorSettings;
};

struct ConstBriskSweeperParameters {
  std::uint64_t pollTime = 500;  // ms
  SweepGrid grid;                // in scan order
  GridSettings gridSettings;
  std::uint64_t averagingSamples = 1;
  double averagingTime = 0.001;
  double averagingTc = 5;
  std::string device;
  double timebase = std::numeric_limits<double>::quiet_NaN();
  DeviceType deviceType;
  std::set<NodePath> subscribedPaths;
  bool phaseUnwrap = false;
  std::int64_t scan = 0;
  std::int64_t bandwidthControl = 2;
};

}  // namespace qorvex
