#include "modules/sweeper/demodulators_mastermind.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "device/types/device_type_code.hpp"
#include "modules/sweeper/device_paths.hpp"
#include "modules/sweeper/filter_reach.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/demodulator_filter.hpp"
#include "utils/clock/numeric.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

std::string demodNode(const DemodKey& key, const char* leaf) {
  return "/" + key.device.toLowerString() + "/demods/" + std::to_string(key.index) + "/" + leaf;
}

double nepConversion(std::int64_t order, double x) {
  return tcToBandwidthNep(DemodulatorFilter{static_cast<std::uint64_t>(order)}, x);
}

// The order in force: the device's when the setting is 0, else the setting,
// written to the device.
std::int64_t readOrWriteOrder(ClientSession& session, const DemodKey& key, std::int64_t order) {
  const NodePath node(demodNode(key, "order"));
  if (order == 0) return session.getInt(node);
  session.setInt(node, order);
  return order;
}

}  // namespace

class DemodulatorsMastermind::Impl {
public:
  virtual ~Impl() = default;
  virtual void apply() {}
  virtual void onGridPointIndex(std::uint64_t) {}
  virtual bool onBandwidthChanged() { return false; }
  virtual bool onOrderChanged() { return false; }
  virtual bool onOmegaSuppressionChanged() { return false; }
  virtual bool onOverlapChanged() { return false; }
  virtual bool onMaxBandwidthChanged() { return false; }
};

namespace {

using Impl = DemodulatorsMastermind::Impl;

// The device's own filters, read back at the start of a pass.
class ManualModeImpl final : public Impl {
public:
  ManualModeImpl(BriskSweeperParameters& p, const std::set<DemodKey>& d, ClientSession& s)
      : parameters_(p), demodulators_(d), session_(s) {}
  void onGridPointIndex(std::uint64_t index) override {
    if (index != 0) return;
    DemodulatorSettingsMap map;
    for (const DemodKey& key : demodulators_) {
      const double tc = session_.getDouble(NodePath(demodNode(key, "timeconstant")));
      const std::int64_t order = session_.getInt(NodePath(demodNode(key, "order")));
      map[key] = {tc, nepConversion(order, tc), order};
    }
    parameters_.demodulatorSettings.set(map);
  }

private:
  BriskSweeperParameters& parameters_;
  const std::set<DemodKey>& demodulators_;
  ClientSession& session_;
};

// One bandwidth for every point.
class FixedModeImpl final : public Impl {
public:
  FixedModeImpl(BriskSweeperParameters& p, const DemodulatorSettingsBlock& b, const std::set<DemodKey>& d,
                ClientSession& s)
      : parameters_(p), settings_(b), demodulators_(d), session_(s) {
    apply();
  }
  void apply() override {
    DemodulatorSettingsMap map;
    for (const DemodKey& key : demodulators_) {
      const std::int64_t order = readOrWriteOrder(session_, key, settings_.order);
      const double tc = nepConversion(order, settings_.bandwidth);
      session_.setDouble(NodePath(demodNode(key, "timeconstant")), tc);
      map[key] = {tc, settings_.bandwidth, order};
    }
    parameters_.demodulatorSettings.set(map);
  }
  void onGridPointIndex(std::uint64_t index) override {
    if (index == 0) apply();
  }
  bool onBandwidthChanged() override {
    apply();
    return true;
  }
  bool onOrderChanged() override {
    apply();
    return true;
  }

private:
  BriskSweeperParameters& parameters_;
  const DemodulatorSettingsBlock& settings_;
  const std::set<DemodKey>& demodulators_;
  ClientSession& session_;
};

struct DemodPlan {
  std::vector<DemodFrequency> frequencies;
  std::vector<double> limits;
  std::int64_t order = 0;
  double minTimeConstant = std::numeric_limits<double>::quiet_NaN();
  double maxTimeConstant = std::numeric_limits<double>::quiet_NaN();
};

// Per point the widest bandwidth that damps the oscillator component enough
// and stays inside the spacing of the grid.
class AutoModeImpl final : public Impl {
public:
  AutoModeImpl(const ConstBriskSweeperParameters& v, BriskSweeperParameters& p, const DemodulatorSettingsBlock& b,
               const std::set<DemodKey>& d, ClientSession& s)
      : view_(v), parameters_(p), settings_(b), demodulators_(d), session_(s) {}

