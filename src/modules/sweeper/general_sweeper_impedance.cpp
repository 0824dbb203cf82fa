// Impedance units in a general sweep: their demodulators count as used, the
// automatic input range switching is kept from disturbing the points (range
// floors per frequency band, range step triggers, invalidation times), the
// units are asked periodically to suppress automatic adjustments, and points
// far below the demodulator rate are measured over one signal period.
#include <algorithm>
#include <cmath>

#include "device/types/device_family.hpp"
#include "logging/logger.hpp"
#include "modules/sweeper/general_sweeper.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/demodulator_filter.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/node_path.hpp"

namespace qorvex {
namespace {

NodePath impPath(const DeviceRecord& d, std::size_t unit, const char* leaf) {
  return NodePath("/" + d.serial + "/imps/" + std::to_string(unit) + "/" + leaf);
}

// Used when the device does not publish its limits.
std::vector<std::pair<double, double>> standardFrequencyLimits(bool twoTerminal) {
  std::vector<std::pair<double, double>> limits(8, {0.0, 0.0});
  limits[0] = {0.01, 1e7};
  limits[1] = {0.001, 1e6};
  if (twoTerminal) {
    limits[2] = {1e-4, 5e4};
    limits[3] = {1e-5, 1e3};
  } else {
    limits[2] = {1e-5, 1e3};
  }
  return limits;
}

}  // namespace

void GeneralSweeper::planImpedanceUnits(DeviceRecord& d) {
  ClientSession& session = getSession();
  try {
    for (std::size_t i = 0; i < d.imps.size(); ++i) {
      ImpedanceRecord& unit = d.imps[i];
      unit.enabled = session.getInt(impPath(d, i, "enable")) == 1;
      if (!unit.subscribed) continue;
      const std::int64_t oscsel = session.getInt(impPath(d, i, "demod/oscselect"));
      const std::int64_t v = session.getInt(impPath(d, i, "voltage/demodselect"));
      const std::int64_t c = session.getInt(impPath(d, i, "current/demodselect"));
      const std::int64_t mode = session.getInt(impPath(d, i, "mode"));
      twoTerminal_ = twoTerminal_ || mode == 1;
      auto valid = [&](std::int64_t k) { return k >= 0 && static_cast<std::size_t>(k) < d.demods.size(); };
      auto take = [&](std::int64_t k) {
        DemodRecord& r = d.demods[static_cast<std::size_t>(k)];
        const bool follows = fastMode_ && static_cast<std::uint64_t>(oscsel) == r.oscselect;
        r.active = r.active || follows;
        r.usedByImpedance = 1;
        d.controlledDemods = 1;
        return follows;
      };
      // A two-terminal unit measures the voltage at the output: only its current demodulator reads.
      const bool vFollows = mode == 0 && valid(v) && take(v);
      const bool cFollows = valid(c) && take(c);
      unit.controlled = fastMode_ && (vFollows || mode != 0) && cFollows;
      unit.rate = session.getDouble(impPath(d, i, "demod/rate"));
      unit.currentDemodulator = static_cast<std::uint64_t>(c);
    }
  } catch (const QXException&) {
    QX_LOG(warning) << "Cannot access impedance registers.";
  }
}

void GeneralSweeper::planImpedanceRanges() {
  ClientSession& session = getSession();
  autoRangeTrigger_ = false;
  currentInputsRegular_ = true;
  voltageInputsRegular_ = true;
  autoRangeUsed_ = false;
  onePeriodUsed_ = false;
  double minRate = 860000;
  try {
    for (DeviceRecord& d : devices_) {
      for (std::size_t i = 0; i < d.imps.size(); ++i) {
        const ImpedanceRecord& unit = d.imps[i];
        if (!unit.enabled || !unit.subscribed) continue;
        const std::int64_t ar = session.getInt(impPath(d, i, "auto/inputrange"));
        const std::int64_t cur = session.getInt(impPath(d, i, "current/inputselect"));
        const std::int64_t volt = session.getInt(impPath(d, i, "voltage/inputselect"));
        autoRangeTrigger_ = autoRangeTrigger_ || ar == 1;
        autoRangeUsed_ = autoRangeUsed_ || ar != 0;
        currentInputsRegular_ = currentInputsRegular_ && cur < 8;
        voltageInputsRegular_ = voltageInputsRegular_ && volt < 8;
        if (session.getInt(impPath(d, i, "oneperiod/enable")) == 1) {
          if (unit.currentDemodulator < d.demods.size()) minRate = std::min(minRate, d.demods[unit.currentDemodulator].rate);
          onePeriodUsed_ = true;
        }
      }
      if (fastMode_ && autoRangeTrigger_) {
        const double settle = 0.08;
        QX_LOG(status) << "Found impedance in auto range mode. Will set invalidation time to " << settle << "s.";
        for (const char* leaf : {"raw/sigins/0/rangestep/invalidatetime", "raw/currins/0/rangestep/invalidatetime",
                                 "raw/sigins/0/rangestep/minacquisitiontime", "raw/currins/0/rangestep/minacquisitiontime"}) {
          session.setDouble(NodePath("/" + d.serial + "/" + leaf), settle);
        }
      }
    }
  } catch (const QXException&) {
    QX_LOG(warning) << "Cannot access impedance registers.";
    return;
  }
  if (onePeriodUsed_) planOnePeriodPoints(minRate);
}

void GeneralSweeper::planFrequencyLimits() {
  if (!autoRangeUsed_ || devices_.empty()) return;
  ClientSession& session = getSession();
  frequencyLimits_.clear();
  const std::string base =
      "/" + devices_.front().serial + "/system/impedance/" + (twoTerminal_ ? "freqlimit2T" : "freqlimit4T") + "/";
  try {
    for (int i = 0; i < 8; ++i) {
      const double freq = session.getDouble(NodePath(base + std::to_string(i) + "/freq"));
      const double range = session.getDouble(NodePath(base + std::to_string(i) + "/range"));
      frequencyLimits_.emplace_back(range, freq);
    }
  } catch (const QXException&) {
    QX_LOG(warning) << "Cannot access frequency limit registers. Use Fallback values.";
    frequencyLimits_ = standardFrequencyLimits(twoTerminal_);
    QX_LOG(status) << "Sweeper: wrote standard frequency limits.";
  }
}

void GeneralSweeper::planOnePeriodPoints(double rate) {
  if (!onePeriodUsed_) return;
  const DemodulatorFilter filter{filterOrder_};
  for (std::size_t i = 0; i < gridValues_.size(); ++i) {
    const double f = gridValues_[i];
    if (!exceedsFilterRatioLimit(f, rate)) continue;
    totalTime_ -= pointAveragingSeconds(i) + pointSettlingTime_[i];
    pointSinc_[i] = 0;
    pointOnePeriod_[i] = 1;
    if (bandwidthcontrol_ == 2) {
      const double b = std::min(maxbandwidth_, 100.0);
      pointBandwidth_[i] = bandwidth3dBToNep(filter, b);
      pointTimeConstant_[i] = tcToBandwidth3dB(filter, b);
    }
    if (filtermode_ == 1) {
      pointSettlingTime_[i] = std::max(settlingTimeFactor(filter, settlingInaccuracy_) * pointTimeConstant_[i],
                                       std::max(settlingTime_, 0.2));
      pointAveragingTc_[i] = pointTimeConstant_[i];
    } else {
      pointSettlingTime_[i] = 0.2;
      pointAveragingTc_[i] = 0;
    }
    totalTime_ += pointAveragingSeconds(i) + pointSettlingTime_[i] + (f > 2e-7 ? 1 / f : 0.0);
  }
}

void GeneralSweeper::suppressOnImpedanceDevices() {
  if (!fastMode_) return;
  for (DeviceRecord& d : devices_) {
    if (!d.imps.empty()) impsAutoSuppress(d, 0);
  }
}

void GeneralSweeper::impsAutoSuppress(DeviceRecord& d, std::uint64_t timestamp) {
  for (std::size_t i = 0; i < d.imps.size(); ++i) {
    if (d.imps[i].enabled) getSession().asyncSetInt(impPath(d, i, "auto/suppress"), 1);
  }
  // Asked again after 10 s of device time.
  d.nextSuppressTime = timestamp + static_cast<std::uint64_t>(std::floor(10 / d.timebase));
}

void GeneralSweeper::stepImpedanceRanges(double v) {
  try {
    if (autoRangeUsed_ && currentInputsRegular_) {
      const auto band = std::find_if(frequencyLimits_.begin(), frequencyLimits_.end(),
                                     [&](const std::pair<double, double>& l) { return l.second < v; });
      if (band != frequencyLimits_.end()) {
        const std::size_t i = static_cast<std::size_t>(band - frequencyLimits_.begin());
        const double range = band->first == 0 ? 1e-7 : band->first;
        // The floor is written only when the band changes.
        const bool outside =
            !(lastGridValue_ > band->second) || (i > 0 && lastGridValue_ > frequencyLimits_[i - 1].second);
        if (pointCounter_ == 0 || outside) setDoubleOnAllDevices("raw/currins/0/rangestep/minrange", range);
      }
    }
    if (pointCounter_ > 0 && autoRangeTrigger_) {
      if (currentInputsRegular_ && voltageInputsRegular_) {
        setIntOnAllDevices("raw/impedance/rangesteptrigger", 1);
      } else if (currentInputsRegular_) {
        setIntOnAllDevices("currins/0/rangestep/trigger", 1);
      } else if (voltageInputsRegular_) {
        setIntOnAllDevices("sigins/0/rangestep/trigger", 1);
      }
    }
  } catch (const QXException&) {
    // A missed range hint only costs a range switch during the point.
  }
}

void GeneralSweeper::restartInputRanges() {
  ClientSession& session = getSession();
  for (const DeviceRecord& d : devices_) {
    if (d.family == static_cast<std::uint32_t>(DeviceFamily::Tolm)) continue;
    const std::string root = "/" + d.serial + "/";
    try {
      if (pointCounter_ == 0) {
        if (d.family == static_cast<std::uint32_t>(DeviceFamily::Pell)) {
          session.setDouble(NodePath(root + "currins/0/range"), 1e-6);
        }
        session.setInt(NodePath(root + "raw/impedance/minmaxreset"), 1);
      }
      if (currentInputsRegular_) session.setInt(NodePath(root + "currins/0/autorange"), 1);
      if (voltageInputsRegular_) session.setInt(NodePath(root + "sigins/0/autorange"), 1);
    } catch (const QXException&) {
      // The device has no such input; the others still restart.
    }
  }
}

}  // namespace qorvex
