#include "modules/sweeper/brisk_sweeper_nodes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/regex.hpp>

#include "device/types/device_type_code.hpp"
#include "logging/logger.hpp"
#include "modules/sweeper/device_utils.hpp"
#include "modules/sweeper/module_param_builder.hpp"
#include "modules/sweeper/sweeper_parameters.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/demodulator_filter.hpp"
#include "qxInterface/qxCore/waves/path_signal_pair.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/path/path_utils.hpp"

namespace qorvex {

std::string expandMultibandGridNode(const std::string& text) {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& compact = *new boost::regex("(/dev[0-9]+).multiband/sigins([0-9])/oscs([0-9])");
  boost::smatch m;
  if (!boost::regex_search(text, m, compact) || !m[1].matched || !m[2].matched || !m[3].matched) return text;
  return m[1].str() + "/multiband/sigins/" + m[2].str() + "/oscs/" + m[3].str();
}

BriskSweeperNodes::BriskSweeperNodes(ModuleParamFactory factory, std::string moduleName, ClientSession& session,
                                     std::function<void()> onChange)
    : session_(session),
      onChange_(std::move(onChange)),
      moduleName_(std::move(moduleName)),
      demodulators_(session, view_, parameters_),
      settling_(parameters_) {
  remainingTimeConnection_ =
      parameters_.gridPointIndex.connect([this](const std::uint64_t& i) { onGridPointIndex(i); }, 0);
  declare(factory);
  onChangeGrid();
}

void BriskSweeperNodes::declare(ModuleParamFactory& factory) {
  namespace n = sweeper_nodes;
  auto pass = [this] { newPass(); };
  auto ignored = [](const std::string& name) {
    return [name] {
      QX_LOG(warning) << "Ignored node setting in the " << "sweep" << ": " << name
                      << ", the node is not supported for this device";
    };
  };
  auto grid = [this] { onChangeGrid(); };
  declareParam(n::device, factory).bind(&view_.device).onChange([this] { onChangeDevice(); }).buildAndKeep(device_);
  declareParam(n::gridnode, factory).bind(&gridNode_).onChange([this] { onChangeGridNode(); }).buildAndDrop();
  declareParam(n::start, factory).onChange(grid).buildAndKeep(start_);
  declareParam(n::stop, factory).onChange(grid).buildAndKeep(stop_);
  declareParam(n::loopcount, factory).bind(&loopcount_).onChange(pass).buildAndDrop();
  declareParam(n::endless, factory).bind(&endless_).buildAndDrop();
  declareParam(n::samplecount, factory).onChange(grid).buildAndKeep(samplecount_);
  declareParam(n::settlingTime, factory)
      .onChange([this] {
        settling_.setSettlingTime(settlingTime_->getDouble());
        newPass();
      })
      .buildAndKeep(settlingTime_);
  declareParam(n::settlingTc, factory)
      .onChange([this] {
        const double x = tcToInaccuracy(settlingTc_->getDouble());
        settlingInaccuracy_->setDoubleSilently(x);
        settling_.setInaccuracy(x);
        newPass();
      })
      .buildAndKeep(settlingTc_);
  declareParam(n::settlingInaccuracy, factory)
      .onChange([this] {
        applyOrderRule();
        settling_.setInaccuracy(settlingInaccuracy_->getDouble());
        newPass();
      })
      .buildAndKeep(settlingInaccuracy_);
  declareParam(n::bandwidthcontrol, factory)
      .bind(&view_.bandwidthControl)
      .onChange([this] {
        demodulators_.setMode(view_.bandwidthControl);
        newPass();
      })
      .buildAndKeep(bandwidthcontrol_);
  declareParam(n::xmapping, factory).onChange(grid).buildAndKeep(xmapping_);
  declareParam(n::phaseunwrap, factory)
      .onChange([this] {
        view_.phaseUnwrap = phaseunwrap_->getInt() != 0;
        newPass();
      })
      .buildAndKeep(phaseunwrap_);
  declareParam(n::scan, factory).bind(&view_.scan).onChange(grid).buildAndDrop();
  declareParam(n::order, factory)
      .onChange([this] {
        applyOrderRule();
        if (demodulators_.setOrder(order_->getInt())) newPass();
      })
      .buildAndKeep(order_);
  declareParam(n::bandwidth, factory)
      .onChange([this] {
        if (demodulators_.setBandwidth(bandwidth_->getDouble())) newPass();
      })
      .buildAndKeep(bandwidth_);
  declareParam(n::maxbandwidth, factory)
      .onChange([this] {
        if (demodulators_.setMaxBandwidth(maxbandwidth_->getDouble())) newPass();
      })
      .buildAndKeep(maxbandwidth_);
  declareParam(n::bandwidthoverlap, factory)
      .onChange([this] {
        if (demodulators_.setBandwidthOverlap(bandwidthoverlap_->getInt() != 0)) newPass();
      })
      .buildAndKeep(bandwidthoverlap_);
  declareParam(n::omegasuppression, factory)
      .onChange([this] {
        if (demodulators_.setOmegaSuppression(omegasuppression_->getDouble())) newPass();
      })
      .buildAndKeep(omegasuppression_);
  declareParam(n::averagingTc, factory).bind(&view_.averagingTc).onChange(pass).buildAndDrop();
  declareParam(n::averagingSample, factory).bind(&view_.averagingSamples).onChange(pass).buildAndDrop();
  declareParam(n::averagingTime, factory).bind(&view_.averagingTime).onChange(pass).buildAndDrop();
  declareParam(n::sincfilter, factory).onChange(ignored("sincfilter")).buildAndDrop();
  declareParam(n::clearhistory, factory).onChange(pass).buildAndKeep(clearhistory_);
  declareParam(n::historylength, factory).bind(&historylength_).buildAndDrop();
  declareParam(n::remainingtime, factory).buildAndKeep(remainingtime_);
  declareParam(n::awgcontrol, factory).onChange(ignored("awgcontrol")).buildAndDrop();
  declareParam(n::filtermode, factory).onChange(ignored("filtermode")).buildAndDrop();
}

void BriskSweeperNodes::newPass() {
  remainingtime_->setDouble(std::numeric_limits<double>::quiet_NaN());
  onChange_();
}

bool BriskSweeperNodes::clearHistoryRequested() {
  if (clearhistory_->getInt() == 0) return false;
  clearhistory_->setInt(0);
  return true;
}

void BriskSweeperNodes::onChangeDevice() {
  try {
    const std::vector<std::string> ids = splitDevices(view_.device);
    if (ids.size() >= 2) QX_THROW(QXAPIException("The " + moduleName_ + " only supports a single device."));
    const std::vector<DeviceType> types = queryDeviceTypes(ids, session_);
    const DeviceTypeCode code = types.front().type();
    if (code != DeviceTypeCode::BriskLI && code != DeviceTypeCode::DunelLI) {
      QX_THROW(QXAPIException("The " + moduleName_ + " does not support the device type: " + types.front().typeName() +
                              "."));
    }
    view_.timebase = session_.getTimeBase(joinNodePath(view_.device, "/system/properties/timebase"));
    view_.deviceType = types.front();
  } catch (...) {
    view_.device.clear();
    view_.timebase = std::numeric_limits<double>::quiet_NaN();
    view_.deviceType = DeviceType();
    throw;
  }
  newPass();
}

void BriskSweeperNodes::onChangeGridNode() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& root = *new boost::regex("^(/dev[0-9]+/|/qx/)", boost::regex::icase);
  gridNode_ = expandMultibandGridNode(gridNode_);
  const std::string device = deviceIdFromPath(gridNode_);
  if (!device.empty()) {
    device_->setString(DeviceSerial(device).toLowerString());
    gridNode_ = boost::regex_replace(gridNode_, root, "", boost::format_first_only);
  } else if (!gridNode_.empty() && gridNode_.front() == '/') {
    gridNode_.erase(0, 1);
  }
  view_.gridSettings = makeGridSettings(view_.grid, gridNode_, rfBandTable());
  newPass();
}

