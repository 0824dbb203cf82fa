// The general sweeper's plan: from the parameters and the instruments'
// current settings, the grid and per point the bandwidth, time constant,
// sinc filter, settling and averaging; the filter settings written to the
// instruments; fast or synchronous set mode; the time estimate.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <boost/algorithm/string/split.hpp>
#include <boost/regex.hpp>

#include "device/common/hw_time_constant.hpp"
#include "io/protocol/session/path_expression_list.hpp"
#include "modules/common/measurement_shell.hpp"
#include "modules/sweeper/demodulator_bandwidth.hpp"
#include "modules/sweeper/device_utils.hpp"
#include "modules/sweeper/filter_reach.hpp"
#include "modules/sweeper/general_sweeper.hpp"
#include "modules/sweeper/sweep_point_order.hpp"
#include "modules/sweeper/sweeper_grid.hpp"
#include "qxInterface/qxCore/nodes/event_access.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/demodulator_filter.hpp"
#include "utils/node_path.hpp"

namespace qorvex {
namespace {

std::string path(const DeviceRecord& d, const std::string& relative) { return "/" + d.serial + "/" + relative; }
std::string demodPath(const DeviceRecord& d, std::size_t i, const char* leaf) {
  return path(d, "demods/" + std::to_string(i) + "/" + leaf);
}
DemodulatorFilter filterOf(std::uint64_t order) { return DemodulatorFilter{order}; }
std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::uint64_t GeneralSweeper::countChildNodes(const std::string& serial, const std::string& branch) {
  PathExpressionList list(std::vector<std::string>{"/" + serial + "/" + branch + "/"});
  const auto nodes = getSession().listNodes(list, 0);
  return static_cast<std::uint64_t>(
      std::count_if(nodes.begin(), nodes.end(), [](const std::string& n) { return !n.empty(); }));
}

double GeneralSweeper::measureMinimalTimeConstant(std::uint64_t demod) {
  ClientSession& session = getSession();
  double smallest = 0.0;
  for (DeviceRecord& d : devices_) {
    const NodePath p(demodPath(d, demod, "timeconstant"));
    const double restore = order_ != 0 ? tcToBandwidthNep(filterOf(static_cast<std::uint64_t>(order_)), bandwidth_)
                                       : session.getDouble(p);
    auto write = [&](double v) {
      if (d.isTolm) {
        session.setDouble(p, v);
        session.echoDevice(d.serial);
      } else {
        session.syncSetDouble(p, v);
      }
    };
    write(1e-12);
    smallest = std::max(smallest, session.getDouble(p));
    write(restore);
  }
  return smallest;
}

double GeneralSweeper::oscillatorFrequency(const DeviceRecord& device, const DemodRecord& demod) {
  return getSession().getDouble(NodePath(path(device, "oscs/" + std::to_string(demod.oscselect) + "/freq")));
}

double GeneralSweeper::omegaLimit(double frequency) const {
  return omegaLimitBandwidth(omegasuppression_, filterOrder_, frequency);
}

// A point averages for the averaging time at least, as its sample count does.
double GeneralSweeper::pointAveragingSeconds(std::uint64_t q) const {
  return std::max(averagingTc_ * pointAveragingTc_[q], averagingTime_);
}

HwTimeConstant GeneralSweeper::filterHardware() const {
  return HwTimeConstant(devices_.empty() ? DeviceFamily::Varn : static_cast<DeviceFamily>(devices_.front().family));
}

void GeneralSweeper::resetState() {
  QX_LOG(debug) << "Sweep execute, averaging " << averagingSample_ << " samples " << averagingTime_ << " s or "
                << averagingTc_ << " x tc, settling " << settlingTime_ << "s or " << settlingTc_ << " x tc ("
                << settlingInaccuracy_ << ")";
  if (deviceText_.empty()) throwEmptySweeper();
  if (start_ >= stop_) QX_THROW(QXAPIException("The sweep start value must be smaller than the stop value."));
  if (samplecount_ < 2) QX_THROW(QXAPIException("At least two samples must be recorded in a sweep."));
  if (settlingTime_ < 0) QX_THROW(QXAPIException("Sweep settling time must be equal or larger zero."));

  ClientSession& session = getSession();
  // A grid node a device does not have would fail the first point on the
  // sweeper's own thread: read here, so that execute says why. The generator
  // steps trigger grids itself.
  if (!gridIsAwgTrigger_) {
    for (const DeviceRecord& d : devices_) session.getDouble(NodePath(path(d, gridNode_)));
  }
  for (DeviceRecord& d : devices_) {
    d.demods.resize(countChildNodes(d.serial, "demods"));
    d.imps.resize(countChildNodes(d.serial, "imps"));
    d.boxcars.resize(countChildNodes(d.serial, "boxcars"));
    for (DemodRecord& r : d.demods) r.reset();
    for (ImpedanceRecord& r : d.imps) r.enabled = 0, r.controlled = 0, r.rate = NAN, r.currentDemodulator = 0;
    for (BoxcarRecord& r : d.boxcars) r.enabled = 0;
  }

  for (DeviceRecord& d : devices_) {
    if (gridIsOscillator_ && d.family == static_cast<std::uint32_t>(DeviceFamily::Corvan)) {
      QX_LOG(status) << "Device is an Corvan.";
    } else if (!sincfilter_) {
      continue;
    }
    if (gridNode_.empty()) {
      QX_LOG(warning) << "Tried to subscribe to an empty grid node.";
      break;
    }
    d.gridPath = path(d, gridNode_);
    subscribeToDeviceNodes(d.gridPath, true);
  }

  planFastMode();

  anyDemods_ = std::any_of(devices_.begin(), devices_.end(), [](const DeviceRecord& d) {
    return std::any_of(d.demods.begin(), d.demods.end(), [](const DemodRecord& r) { return r.used(); });
  });
  if (minTimeConstant_ == 0 && anyDemods_ && bandwidthcontrol_ != 0) minTimeConstant_ = measureMinimalTimeConstant(0);

  filterOrder_ = static_cast<std::uint64_t>(std::max<std::int64_t>(order_, 0));
  if (order_ == 0) {
    filterOrder_ = 4;
    for (const DeviceRecord& d : devices_) {
      const auto used = std::find_if(d.demods.begin(), d.demods.end(), [](const DemodRecord& r) { return r.used(); });
      if (used == d.demods.end()) continue;
      const std::int64_t read =
          session.getInt(NodePath(demodPath(d, static_cast<std::size_t>(used - d.demods.begin()), "order")));
      if (read < 0) QX_THROW(QXAPIException("Order must be larger than zero."));
      if (read != 0) filterOrder_ = static_cast<std::uint64_t>(read);
      break;
    }
  }
  suppressOnImpedanceDevices();
  settlingFactor_ = settlingTimeFactor(filterOf(filterOrder_), settlingInaccuracy_);
  narrowestBandwidth_ = narrowestBandwidth(filterHardware(), filterOrder_);
  if (bandwidthcontrol_ == 2) refuseMaxBandwidthBelow(maxbandwidth_, narrowestBandwidth_, filterOrder_);
  planBandwidth();
  QX_LOG(debug) << "Sweep fast: " << fastMode_ << ", bandwidth control: " << bandwidthcontrol_
                << ", bw: " << bandwidth_;
  planDemodulatorSnapshot();
  planPoints();
  planImpedanceRanges();
  planFrequencyLimits();
  QX_LOG(debug) << "Used settlingTimeFactor " << settlingFactor_;
  arrangeScan();

  const std::size_t n = gridValues_.size();
  setTimestamps_.assign(n, 0);
  settledTimestamps_.assign(n, 0);
  for (DeviceRecord& d : devices_) d.settledTimestamps.assign(n, 0);
  skippedPoints_.assign(n, 0);
  loopCounter_ = 0;
  runState_ = 0;
  pointCounter_ = 0;
  pointsSet_ = 0;
  currentPoint_ = pointOrder_.empty() ? 0 : pointOrder_.front();
  lastTriggerBits_ = 0;
  lastProcessedTimestamp_ = 0;
  lastTimeConstant_ = std::numeric_limits<double>::quiet_NaN();
  suppressOnImpedanceDevices();

  if (fastMode_) {
    for (DeviceRecord& d : devices_) {
      if (d.gridPath.empty()) d.gridPath = path(d, gridNode_);
      lastGridValue_ = session.getDouble(NodePath(d.gridPath));
      // The first point must show as a change in the streamed frequency.
      if (std::abs(gridValues_[currentPoint_] - lastGridValue_) < d.frequencyResolution) {
        session.setDouble(NodePath(d.gridPath), 1.01 * gridValues_[currentPoint_]);
      }
    }
  }
  echoAllDevices();

  // Runs under the state mutex (execute) or on the worker (re-plans), like every history change.
  if (history_.anyNodeEmpty() || history_.allLastChunksStarted()) history_.growAll();
  history_.limitHistory(historyLength);
  statistics_.clear();
  if (!fastMode_) drainStaleEvents();
  if (awgcontrol_) setupAwgSweep();

  totalTime_ += static_cast<double>(n) * pointOverhead_;
  remainingTime_ = totalTime_;
  remainingTimeParam_->setDouble(totalTime_);  // the whole plan is still ahead
  if (!awgcontrol_) {
    speedFactor_ = 1.0;
    sweepStartTime_ = steadyNow();
    lastProgressTime_ = sweepStartTime_;
  }
  nothingSubscribedWarned_ = false;
  watchedPoint_ = noPointWatched;
  pointCount_ = n;
}

void GeneralSweeper::planFastMode() {
  twoTerminal_ = false;
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& oscillator = *new boost::regex("oscs/[0-9]/freq");
  ClientSession& session = getSession();
  fastMode_ = boost::regex_search(gridNode_, oscillator);
  for (DeviceRecord& d : devices_) {
    d.controlledDemods = 0;
    if (fastMode_) {
      std::vector<std::string> parts;
      boost::split(parts, gridNode_, [](char c) { return c == '/'; });
      try {
        if (parts.size() < 3) throw std::invalid_argument("short");
        std::size_t used = 0;
        const long long index = std::stoll(parts[1], &used);
        if (used != parts[1].size() || index < 0) throw std::invalid_argument("no number");
        oscillatorIndex_ = static_cast<std::uint64_t>(index);
        QX_LOG(debug) << "Oscillator index " << oscillatorIndex_ << " for path " << gridNode_;
      } catch (const std::exception&) {
        QX_LOG(warning) << "Oscillator index not found for path " << gridNode_;
      }
    }
    for (std::size_t i = 0; i < d.demods.size(); ++i) {
      DemodRecord& r = d.demods[i];
      try {
        r.oscselect = static_cast<std::uint64_t>(session.getInt(NodePath(demodPath(d, i, "oscselect"))));
      } catch (const QXException&) {
        // Devices without oscselect nodes have a fixed assignment.
        static const std::uint64_t tolm[8] = {0, 0, 0, 1, 1, 1, 0, 1};
        static const std::uint64_t other[8] = {0, 0, 0, 0, 1, 1, 1, 1};
        const bool isTolm = d.family == static_cast<std::uint32_t>(DeviceFamily::Tolm);
        if (!isTolm) {
          QX_LOG(error) << "All newer devices should have a valid oscselect node for the demodulators.";
        }
        for (std::size_t k = 0; k < d.demods.size(); ++k) {
          DemodRecord& q = d.demods[k];
          q.oscselect = oscillatorIndex_;
          q.active = fastMode_ && (isTolm ? tolm : other)[k % 8] == oscillatorIndex_;
          if (q.active && q.subscribed) d.controlledDemods = 1;
        }
        break;
      }
      r.active = fastMode_ && r.oscselect == oscillatorIndex_;
      if (r.active && r.subscribed) d.controlledDemods = 1;
    }
    planImpedanceUnits(d);
  }
  if (!fastMode_) {
    QX_LOG(status) << "Sweeper will run in slower synchronous set mode "
                   << "as sweep parameter is not a oscillator frequency.";
  } else if (std::none_of(devices_.begin(), devices_.end(), [](const DeviceRecord& d) { return d.controlledDemods; })) {
    fastMode_ = false;
    QX_LOG(warning) << "Sweeper will run in slower synchronous set mode. "
                    << "Enable controlled demodulators to get fast mode.";
  }
}

void GeneralSweeper::planBandwidth() {
  ClientSession& session = getSession();
  auto forUsed = [&](auto&& f) {
    for (DeviceRecord& d : devices_) {
      for (std::size_t i = 0; i < d.demods.size(); ++i) {
        if (d.demods[i].used()) f(d, i, d.demods[i]);
      }
    }
  };
  auto readRates = [&] {
    for (DeviceRecord& d : devices_) {
      for (std::size_t i = 0; i < d.demods.size(); ++i) {
        d.demods[i].rate = session.getDouble(NodePath(demodPath(d, i, "rate")));
        d.demods[i].order = filterOrder_;
      }
    }
  };
  if (!fastMode_ && bandwidthcontrol_ != 0) {
    if (bandwidth_ <= 0 || bandwidthcontrol_ == 2) {
      bandwidth_ = 2000;
      double highestOmegaLimited = 0;
      forUsed([&](DeviceRecord& d, std::size_t i, DemodRecord& r) {
        const double f = oscillatorFrequency(d, r);
        if (!(f > 0)) return;
        double candidate = omegaLimit(f);
        if (r.usedByImpedance) {
          r.sinc = session.getInt(NodePath(demodPath(d, i, "sinc"))) == 1;
          if (r.sinc) candidate = std::min(f, 50.0);
        } else {
          r.sinc = sincfilter_ && f < 50;
          if (r.sinc) candidate = f;
          session.setInt(NodePath(demodPath(d, i, "sinc")), r.sinc);
        }
        if (!r.sinc) highestOmegaLimited = std::max(highestOmegaLimited, f);
        bandwidth_ = std::min(bandwidth_, candidate);
      });
      if (highestOmegaLimited > 0) {
        refuseOmegaSuppressionBeyond(omegasuppression_, filterOrder_,
                                   largestSuppressionAbove(narrowestBandwidth_, filterOrder_, highestOmegaLimited),
                                   highestOmegaLimited);
      }
    } else if (bandwidthcontrol_ == 1) {
      forUsed([&](DeviceRecord& d, std::size_t i, DemodRecord& r) {
        const double f = oscillatorFrequency(d, r);
        if (!(f > 0)) return;
        if (r.usedByImpedance) {
          r.sinc = session.getInt(NodePath(demodPath(d, i, "sinc"))) == 1;
        } else {
          r.sinc = sincfilter_ && omegaLimit(f) < bandwidth_;
          session.setInt(NodePath(demodPath(d, i, "sinc")), r.sinc);
        }
      });
    }
    const double tc = tcToBandwidthNep(filterOf(filterOrder_), bandwidth_);
    forUsed([&](DeviceRecord& d, std::size_t i, DemodRecord&) {
      session.setInt(NodePath(demodPath(d, i, "order")), static_cast<std::int64_t>(filterOrder_));
      session.setDouble(NodePath(demodPath(d, i, "timeconstant")), tc);
    });
    readRates();
  } else if (fastMode_ && bandwidthcontrol_ != 0) {
    forUsed([&](DeviceRecord& d, std::size_t i, DemodRecord&) {
      session.setInt(NodePath(demodPath(d, i, "order")), static_cast<std::int64_t>(filterOrder_));
    });
    readRates();
    bool anyRate = false;
    forUsed([&](DeviceRecord&, std::size_t, DemodRecord& r) { anyRate = anyRate || r.rate > 0.01; });
    if (!anyRate) {
      QX_LOG(warning) << "All subscribed demodulator sampling rates are smaller than 10mHz. "
                      << "Will force higher value.";
      forUsed([&](DeviceRecord& d, std::size_t i, DemodRecord& r) {
        session.setDouble(NodePath(demodPath(d, i, "rate")), 200);
        r.rate = 200;
      });
    }
  } else {
    double largestTc = minTimeConstant_;
    std::uint64_t largestOrder = filterOrder_;
    double largestSettling = 0;
    for (DeviceRecord& d : devices_) {
      for (std::size_t i = 0; i < d.demods.size(); ++i) {
        DemodRecord& r = d.demods[i];
        if (r.used()) {
          const double t = session.getDouble(NodePath(demodPath(d, i, "timeconstant")));
          r.rate = session.getDouble(NodePath(demodPath(d, i, "rate")));
          const auto o = static_cast<std::uint64_t>(session.getInt(NodePath(demodPath(d, i, "order"))));
          const double s = settlingTimeFactor(filterOf(o), settlingInaccuracy_);
          if (t > largestTc) largestTc = t, largestOrder = o;
          if (s * t > largestSettling) largestSettling = s * t, settlingFactor_ = s;
        }
        if (settlingTc_ != settlingFactor_) {
          settlingTc_ = settlingFactor_;
          settlingTcParam_->setDouble(settlingTc_);
        }
      }
    }
    if (largestTc == 0) {
      QX_LOG(error) << "Timeconstant is zero. This condition is illegal and could "
                    << "only be triggered if no demodulator is subscribed.";
    }
    bandwidth_ = tcToBandwidthNep(filterOf(largestOrder), largestTc);
  }
}

void GeneralSweeper::planDemodulatorSnapshot() {
  ClientSession& session = getSession();
  sincActive_ = false;
  anySinc_ = false;
  minRate_ = 1e6;
  minHarmonicSet_ = false;
  minHarmonic_ = 1;
  for (DeviceRecord& d : devices_) {
    for (std::size_t i = 0; i < d.demods.size(); ++i) {
      DemodRecord& r = d.demods[i];
      if (r.used()) {
        r.timeconstant = session.getDouble(NodePath(demodPath(d, i, "timeconstant")));
        r.order = static_cast<std::uint64_t>(session.getInt(NodePath(demodPath(d, i, "order"))));
        r.harmonic = static_cast<std::uint64_t>(session.getInt(NodePath(demodPath(d, i, "harmonic"))));
        const bool sinc = session.getInt(NodePath(demodPath(d, i, "sinc"))) == 1;
        r.sinc = sinc;
        r.bandwidth = tcToBandwidthNep(filterOf(r.order), r.timeconstant);
        if (bandwidthcontrol_ != 0 && fastMode_) {
          // The run loop switches the filter per point.
          session.setInt(NodePath(demodPath(d, i, "sinc")), 0);
          r.sinc = 0;
        } else {
          anySinc_ = anySinc_ || sinc;
          if (r.active) sincActive_ = sincActive_ || anySinc_;
        }
        minRate_ = std::min(minRate_, r.rate);
        minHarmonic_ = minHarmonicSet_ ? std::min(minHarmonic_, r.harmonic) : r.harmonic;
        minHarmonicSet_ = true;
      }
      QX_LOG(debug) << "D" << i << " " << d.serial << ": subscribed=" << int(r.subscribed) << ", active="
                    << int(r.active) << ", sinc=" << int(r.sinc) << ", harm=" << r.harmonic << ", order=" << r.order
                    << ", rate=" << r.rate << ", tc=" << r.timeconstant;
    }
  }
}

void GeneralSweeper::planPoints() {
  ClientSession& session = getSession();
  double maxBw[9] = {};
  for (std::uint64_t o = 1; o <= 8; ++o) {
    maxBw[o] = tcToBandwidthNep(filterOf(o), minTimeConstant_);
    if (bandwidthcontrol_ == 2) maxBw[o] = std::min(maxBw[o], maxbandwidth_);
  }
  gridValues_ = makeGrid(start_, stop_, samplecount_, xmapping_);
  logAutoBandwidth_ = xmapping_ == 1 && bandwidthcontrol_ == 2;
  const std::size_t n = gridValues_.size();

  totalTime_ = 0;
  pointOverhead_ = anyDemods_ ? static_cast<double>(averagingSample_) / minRate_
                              : (fastMode_ ? 0.015 : 0.1) + 0.005 + 0.001 * static_cast<double>(bandwidthcontrol_);
  const HwTimeConstant hw = filterHardware();

  double sincPeriod = 0;
  if (!fastMode_) {
    for (DeviceRecord& d : devices_) {
      for (std::size_t i = 0; i < d.demods.size(); ++i) {
        if (!d.demods[i].subscribed || !d.demods[i].sinc) continue;
        const auto osc = session.getInt(NodePath(demodPath(d, i, "oscselect")));
        const auto harmonic = session.getInt(NodePath(demodPath(d, i, "harmonic")));
        const double f = session.getDouble(NodePath(path(d, "oscs/" + std::to_string(osc) + "/freq")));
        if (f > 0) sincPeriod = std::max(sincPeriod, 1.0 / (f * static_cast<double>(harmonic)));
      }
    }
  }

  // Boxcars average whole periods: a swept one settles over its periods of
  // each point, a fixed one over two of its own measurements.
  bool sweptBoxcar = false;
  double sweptBoxcarPeriods = 0;
  double boxcarSettle = 0;
  try {
    for (DeviceRecord& d : devices_) {
      for (std::size_t j = 0; j < d.boxcars.size(); ++j) {
        BoxcarRecord& b = d.boxcars[j];
        if (!b.subscribed) continue;
        const std::string base = path(d, "boxcars/" + std::to_string(j) + "/");
        b.enabled = session.getInt(NodePath(base + "enable")) == 1;
        const auto periods = static_cast<double>(session.getInt(NodePath(base + "periods")));
        const auto osc = static_cast<std::uint64_t>(session.getInt(NodePath(base + "oscselect")));
        const double f = session.getDouble(NodePath(path(d, "oscs/" + std::to_string(osc) + "/freq")));
        if (fastMode_ && osc == oscillatorIndex_) {
          sweptBoxcar = true;
          sweptBoxcarPeriods = periods;
        } else if (f > 0) {
          boxcarSettle = std::max(boxcarSettle, 2 * periods / f);
        }
        if (!b.enabled) {
          QX_LOG(warning) << "Boxcar " << j << " is subscribed but not enabled.";
        }
      }
    }
  } catch (const QXException&) {
    QX_LOG(warning) << "Cannot access boxcar registers.";
  }

  pointBandwidth_.assign(n, 0);
  pointTimeConstant_.assign(n, 0);
  pointSettlingTime_.assign(n, 0);
  pointSinc_.assign(n, 0);
  pointOnePeriod_.assign(n, 0);
  pointAveragingTc_.assign(n, 0);
  const double harmonic = static_cast<double>(minHarmonic_);
  double highestOmegaLimited = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double f = minHarmonicSet_ ? gridValues_[i] * harmonic : gridValues_[i];
    bool sincOn = fastMode_ && anySinc_;
    double bw = bandwidth_;
    if (fastMode_ && bandwidthcontrol_ == 2) {
      if (sincfilter_ && f < 50) {
        bw = f;
        sincOn = true;
      } else if (bandwidthoverlap_) {
        bw = omegaLimit(f);
        highestOmegaLimited = std::max(highestOmegaLimited, f);
      } else {
        const double step = i == 0 ? gridValues_[1] - gridValues_[0] : gridValues_[i] - gridValues_[i - 1];
        bw = std::min(omegaLimit(f), 0.5 * harmonic * step);
        highestOmegaLimited = std::max(highestOmegaLimited, f);
      }
    }
    if (fastMode_ && bandwidthcontrol_ == 1 && sincfilter_ && f != 0) sincOn = sincOn || omegaLimit(f) < bw;
    bw = std::min(bw, maxBw[std::min<std::uint64_t>(filterOrder_, 8)]);
    const double tc = tcToBandwidthNep(filterOf(filterOrder_), bw);
    const double tcHw = hw.registerToTimeConstant(hw.timeConstantToRegister(tc));
    pointTimeConstant_[i] = tcHw;
    pointBandwidth_[i] = tcToBandwidthNep(filterOf(filterOrder_), tcHw);
    const double period = f != 0 ? 1.0 / f : 0.0;
    const double x = sincOn ? period : sincPeriod;
    pointAveragingTc_[i] = anyDemods_ ? std::max(tcHw, x) : 0.0;
    double settle = std::max({sweptBoxcar ? 2 * sweptBoxcarPeriods * period : 0.0, boxcarSettle, settlingTime_});
    if (anyDemods_) settle = std::max(settle, settlingFactor_ * tcHw + 2 * x);
    pointSettlingTime_[i] = settle;
    pointSinc_[i] = sincOn;
    totalTime_ += pointAveragingSeconds(i) + settle;
  }
  if (highestOmegaLimited > 0) {
    refuseOmegaSuppressionBeyond(omegasuppression_, filterOrder_,
                                   largestSuppressionAbove(narrowestBandwidth_, filterOrder_, highestOmegaLimited),
                                   highestOmegaLimited);
  }
}

void GeneralSweeper::arrangeScan() {
  auto mirror = [](auto& v) { v.insert(v.end(), v.rbegin(), v.rend()); };
  auto reverse = [](auto& v) { std::reverse(v.begin(), v.end()); };
  if (scan_ == 2) {
    mirror(gridValues_), mirror(pointBandwidth_), mirror(pointTimeConstant_), mirror(pointSettlingTime_);
    mirror(pointSinc_), mirror(pointOnePeriod_), mirror(pointAveragingTc_);
    totalTime_ *= 2;
  } else if (scan_ == 3) {
    reverse(gridValues_), reverse(pointBandwidth_), reverse(pointTimeConstant_), reverse(pointSettlingTime_);
    // The one-period marks are already set by the impedance preparation, so
    // they turn with their frequencies.
    reverse(pointSinc_), reverse(pointOnePeriod_), reverse(pointAveragingTc_);
  }
  pointOrder_ = makePointOrder(gridValues_.size(), scan_);
}

void GeneralSweeper::drainStaleEvents() {
  for (int i = 0; i < 10; ++i) {
    if (!pollEvent()) break;
    updateStatsList(eventPathLowerCase(*eventBuffer_));
  }
}

}  // namespace qorvex
