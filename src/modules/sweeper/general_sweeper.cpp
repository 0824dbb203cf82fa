#include "modules/sweeper/general_sweeper.hpp"

#include <cmath>
#include <cstring>

#include <boost/algorithm/string/join.hpp>
#include <boost/regex.hpp>

#include "modules/common/measurement_shell.hpp"
#include "modules/sweeper/device_utils.hpp"
#include "modules/sweeper/module_param_builder.hpp"
#include "modules/sweeper/sweeper_parameters.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/device_info.hpp"
#include "qxInterface/qxCore/waves/demodulator_filter.hpp"
#include "qxInterface/qxCore/waves/path_signal_pair.hpp"
#include "utils/node_path.hpp"
#include "utils/path/wildcard_paths.hpp"
#include "utils/text/ascii_case.hpp"

namespace qorvex {
namespace {

constexpr double kTwoPow48 = 281474976710656.0;

std::string devicePath(const std::string& serial, const std::string& relative) { return "/" + serial + "/" + relative; }

// Element index of a subscribed sample path of the kind, with its device.
std::optional<std::uint64_t> sampleIndex(const std::string& path, const char* branch) {
  // Never destroyed: a thread left running at exit may still read them.
  static const auto& boxcar = *new boost::regex(R"((\/dev[0-9]+\/boxcars\/([0-9]+)\/)sample$)");
  static const auto& impedance = *new boost::regex(R"((\/dev[0-9]+\/imps\/([0-9]+)\/)sample$)");
  static const auto& demod = *new boost::regex(R"((\/dev[0-9]+\/demods\/([0-9]+)\/)sample$)");
  const boost::regex& expression =
      std::string(branch) == "boxcars" ? boxcar : std::string(branch) == "imps" ? impedance : demod;
  boost::smatch match;
  if (!boost::regex_search(path, match, expression) || !match[1].matched || !match[2].matched) return std::nullopt;
  return std::stoull(match[2].str());
}

template <class R>
R& grownTo(std::vector<R>& records, std::uint64_t index) {
  if (records.size() <= index) records.resize(index + 1);
  return records[index];
}

}  // namespace

GeneralSweeper::GeneralSweeper(std::string name, threading::ExceptionCarrier& carrier, ClientSession& session,
                               const std::string& directory, std::string saveSubfolder)
    : BasicCoreModule(std::move(name), carrier, session, directory, std::move(saveSubfolder)),
      history_(chunkNames),
      eventBuffer_(std::make_unique<QXEvent>()) {
  std::memset(eventBuffer_.get(), 0, sizeof(QXEvent));
  save_ = std::make_unique<ModuleSave>(saveSubfolderText(), *this, saveDirectoryMember(), "sweeper",
                                       "Sweeper");
  declareParameters();
}

GeneralSweeper::~GeneralSweeper() { save_.reset(); }

void GeneralSweeper::declareParameters() {
  namespace n = sweeper_nodes;
  ModuleParamFactory factory = paramFactory();
  auto replan = [this] { resetStateIfRunning(); };
  declareParam(n::device, factory).bind(&deviceText_).onChange(this, &GeneralSweeper::onChangeDevice).buildAndKeep(
      deviceParam_);
  declareParam(n::gridnode, factory)
      .bind(&gridNode_)
      .onChange(this, &GeneralSweeper::onChangeGridNode)
      .buildAndKeep(gridNodeParam_);
  declareParam(n::start, factory).bind(&start_).onChange(this, &GeneralSweeper::onChangeStart).buildAndKeep(startParam_);
  declareParam(n::stop, factory).bind(&stop_).onChange(this, &GeneralSweeper::onChangeStop).buildAndKeep(stopParam_);
  declareParam(n::loopcount, factory).bind(&loopcount_).onChange(replan).buildAndDrop();
  declareParam(n::endless, factory).bind(&endless_).buildAndDrop();
  declareParam(n::samplecount, factory).bind(&samplecount_).onChange(replan).buildAndDrop();
  declareParam(n::settlingTime, factory).bind(&settlingTime_).onChange(replan).buildAndDrop();
  declareParam(n::settlingTc, factory)
      .bind(&settlingTc_)
      .onChange(this, &GeneralSweeper::onChangeSettlingTc)
      .buildAndKeep(settlingTcParam_);
  declareParam(n::settlingInaccuracy, factory)
      .bind(&settlingInaccuracy_)
      .onChange(this, &GeneralSweeper::onChangeSettlingInaccuracy)
      .buildAndKeep(settlingInaccuracyParam_);
  xmapping_ = n::xmapping.defaultValue;
  declareParam(n::xmapping, factory).onChange(this, &GeneralSweeper::onChangeXMapping).buildAndKeep(xmappingParam_);
  declareParam(n::phaseunwrap, factory).bind(&phaseunwrap_).onChange(replan).buildAndDrop();
  declareParam(n::scan, factory).bind(&scan_).onChange(replan).buildAndDrop();
  order_ = n::order.defaultValue;
  declareParam(n::order, factory).onChange(this, &GeneralSweeper::onChangeOrder).buildAndKeep(orderParam_);
  bandwidth_ = n::bandwidth.defaultValue;
  declareParam(n::bandwidth, factory).onChange(this, &GeneralSweeper::onChangeBandwidth).buildAndKeep(bandwidthParam_);
  declareParam(n::maxbandwidth, factory).bind(&maxbandwidth_).onChange(replan).buildAndDrop();
  declareParam(n::bandwidthoverlap, factory).bind(&bandwidthoverlap_).onChange(replan).buildAndDrop();
  declareParam(n::omegasuppression, factory).bind(&omegasuppression_).onChange(replan).buildAndDrop();
  declareParam(n::averagingTc, factory).bind(&averagingTc_).onChange(replan).buildAndDrop();
  declareParam(n::averagingSample, factory).bind(&averagingSample_).onChange(replan).buildAndDrop();
  declareParam(n::averagingTime, factory).bind(&averagingTime_).onChange(replan).buildAndDrop();
  bandwidthcontrol_ = n::bandwidthcontrol.defaultValue;
  declareParam(n::bandwidthcontrol, factory)
      .onChange(this, &GeneralSweeper::onChangeBandwidth)
      .buildAndKeep(bandwidthControlParam_);
  declareParam(n::sincfilter, factory).bind(&sincfilter_).onChange(replan).buildAndDrop();
  declareParam(n::clearhistory, factory).bind(&clearHistory).onChange(replan).buildAndKeep(clearHistoryParam_);
  declareParam(n::historylength, factory).bind(&historyLength).buildAndDrop();
  declareParam(n::remainingtime, factory).buildAndKeep(remainingTimeParam_);
  declareParam(n::awgcontrol, factory).bind(&awgcontrol_).onChange(replan).buildAndKeep(awgControlParam_);
  declareParam(n::filtermode, factory).bind(&filtermode_).buildAndDrop();
}

void GeneralSweeper::onStart() {
  setPriorityOfCurrentThread(2);
  save_->startSaveThread();
}

void GeneralSweeper::onStop() {
  BasicCoreModule::onStop();
  // The loop's save point comes only at the end of a step: one more turn.
  history_.saveOnRequest(*save_, firstDeviceType());
}

double GeneralSweeper::doProgress() {
  const std::uint64_t points = pointCount_.load();
  if (points == 0) return 0.0;
  return static_cast<double>(pointCounter_.load()) / static_cast<double>(points);
}

bool GeneralSweeper::doHasUpdate(std::uint64_t& timestamp) {
  // Every 11th call moves the published remaining time on by the time passed
  // since the last point; the run loop and this caller only estimate.
  if (!awgcontrol_ && !isFinishedFlagSet() && ++hasUpdateCalls_ > 10) {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    const double elapsed = static_cast<double>(now - lastProgressTime_.load()) / 1e9;
    const double remaining = remainingTime_.load();
    if (remaining > elapsed) {
      remainingTimeParam_->setDouble(speedFactor_.load() * remaining - elapsed);
      ++lastResultTimestamp_;
    }
    hasUpdateCalls_ = 0;
  }
  return hasChangedSince(timestamp, lastResultTimestamp_.load());
}

void GeneralSweeper::doSave(const std::string& fileName) {
  if (!workerEnded()) {
    requestSave(*save_, fileName);
    return;
  }
  // The run loop ended (a lost connection ends it) and never reaches its save
  // point again: the caller's thread writes the points measured until then,
  // with the save settings given meanwhile.
  setString("save/filename", fileName);
  applyQueuedSets();
  std::lock_guard lock(stateMutex);
  save_->saveNow(history_.nodes(), firstDeviceType());
}

void GeneralSweeper::doSaveChunk(const CoreNodeTree& tree, const std::string& fileName, const SaveSettings& settings) {
  save_->saveChunk(tree, fileName, settings, firstDeviceType());
}

DeviceType GeneralSweeper::firstDeviceType() const { return deviceTypes_.empty() ? DeviceType() : deviceTypes_.front(); }

DeviceRecord* GeneralSweeper::findDevice(const std::string& serial) {
  for (DeviceRecord& d : devices_) {
    if (asciiEqualIgnoringCase(d.serial, serial)) return &d;
  }
  return nullptr;
}

// --- device list -------------------------------------------------------------

void GeneralSweeper::onChangeDevice() {
  if (!deviceText_.empty()) {
    keepListedDevices();
    updateDeviceList();
  }
  resetStateIfRunning();
}

// A device that stays in the list keeps its record: its subscriptions were
// marked there (subscribing another device's node rewrites the list).
void GeneralSweeper::keepListedDevices() {
  std::vector<DeviceRecord> kept;
  for (const std::string& id : splitDevices(deviceText_)) {
    DeviceRecord* record = findDevice(id);
    if (!record) continue;
    kept.push_back(std::move(*record));
    record->serial.clear();  // a device listed twice keeps one record
  }
  devices_ = std::move(kept);
}

void GeneralSweeper::updateDeviceList() {
  QX_LOG(debug) << "Device list change: " << deviceText_;
  const std::vector<std::string> ids = splitDevices(deviceText_);
  const DeviceFamilySet oldFamilies = deviceFamilies(deviceTypes_);
  deviceTypes_ = queryDeviceTypes(ids, getSession());
  const DeviceFamilySet newFamilies = deviceFamilies(deviceTypes_);
  for (DeviceFamily f : newFamilies) {
    if (!isGeneralSweeperFamily(f)) throwUnsupportedFamiliesChange(oldFamilies, newFamilies);
  }
  for (const std::string& id : ids) {
    if (!findDevice(id)) devices_.emplace_back(id);
  }

  ClientSession& session = getSession();
  negativeFrequencyAllowed_ = true;
  bool first = true;
  for (DeviceRecord& d : devices_) {
    d.timebase = session.getTimeBase(devicePath(d.serial, ""));
    d.frequencyResolution = 2.0 / d.timebase / kTwoPow48;
    d.family = static_cast<std::uint32_t>(queryDeviceTypeAndOptions(session, d.serial).family());
    d.isTolm = d.family == static_cast<std::uint32_t>(DeviceFamily::Tolm) ? 1 : 0;
    if (d.family == static_cast<std::uint32_t>(DeviceFamily::Corvan)) {
      d.frequencyResolution = 2.0 * session.getDouble(NodePath(devicePath(d.serial, "raw/system/sampleclk"))) / kTwoPow48;
    }
    const double minFreq = session.getDouble(NodePath(devicePath(d.serial, "system/properties/minfreq")));
    const double maxFreq = session.getDouble(NodePath(devicePath(d.serial, "system/properties/maxfreq")));
    const bool negative = session.getInt(NodePath(devicePath(d.serial, "system/properties/negativeFreq"))) != 0;
    const double minTc = session.getDouble(NodePath(devicePath(d.serial, "system/properties/mintimeconstant")));
    if (first) {
      minFrequency_ = minFreq;
      maxFrequency_ = maxFreq;
      negativeFrequencyAllowed_ = negative;
      minTimeConstant_ = minTc;
      first = false;
    } else {
      minFrequency_ = std::max(minFrequency_, minFreq);
      maxFrequency_ = std::min(maxFrequency_, maxFreq);
      negativeFrequencyAllowed_ = negativeFrequencyAllowed_ && negative;
      minTimeConstant_ = std::max(minTimeConstant_, minTc);
    }
    QX_LOG(debug) << "Frequency resolution (" << d.serial << "): " << d.frequencyResolution << "Hz";
  }
  if (stop_ > maxFrequency_) {
    stop_ = maxFrequency_;
    stopParam_->setDouble(stop_);
  }
  QX_LOG(debug) << "Max frequency: " << maxFrequency_ << "Hz, min timeconstant: " << minTimeConstant_ << "s";
}

// --- grid node ---------------------------------------------------------------

void GeneralSweeper::onChangeGridNode() {
  // Never destroyed: a thread left running at exit may still read them.
  static const auto& root = *new boost::regex("^(/dev[0-9]+/|/qx/)");
  static const auto& valid = *new boost::regex(R"(^[a-z0-9\/]+$)");
  static const auto& oscillator = *new boost::regex("oscs/[0-9]/freq");
  static const auto& awgTrigger = *new boost::regex("^awgs/[0-9]/sweep/awgtrigs/([0-3])$");
  const std::string given = gridNodeParam_->getString();
  const std::string device = deviceIdFromPath(gridNode_);
  if (!device.empty()) deviceParam_->setString(device);
  gridNode_ = boost::regex_replace(gridNode_, root, "", boost::format_first_only);
  if (!boost::regex_match(gridNode_, valid)) QX_THROW(ApiNotFoundException(given));
  gridIsOscillator_ = boost::regex_search(gridNode_, oscillator);
  boost::smatch match;
  gridIsAwgTrigger_ = boost::regex_match(gridNode_, match, awgTrigger);
  if (gridIsAwgTrigger_) {
    if (!awgcontrol_) {
      awgcontrol_ = true;
      awgControlParam_->setInt(1);
    }
    fastMode_ = false;
    awgTriggerMask_ = 1u << (std::stoi(match[1].str()) + 10);
  } else {
    awgTriggerMask_ = 1024;
  }
  resetStateIfRunning();
}

// --- start and stop ------------------------------------------------------------

void GeneralSweeper::checkFrequencyLimit(bool isStart) {
  if (!gridIsOscillator_) return;
  double& value = isStart ? start_ : stop_;
  const std::string which = isStart ? "start" : "stop";
  const std::string smaller =
      "Sweep " + which + " value smaller than minimal possible frequency. Will adjust " + which + " value.";
  const std::string larger =
      "Sweep " + which + " value larger than maximal possible frequency. Will adjust " + which + " value.";
  const double v = value;
  std::optional<double> adjusted;
  const std::string* message = nullptr;
  if (negativeFrequencyAllowed_) {
    if (minFrequency_ > std::abs(v)) {
      adjusted = std::copysign(minFrequency_, v), message = &smaller;
    } else if (std::abs(v) > maxFrequency_) {
      adjusted = std::copysign(maxFrequency_, v), message = &larger;
    }
  } else {
    // Below the range the start moves to 10 Hz; the stop is tested by its magnitude.
    const bool tooSmall = isStart ? v < minFrequency_ : minFrequency_ > std::abs(v);
    if (tooSmall) {
      adjusted = 10.0, message = &smaller;
    } else if (v > maxFrequency_) {
      adjusted = maxFrequency_, message = &larger;
    }
  }
  if (!adjusted) return;
  QX_LOG(warning) << *message;
  value = *adjusted;
  (isStart ? startParam_ : stopParam_)->setDouble(value);
}

void GeneralSweeper::separateStartStop(bool startChanged) {
  if (!(start_ >= stop_)) return;
  if (startChanged) {
    stop_ = start_ + 0.01;
    if (gridIsOscillator_ && stop_ > maxFrequency_) {
      stop_ = maxFrequency_;
      start_ = maxFrequency_ - 0.01;
      startParam_->setDouble(start_);
    }
    stopParam_->setDouble(stop_);
    QX_LOG(warning) << "Sweep start value greater than or equal to stop value. Will adjust stop value.";
  } else {
    start_ = stop_ - 0.01;
    if (gridIsOscillator_ && start_ < minFrequency_) {
      start_ = minFrequency_;
      stop_ = minFrequency_ + 0.01;
      stopParam_->setDouble(stop_);
    }
    startParam_->setDouble(start_);
    QX_LOG(warning) << "Sweep stop value less than or equal to start value. Will adjust start value.";
  }
}

void GeneralSweeper::onChangeStart() {
  checkFrequencyLimit(true);
  separateStartStop(true);
  if (nonPositiveGrid()) forceLinearMapping();
  if (gridIsOscillator_ && nonPositiveGrid()) forceFixedBandwidth();
  if (nonPositiveGrid()) forceMinimalBandwidth();
  resetStateIfRunning();
}

void GeneralSweeper::onChangeStop() {
  checkFrequencyLimit(false);
  separateStartStop(false);
  if (nonPositiveGrid()) forceLinearMapping();
  if (gridIsOscillator_ && nonPositiveGrid()) forceFixedBandwidth();
  if (nonPositiveGrid()) forceMinimalBandwidth();
  resetStateIfRunning();
}

void GeneralSweeper::forceLinearMapping() {
  if (xmapping_ != 1) return;
  QX_LOG(warning) << "For negative grid values only linear sweeps are supported. Will switch to linear mode.";
  xmapping_ = 0;
  xmappingParam_->setInt(0);
}

void GeneralSweeper::forceFixedBandwidth() {
  if (bandwidthcontrol_ != 2) return;
  QX_LOG(warning) << "For negative or zero frequencies auto bandwidth mode is not supported. "
                  << "Will switch to fixed bandwidth mode.";
  bandwidthcontrol_ = 1;
  bandwidthControlParam_->setInt(1);
}

void GeneralSweeper::forceMinimalBandwidth() {
  if (bandwidth_ > 0) return;
  QX_LOG(warning) << "When using negative frequencies a bandwidth setting smaller "
                  << "or equal to zero is not supported. Will force a minimal bandwidth of 10Hz. "
                  << "Set the bandwidth to a positive value to avoid this message.";
  bandwidth_ = 10;
  bandwidthParam_->setDouble(10);
}

// --- bandwidth, order, settling ---------------------------------------------------

void GeneralSweeper::onChangeBandwidth() {
  const std::int64_t oldMode = bandwidthcontrol_;
  const std::int64_t newMode = bandwidthControlParam_->getInt();
  bool changed = oldMode != newMode;
  bandwidthcontrol_ = newMode;
  const double bandwidth = bandwidthParam_->getDouble();
  if (newMode == 1 && doubleValueChanged(bandwidth_, bandwidth)) changed = true;
  bandwidth_ = bandwidth;
  if (nonPositiveGrid()) {
    if (gridIsOscillator_) forceFixedBandwidth();
    forceMinimalBandwidth();
    forceLinearMapping();
  } else {
    if (oldMode == 2 && newMode != 2 && bandwidth_ <= 0) {
      bandwidth_ = 10;
      bandwidthParam_->setDouble(10);
    }
    if (bandwidth_ <= 0 && bandwidthcontrol_ != 2) {
      QX_LOG(warning) << "Bandwidth is smaller or equal to zero. Will switch to auto bandwidth mode. "
                      << "Set the bandwidth to a positive value to avoid this message.";
      bandwidthcontrol_ = 2;
      bandwidthControlParam_->setInt(2);
    }
  }
  if (changed) resetStateIfRunning();
}

void GeneralSweeper::onChangeOrder() {
  const std::int64_t oldOrder = order_;
  const std::int64_t newOrder = orderParam_->getInt();
  order_ = newOrder;
  if (newOrder == oldOrder) return;
  if (bandwidthcontrol_ == 1 && oldOrder != 0 && newOrder != 0) {
    // Keep the filter's time constant: the bandwidth follows the order.
    const double tc = tcToBandwidthNep(DemodulatorFilter{static_cast<std::uint64_t>(oldOrder)}, bandwidth_);
    bandwidth_ = tcToBandwidthNep(DemodulatorFilter{static_cast<std::uint64_t>(newOrder)}, tc);
    bandwidthParam_->setDouble(bandwidth_);
  }
  if (order_ != 0) {
    settlingTc_ = settlingTimeFactor(DemodulatorFilter{static_cast<std::uint64_t>(order_)}, settlingInaccuracy_);
    settlingTcParam_->setDouble(settlingTc_);
  }
  resetStateIfRunning();
}

void GeneralSweeper::onChangeSettlingInaccuracy() {
  if (order_ == 0) return;
  settlingTc_ = settlingTimeFactor(DemodulatorFilter{static_cast<std::uint64_t>(order_)}, settlingInaccuracy_);
  settlingTcParam_->setDouble(settlingTc_);
}

void GeneralSweeper::onChangeSettlingTc() {
  settlingInaccuracy_ = tcToInaccuracy(settlingTc_);
  settlingInaccuracyParam_->setDouble(settlingInaccuracy_);
  resetStateIfRunning();
}

void GeneralSweeper::onChangeXMapping() {
  const std::int64_t old = xmapping_;
  xmapping_ = xmappingParam_->getInt();
  if (nonPositiveGrid()) forceLinearMapping();
  if (xmapping_ != old) resetStateIfRunning();
}

// --- subscriptions ---------------------------------------------------------------

std::pair<bool, std::shared_ptr<ModuleSigInfo>> GeneralSweeper::onSubscribe(const PathSignalPair& pair, bool internal) {
  if (internal) return {true, nullptr};
  const std::string& path = pair.path;
  const std::string device = deviceIdFromPath(path);
  DeviceRecord* record = findDevice(device);
  if (!record && !device.empty()) {
    QX_LOG(warning) << "Tried to subscribe a node '" << path << "' of device '" << device
                    << "' which is not found in the active device list. Will add it";
    std::vector<std::string> ids = deviceText_.empty() ? std::vector<std::string>{} : splitDevices(deviceText_);
    ids.push_back(device);
    deviceParam_->setString(boost::algorithm::join(ids, ","));
    record = findDevice(device);
  }
  // A path whose device is still unknown has no record to mark.
  if (!record) return {true, nullptr};
  if (auto b = sampleIndex(path, "boxcars")) grownTo(record->boxcars, *b).subscribed = 1;
  if (auto i = sampleIndex(path, "imps")) grownTo(record->imps, *i).subscribed = 1;
  if (auto d = sampleIndex(path, "demods")) {
    grownTo(record->demods, *d).subscribed = 1;
    subscribeToDeviceNodes(devicePath(record->serial, "demods/" + std::to_string(*d) + "/order"), true);
  }
  return {true, nullptr};
}

void GeneralSweeper::onUnsubscribe(const PathSignalPair& pair, std::shared_ptr<ModuleSigInfo>&, bool internal) {
  const std::string& path = pair.path;
  if (isSelectAllExpression(path)) {
    for (DeviceRecord& d : devices_) {
      d.controlledDemods = 0;
      for (auto& r : d.demods) r.subscribed = 0;
      for (auto& r : d.imps) r.subscribed = 0;
      for (auto& r : d.boxcars) r.subscribed = 0;
      d.gridPath.clear();
    }
    return;
  }
  if (internal) return;
  const std::string device = deviceIdFromPath(path);
  DeviceRecord* record = findDevice(device);
  if (!record) {
    if (!device.empty()) {
      QX_LOG(error) << "Tried to unsubscribe a node '" << path << "' of device '" << device
                    << "' which is not found in the active device list.";
    } else {
      QX_LOG(error) << "Tried to unsubscribe a node '" << path << "', but was not able to extract the device serial.";
    }
    return;
  }
  if (auto b = sampleIndex(path, "boxcars"); b && *b < record->boxcars.size()) record->boxcars[*b].subscribed = 0;
  if (auto i = sampleIndex(path, "imps"); i && *i < record->imps.size()) record->imps[*i].subscribed = 0;
  if (auto d = sampleIndex(path, "demods")) {
    if (*d < record->demods.size()) record->demods[*d].subscribed = 0;
    unsubscribeFromDeviceNodes(devicePath(record->serial, "demods/" + std::to_string(*d) + "/order"), true);
  }
  unsubscribeFromDeviceNodes(devicePath(record->serial, gridNode_), true);
}

}  // namespace qorvex