  void onGridPointIndex(std::uint64_t index) override {
    if (index >= view_.grid.size()) return;
    if (index == 0) {
      plan();
      lastWritten_.clear();
    }
    applyPoint(index);
  }
  bool onOrderChanged() override { return true; }
  bool onOmegaSuppressionChanged() override { return true; }
  bool onOverlapChanged() override { return true; }
  bool onMaxBandwidthChanged() override { return true; }

private:
  void plan() {
    plans_.clear();
    std::map<DeviceSerial, std::pair<double, double>> limits;
    for (const DemodKey& key : demodulators_) {
      if (limits.count(key.device)) continue;
      const std::string root = "/" + key.device.toLowerString() + "/system/properties/";
      limits[key.device] = {session_.getDouble(NodePath(root + "mintimeconstant")),
                            session_.getDouble(NodePath(root + "maxtimeconstant"))};
    }
    for (const DemodKey& key : demodulators_) {
      DemodPlan p;
      p.frequencies = demodulatorFrequencies(key, view_.gridSettings, view_.deviceType, session_);
      if (settings_.bandwidthOverlap) {
        p.limits.assign(p.frequencies.size(), settings_.maxBandwidth);
      } else {
        std::vector<double> rf;
        for (const auto& f : p.frequencies) rf.push_back(f.rf);
        p.limits = bandwidthLimitsFromSpacing(rf);
        for (double& l : p.limits) l = std::min(l, settings_.maxBandwidth);
      }
      p.order = readOrWriteOrder(session_, key, settings_.order);
      p.minTimeConstant = limits[key.device].first;
      p.maxTimeConstant = limits[key.device].second;
      refuseUnreachable(p);
      plans_[key] = std::move(p);
    }
  }

  // What the longest filter of the device cannot give is refused, not run
  // with a filter beyond the device's (settling for ages) or wider than asked.
  void refuseUnreachable(const DemodPlan& p) const {
    if (p.order < 1 || !(p.maxTimeConstant > 0) || !std::isfinite(p.maxTimeConstant)) return;
    const auto order = static_cast<std::uint64_t>(p.order);
    refuseMaxBandwidthBelow(settings_.maxBandwidth, nepConversion(p.order, p.maxTimeConstant), order);
    double highest = 0;
    for (const DemodFrequency& f : p.frequencies) highest = std::max(highest, f.oscillator);
    if (highest > 0) {
      refuseOmegaSuppressionBeyond(settings_.omegaSuppression, order,
                                   largestSuppressionWithin(p.maxTimeConstant, p.order, highest), highest);
    }
  }

  void applyPoint(std::uint64_t i) {
    DemodulatorSettingsMap map;
    for (const DemodKey& key : demodulators_) {
      const auto found = plans_.find(key);
      // Added during the pass: planned at the next start.
      if (found == plans_.end() || i >= found->second.frequencies.size()) continue;
      const DemodPlan& p = found->second;
      const double f = p.frequencies[i].oscillator;
      const NodePath tcNode(demodNode(key, "timeconstant"));
      double tc;
      if (nearlyEqual(f, 0.0)) {
        tc = session_.getDouble(tcNode);
        lastWritten_[key] = tc;
      } else {
        tc = omegaSuppressionTimeConstant(settings_.omegaSuppression, p.order, f);
        if (tc < p.minTimeConstant) tc = p.minTimeConstant;
        if (tc > p.maxTimeConstant) tc = p.maxTimeConstant;
      }
      const double b = std::min(nepConversion(p.order, tc), p.limits[i]);
      const double t = nepConversion(p.order, b);
      const auto last = lastWritten_.find(key);
      if (last == lastWritten_.end() || !nearlyEqual(last->second, t)) session_.setDouble(tcNode, t);
      lastWritten_[key] = t;
      map[key] = {t, b, p.order};
    }
    parameters_.demodulatorSettings.set(map);
  }

  const ConstBriskSweeperParameters& view_;
  BriskSweeperParameters& parameters_;
  const DemodulatorSettingsBlock& settings_;
  const std::set<DemodKey>& demodulators_;
  ClientSession& session_;
  std::map<DemodKey, DemodPlan> plans_;
  std::map<DemodKey, double> lastWritten_;
};

}  // namespace

DemodulatorsMastermind::DemodulatorsMastermind(ClientSession& session, const ConstBriskSweeperParameters& view,
                                               BriskSweeperParameters& parameters)
    : session_(session), view_(view), parameters_(parameters) {
  indexConnection_ = parameters_.gridPointIndex.connect(
      [this](const std::uint64_t& index) {
        if (mode_) mode_->onGridPointIndex(index);
      },
      0);
  setMode(2);
  parameters_.demodulatorSettings.set({});
}

