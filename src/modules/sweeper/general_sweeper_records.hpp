#pragma once
// What the general sweeper knows of each of its devices and of their
// demodulators, impedance units and boxcars.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qorvex {

struct DemodRecord {
  std::uint8_t active = 0;      // its oscillator is the swept one
  std::uint8_t subscribed = 0;  // its sample node is subscribed
  std::uint8_t usedByImpedance = 0;
  std::uint8_t sinc = 0;
  std::uint64_t harmonic = 1;
  std::uint64_t order = 1;
  double timeconstant = std::numeric_limits<double>::quiet_NaN();
  double rate = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t oscselect = 0;
  double bandwidth = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t sampleCount = 1;

  bool used() const noexcept { return subscribed != 0 || usedByImpedance != 0; }
  // Defaults back, the subscription and oscillator marks kept.
  void reset() noexcept {
    DemodRecord fresh;
    fresh.active = active;
    fresh.subscribed = subscribed;
    *this = fresh;
  }
};

struct ImpedanceRecord {
  std::uint8_t enabled = 0;
  std::uint8_t controlled = 0;
  std::uint8_t subscribed = 0;
  double rate = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t currentDemodulator = 0;
};

struct BoxcarRecord {
  std::uint8_t enabled = 0;
  std::uint8_t subscribed = 0;
};

struct DeviceRecord {
  explicit DeviceRecord(std::string id) : serial(std::move(id)) {}

  std::string serial;  // as written in the device list
  std::uint32_t family = 1;
  std::uint8_t isTolm = 0;  // confirms sets by an echo instead of a synchronous set
  double timebase = 1.0 / 210e6;
  double frequencyResolution = 420e6 / 281474976710656.0;  // 2^48
  std::vector<DemodRecord> demods;
  std::vector<ImpedanceRecord> imps;
  std::vector<BoxcarRecord> boxcars;
  std::uint64_t nextSuppressTime = 0;
  std::uint8_t changeSeen = 0;
  std::uint8_t controlledDemods = 0;
  std::uint64_t changeTimestamp = 0;
  // Per grid point, in this device's own clock ticks: when its data counts
  // for the point (0 until the point is set; then the sweep-wide value holds).
  std::vector<std::uint64_t> settledTimestamps;
  std::string gridPath;
};

}  // namespace qorvex
