#pragma once
// Filter settings of the demodulators a Brisk sweep records: the bandwidth
// mode (manual, fixed, automatic) that decides their time constants per grid
// point, and the settling time that follows from the settings in force.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "modules/sweeper/brisk_sweeper_parameters.hpp"
#include "modules/sweeper/demodulator_bandwidth.hpp"

namespace qorvex {

class ClientSession;

// Settings the user gives, kept whatever the mode.
struct DemodulatorSettingsBlock {
  double bandwidth = 100;
  std::int64_t order = 0;  // 0: the order set on the device
  double omegaSuppression = 60;
  double maxBandwidth = 1250000;
  bool bandwidthOverlap = false;
};

// Per grid point the oscillator frequency and the RF frequency h * u + c.
struct DemodFrequency {
  double oscillator;
  double rf;
};

class DemodulatorsMastermind {
public:
  DemodulatorsMastermind(ClientSession& session, const ConstBriskSweeperParameters& view,
                         BriskSweeperParameters& parameters);
  ~DemodulatorsMastermind();

  // 0 manual, 1 fixed (applied at once), 2 automatic; others throw QXException
  // "Unsupported bandwidth mode." and keep the mode.
  void setMode(std::int64_t mode);
  // Each returns whether the sweep needs a refresh.
  bool setBandwidth(double value);
  bool setOrder(std::int64_t value);
  bool setOmegaSuppression(double value);
  bool setMaxBandwidth(double value);
  bool setBandwidthOverlap(bool value);

  void addDemodulator(const DeviceSerial& device, std::uint64_t index);
  void removeDemodulator(const DeviceSerial& device, std::uint64_t index);
  void clearDemodulators();

  class Impl;

private:
  ClientSession& session_;
  const ConstBriskSweeperParameters& view_;
  BriskSweeperParameters& parameters_;
  DemodulatorSettingsBlock settings_;
  std::set<DemodKey> demodulators_;
  std::unique_ptr<Impl> mode_;
  ScopedSubscription indexConnection_;
};

// The frequencies of one demodulator at every grid point, following the
// oscillator and synthesizer settings of the points.
std::vector<DemodFrequency> demodulatorFrequencies(const DemodKey& key, const GridSettings& settings,
                                                   const DeviceType& deviceType, ClientSession& session);

// max(settling/time, settling of the slowest published filter).
class SettlingTimeMastermind {
public:
  explicit SettlingTimeMastermind(BriskSweeperParameters& parameters);
  void setSettlingTime(double seconds);
  void setInaccuracy(double inaccuracy);

private:
  void update();

  BriskSweeperParameters& parameters_;
  double settlingTime_ = 0;
  double inaccuracy_ = 0.01;
  ScopedSubscription connection_;
};

}  // namespace qorvex