DemodulatorsMastermind::~DemodulatorsMastermind() { indexConnection_.disconnect(); }

void DemodulatorsMastermind::setMode(std::int64_t mode) {
  std::unique_ptr<Impl> next;
  switch (mode) {
    case 0: next = std::make_unique<ManualModeImpl>(parameters_, demodulators_, session_); break;
    case 1: next = std::make_unique<FixedModeImpl>(parameters_, settings_, demodulators_, session_); break;
    case 2: next = std::make_unique<AutoModeImpl>(view_, parameters_, settings_, demodulators_, session_); break;
    default: QX_THROW(QXException("Unsupported bandwidth mode."));
  }
  mode_ = std::move(next);
}

bool DemodulatorsMastermind::setBandwidth(double value) {
  settings_.bandwidth = value;
  return mode_->onBandwidthChanged();
}
bool DemodulatorsMastermind::setOrder(std::int64_t value) {
  settings_.order = value;
  return mode_->onOrderChanged();
}
bool DemodulatorsMastermind::setOmegaSuppression(double value) {
  settings_.omegaSuppression = value;
  return mode_->onOmegaSuppressionChanged();
}
bool DemodulatorsMastermind::setMaxBandwidth(double value) {
  settings_.maxBandwidth = value;
  return mode_->onMaxBandwidthChanged();
}
bool DemodulatorsMastermind::setBandwidthOverlap(bool value) {
  settings_.bandwidthOverlap = value;
  return mode_->onOverlapChanged();
}

void DemodulatorsMastermind::addDemodulator(const DeviceSerial& device, std::uint64_t index) {
  if (demodulators_.insert(DemodKey{device, index}).second) mode_->apply();
}

void DemodulatorsMastermind::removeDemodulator(const DeviceSerial& device, std::uint64_t index) {
  if (demodulators_.erase(DemodKey{device, index}) != 0) mode_->apply();
}

void DemodulatorsMastermind::clearDemodulators() {
  if (demodulators_.empty()) return;
  demodulators_.clear();
  mode_->apply();
}

std::vector<DemodFrequency> demodulatorFrequencies(const DemodKey& key, const GridSettings& settings,
                                                   const DeviceType& deviceType, ClientSession& session) {
  const auto h = static_cast<double>(session.getInt(NodePath(demodNode(key, "harmonic"))));
  const auto o = static_cast<std::uint64_t>(session.getInt(NodePath(demodNode(key, "oscselect"))));
  const auto a = static_cast<std::uint64_t>(session.getInt(NodePath(demodNode(key, "adcselect"))));
  const std::string root = "/" + key.device.toLowerString() + "/";
  double u = session.getDouble(NodePath(root + oscillatorFrequencyPath(std::to_string(o))));
  double c = 0;
  if (deviceType.type() == DeviceTypeCode::BriskLI && a < 2) {
    c = session.getDouble(NodePath(root + centerFrequencyPath(std::to_string(a))));
  }
  std::vector<DemodFrequency> out;
  out.reserve(settings.size());
  for (const GridSettingsList& point : settings) {
    for (const GridSetting& s : point) {
      if (parseOscillatorFrequencyPath(s.path) == o) u = settingNumber(root + s.path, s.value);
      if (parseCenterFrequencyPath(s.path) == a) c = settingNumber(root + s.path, s.value);
    }
    out.push_back({u, h * u + c});
  }
  return out;
}

SettlingTimeMastermind::SettlingTimeMastermind(BriskSweeperParameters& parameters) : parameters_(parameters) {
  connection_ = parameters_.demodulatorSettings.connect([this](const DemodulatorSettingsMap&) { update(); }, 0);
  parameters_.effectiveSettlingTime.set(0);
}

void SettlingTimeMastermind::setSettlingTime(double seconds) {
  settlingTime_ = seconds;
  update();
}

void SettlingTimeMastermind::setInaccuracy(double inaccuracy) {
  inaccuracy_ = inaccuracy;
  update();
}

void SettlingTimeMastermind::update() {
  const DemodulatorSettingsMap empty;
  const DemodulatorSettingsMap& settings =
      parameters_.demodulatorSettings.hasValue() ? parameters_.demodulatorSettings.get() : empty;
  parameters_.effectiveSettlingTime.set(effectiveSettlingTime(settings, settlingTime_, inaccuracy_));
}

}  // namespace qorvex
