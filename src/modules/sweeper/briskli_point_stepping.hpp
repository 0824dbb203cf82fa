#pragma once
// Point stepping of a Brisk lock-in sweep: the stepper writes each grid
// point's settings before announcing its index; the statistics sink waits for
// every subscribed path's statistics of the point, hands them on in path
// order and moves to the next point.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "modules/sweeper/brisk_sweeper_parameters.hpp"
#include "qxInterface/qxCore/waves/sweeper_statistics.hpp"

namespace qorvex {

class ClientSession;

class GridPointStepper {
public:
  // Writes point 0's settings, then sets the index to 0.
  GridPointStepper(ClientSession& session, const ConstBriskSweeperParameters& view,
                   BriskSweeperParameters& parameters);
  // The next point's settings (none after the last), then its index; the
  // index equal to the point count ends the pass.
  void advance();

private:
  void writeSettings(std::uint64_t point);

  ClientSession& session_;
  const ConstBriskSweeperParameters& view_;
  BriskSweeperParameters& parameters_;
};

class BriskliStatisticsSink {
public:
  using Consume = std::function<void(const std::string& path, const StatisticsHolder& statistics)>;

  BriskliStatisticsSink(std::uint64_t expectedPaths, Consume consume, std::uint64_t& remainingPoints,
                        GridPointStepper& stepper);
  void receive(const std::string& path, StatisticsHolder statistics);

private:
  std::map<std::string, StatisticsHolder> pending_;
  std::uint64_t expectedPaths_;
  Consume consume_;
  std::uint64_t& remainingPoints_;
  GridPointStepper& stepper_;
};

}  // namespace qorvex