void BriskSweeperNodes::onChangeGrid() {
  const double start = start_->getDouble();
  const double stop = stop_->getDouble();
  if (start <= 0 || stop <= 0) xmapping_->setIntSilently(0);
  SweepGrid grid = makeGridPoints();
  GridSettings settings = makeGridSettings(grid, gridNode_, rfBandTable());
  view_.grid = std::move(grid);
  view_.gridSettings = std::move(settings);
  newPass();
}

void BriskSweeperNodes::applyOrderRule() {
  const std::int64_t order = order_->getInt();
  if (order == 0) return;
  settlingTc_->setDoubleSilently(
      settlingTimeFactor(DemodulatorFilter{static_cast<std::uint64_t>(order)}, settlingInaccuracy_->getDouble()));
}

SweepGrid BriskSweeperNodes::makeRawGridPoints() const {
  return makeGrid(start_->getDouble(), stop_->getDouble(), static_cast<std::uint64_t>(samplecount_->getInt()),
                  xmapping_->getInt());
}

SweepGrid BriskSweeperNodes::makeGridPoints() const { return applyScanOrder(makeRawGridPoints(), view_.scan); }

void BriskSweeperNodes::subscribe(const std::string& path) {
  view_.subscribedPaths.insert(NodePath(path));
  const DeviceSerial serial = DeviceSerial::fromPath(path);
  device_->setString(serial.toLowerString());
  if (const auto d = demodIndexFromSamplePath(path)) demodulators_.addDemodulator(serial, *d);
}

void BriskSweeperNodes::unsubscribe(const std::string& path) {
  view_.subscribedPaths.erase(NodePath(path));
  if (const auto d = demodIndexFromSamplePath(path)) {
    demodulators_.removeDemodulator(DeviceSerial(deviceIdFromPath(path)), *d);
  }
}

void BriskSweeperNodes::unsubscribeAll() {
  view_.subscribedPaths.clear();
  demodulators_.clearDemodulators();
}

void BriskSweeperNodes::onGridPointIndex(std::uint64_t i) {
  const auto n = static_cast<double>(view_.grid.size());
  double estimate;
  if (i == 0) {
    sweepStartTime_ = std::chrono::steady_clock::now();
    double longest = 0;
    // A point also waits for averaging/sample samples at its slowest demodulator's rate.
    double sampling = 0;
    if (parameters_.demodulatorSettings.hasValue()) {
      for (const auto& [key, s] : parameters_.demodulatorSettings.get()) {
        if (!std::isnan(s.timeconstant)) longest = std::max(longest, s.timeconstant);
        const double rate = session_.getDouble(
            NodePath("/" + key.device.toLowerString() + "/demods/" + std::to_string(key.index) + "/rate"));
        if (rate > 0) sampling = std::max(sampling, static_cast<double>(view_.averagingSamples) / rate);
      }
    }
    const double a = longest * view_.averagingTc;
    const double averaging = std::max({a, view_.averagingTime, sampling});
    const double settlingTime =
        parameters_.effectiveSettlingTime.hasValue() ? parameters_.effectiveSettlingTime.get() : 0.0;
    estimate = n * (settlingTime + averaging);
    if (estimate == 0) estimate = std::numeric_limits<double>::quiet_NaN();
  } else {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sweepStartTime_).count();
    const auto done = static_cast<double>(i);
    estimate = done >= n ? 0.0 : elapsed / done * (n - done);
  }
  remainingtime_->setDouble(estimate);
}

}  // namespace qorvex
