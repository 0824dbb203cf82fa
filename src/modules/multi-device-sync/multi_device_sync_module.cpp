#include "modules/multi-device-sync/multi_device_sync_module.hpp"

#include "device/types/device_family.hpp"
#include "logging/logger.hpp"
#include "modules/multi-device-sync/sync_strategies.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/device_info.hpp"
#include "utils/text/ascii_case.hpp"

#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qorvex {

namespace {

constexpr std::uint32_t rw = module_param_flags::ordinary;
constexpr std::uint32_t ro = module_param_flags::readOnly;
constexpr std::chrono::milliseconds lockedPollInterval{10};

const char* statusName(std::int64_t status) {
  switch (status) {
    case MultiDeviceSyncModule::statusError: return "STATUS_ERROR";
    case MultiDeviceSyncModule::statusNew: return "STATUS_NEW";
    case MultiDeviceSyncModule::statusSync: return "STATUS_SYNC";
    case MultiDeviceSyncModule::statusAlive: return "STATUS_ALIVE";
    default: return "unknown status";
  }
}

}  // namespace

MultiDeviceSyncModule::MultiDeviceSyncModule(threading::ExceptionCarrier& carrier, ClientSession& session,
                                             const std::string& saveDirectory, std::string saveSubFolder)
    : BasicCoreModule("multiDeviceSyncModule", carrier, session, saveDirectory, std::move(saveSubFolder)),
      group_(session) {
  auto factory = paramFactory();
  groupParam_ = factory.makeIntParam("group", makeValueRange(-1, std::numeric_limits<std::int64_t>::max()), -1,
                                     makeInt64ValueRef(&groupNumber_), [this] { onGroupChanged(); }, rw);
  devicesParam_ = factory.makeStringParam("devices", "", makeStringValueRef(&devices), [this] { onDevicesChanged(); }, rw);
  startParam_ = factory.makeIntParamForBool("start", makeValueRange(0, 1), false, makeBoolValueRef(&startFlag), nullptr, rw);
  statusParam_ = factory.makeIntParam("status",
                                      makeValueRange(std::numeric_limits<std::int64_t>::min(),
                                                     std::numeric_limits<std::int64_t>::max()),
                                      0, makeVoidInt64ValueRef(), nullptr, ro);
  messageParam_ = factory.makeStringParam("message", "", makeVoidStringValueRef(), nullptr, ro);
  recoverParam_ = factory.makeIntParam("recover", makeValueRange(0, 1), 0, makeVoidInt64ValueRef(), nullptr, rw);
  phaseSyncParam_ =
      factory.makeIntParamForBool("phasesync", makeValueRange(0, 1), false, makeBoolValueRef(&phaseSync), nullptr, rw);
}

MultiDeviceSyncModule::~MultiDeviceSyncModule() { destroying_ = true; }

void MultiDeviceSyncModule::onStart() { setPriorityOfCurrentThread(1); }

void MultiDeviceSyncModule::resetState() {
  // Runs on the worker when execute is served: a claim held while finished
  // may have lapsed, so the next step refreshes it before anything else.
  refreshBeforeStep_ = true;
}

bool MultiDeviceSyncModule::abandonRequested() {
  return destroying_.load() || isStopped() || finishRequested();
}

void MultiDeviceSyncModule::sleepFor(std::chrono::milliseconds duration) {
  auto abandon = [this] { return abandonRequested(); };
  bool completed = true;
  if (sleeper_) {
    completed = sleeper_->sleep(duration, abandon);
  } else {
    // Sleeps until the deadline; a request (finish and stop among them)
    // wakes the wait, which ends only when it asks to abandon.
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while ((completed = !abandon())) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      waitForRequests(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
  }
  if (!completed) throw WaitAbandoned{};
}

void MultiDeviceSyncModule::pause(std::chrono::milliseconds duration) {
  // Long strategy waits are cut in step-sized slices so the claim keeps its
  // period while the procedure blocks.
  while (duration.count() > 0) {
    const auto slice = std::min(duration, stepPause);
    sleepFor(slice);
    duration -= slice;
    sinceKeepAlive_ += slice;
    if (holdsClaim_ && sinceKeepAlive_ >= keepAlivePeriod) {
      sinceKeepAlive_ = std::chrono::milliseconds(0);
      if (!group_.keepAlive()) {
        loseGroup();
        throw WaitAbandoned{};
      }
    }
  }
}

void MultiDeviceSyncModule::loopStep() {
  processPendingRequests();
  if (isFinishedFlagSet()) {
    waitForRequests(std::chrono::milliseconds(10));
    return;
  }
  try {
    if (refreshBeforeStep_.exchange(false)) {
      if (holdsClaim_ && !group_.keepAlive()) loseGroup();
      sinceKeepAlive_ = std::chrono::milliseconds(0);
    }
    const auto entryState = static_cast<State>(state);
    runState();
    handleStopRequest(entryState);
    keepAliveIfDue();
    if (phaseSync) {
      if (strategy && holdsClaim_) strategy->syncOscillatorPhases();
      phaseSyncParam_->set(std::int64_t{0}, false);
    }
    sleepFor(stepPause);
    sinceKeepAlive_ += stepPause;
  } catch (const WaitAbandoned&) {
    // Served by the next step's processPendingRequests.
  }
}

void MultiDeviceSyncModule::onWorkerFailure(const std::exception_ptr& failure) {
  // A script watching status must not see a group nobody looks after as in
  // step. A wait given up on request is no failure of the group.
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    endedByFailure(e.what());
  } catch (...) {
  }
}

void MultiDeviceSyncModule::endedByFailure(const std::string& what) {
  {
    std::lock_guard lock(moduleStateMutex());
    statusParam_->set(std::int64_t{statusError}, false);
  }
  setMessage("Error: " + what);
  holdsClaim_ = false;
  state = idle;
}

void MultiDeviceSyncModule::runState() {
  switch (state) {
    case idle: idleStep(); break;
    case synchronising: state = strategy->synchronize(); break;
    case failed: handleFailedState(); break;
    case monitoring: monitorStep(); break;
    default: break;
  }
}

void MultiDeviceSyncModule::handleFailedState() {
  if (holdsClaim_) {
    setGroupStatus(statusError);
    if (strategy) strategy->reset();
  } else {
    // Without the claim the group belongs to someone else (or nobody): only
    // the module's own status shows the failure.
    std::lock_guard lock(moduleStateMutex());
    statusParam_->set(std::int64_t{statusError}, false);
  }
  startParam_->set(std::int64_t{0}, false);
  state = idle;
  if (holdsClaim_) releaseGroup();
}

void MultiDeviceSyncModule::monitorStep() {
  if (++monitorCounter <= 20) return;
  monitorCounter = 0;
  if (strategy->monitor()) {
    setGroupStatus(statusAlive);
  } else if (state == monitoring) {
    state = failed;
  }
}

void MultiDeviceSyncModule::handleStopRequest(State entryState) {
  if (startFlag || entryState == idle || entryState == failed) return;
  setMessage("");
  if (holdsClaim_) {
    setGroupStatus(statusNew);
    if (strategy) strategy->reset();
    releaseGroup();
  }
  state = idle;
}

void MultiDeviceSyncModule::keepAliveIfDue() {
  if (state == idle || state == failed || !holdsClaim_) return;
  // Counted in time, not in steps: a blocking strategy step does not stretch it.
  if (sinceKeepAlive_ < keepAlivePeriod) return;
  sinceKeepAlive_ = std::chrono::milliseconds(0);
  if (!group_.keepAlive()) loseGroup();
}

void MultiDeviceSyncModule::loseGroup() {
  holdsClaim_ = false;
  setMessage("Error: Lost control of the synchronization group.");
  state = failed;
}

void MultiDeviceSyncModule::releaseGroup() {
  group_.writeLocked(0);
  holdsClaim_ = false;
}

MultiDeviceSyncModule::Claim MultiDeviceSyncModule::claimGroup() {
  if (!group_.keepAlive()) return Claim::heldByOther;
  sinceKeepAlive_ = std::chrono::milliseconds(0);
  keepAliveCounter = 0;
  std::chrono::milliseconds waited{0};
  while (group_.readLocked() == 0) {
    if (waited >= claimTimeout) {
      setMessage("Error: Could not claim the synchronization group.");
      return Claim::timedOut;
    }
    sleepFor(lockedPollInterval);
    waited += lockedPollInterval;
  }
  holdsClaim_ = true;
  return Claim::claimed;
}

void MultiDeviceSyncModule::showOtherSession() {
  setMessage("Devices are synchronized by another session.");
  {
    std::lock_guard lock(moduleStateMutex());
    statusParam_->set(group_.readStatus(), false);
  }
  devicesParam_->setString(group_.readDevices());
  sleepFor(idlePause);
}

void MultiDeviceSyncModule::idleStep() {
  if (group_.readLocked() != 0) {
    showOtherSession();
    return;
  }
  const std::int64_t s = group_.readStatus();
  const bool inSync = s == statusSync || s == statusAlive;
  if (recoverParam_->getInt() != 0 && inSync) {
    switch (claimGroup()) {
      case Claim::heldByOther: showOtherSession(); return;
      case Claim::timedOut: state = failed; return;
      case Claim::claimed: break;
    }
    QX_LOG(debug) << "Regaining group control.";
    devicesParam_->setString(group_.readDevices());
    if (s == statusSync) {
      setMessage("Error during synchronization.");
      state = failed;
      return;
    }
    if (!selectStrategy()) {
      state = failed;
      return;
    }
    startParam_->set(std::int64_t{1}, false);
    setGroupStatus(statusAlive);
    setMessage("Multi-Device Sync done. Monitoring...");
    monitorCounter = 1000;
    state = monitoring;
    return;
  }
  if (!startFlag) {
    // A failure before the claim leaves the group's status alone: the module's
    // own status keeps its error text until the next start.
    if (s == statusNew && statusParam_->getInt() != statusError && !messageParam_->getString().empty()) {
      messageParam_->setString("");
    }
    return;
  }
  if (!selectStrategy()) {
    state = failed;
    return;
  }
  setMessage("Starting Multi-Device Sync.");
  // A group left in sync by a session that is gone is reset, but only under
  // the own claim: the status may be what another session's recovery needs.
  if (s != statusError && s != statusNew && !inSync) return;
  switch (claimGroup()) {
    case Claim::heldByOther: showOtherSession(); return;
    case Claim::timedOut: state = failed; return;
    case Claim::claimed: break;
  }
  if (inSync) setGroupStatus(statusNew);
  setGroupStatus(statusSync);
  group_.writeDevices(devices);
  state = synchronising;
  strategy->prepare();
}

void MultiDeviceSyncModule::setGroupStatus(std::int64_t value) {
  if (statusParam_->getInt() == value && group_.readStatus() == value && !(value == statusError && startFlag)) return;
  std::lock_guard lock(moduleStateMutex());
  QX_LOG(debug) << "New Status " << statusName(value);
  statusParam_->set(value, false);
  group_.writeStatus(value);
}

void MultiDeviceSyncModule::setMessage(const std::string& text) {
  QX_LOG(debug) << text;
  messageParam_->setString(text);
}

void MultiDeviceSyncModule::appendMessage(const std::string& text) {
  QX_LOG(debug) << text;
  messageParam_->setString(messageParam_->getString() + text);
}

NodePath MultiDeviceSyncModule::devicePath(std::size_t index, const std::string& pathTemplate) const {
  return NodePath(deviceSubstitutions.at(index).apply(pathTemplate));
}

std::string MultiDeviceSyncModule::deviceName(std::size_t index) const {
  return deviceSubstitutions.at(index).apply("$device$");
}

bool MultiDeviceSyncModule::checkTimestamps(double threshold) {
  try {
    for (std::size_t i = 0; i + 1 < deviceCount(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      const double a = static_cast<double>(getSession().getInt(devicePath(i, "/$device$/status/time"))) * timebase;
      const double b = static_cast<double>(getSession().getInt(devicePath(i + 1, "/$device$/status/time"))) * timebase;
      // The clocks run on between the two reads: a second device ahead by
      // up to the time both reads took may be in step (a slow reply, a busy
      // machine). Only what that time cannot explain is a mismatch.
      const double reading = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double ahead = b - a;
      const double d = ahead < 0 ? -ahead : std::max(0.0, ahead - reading);
      if (d > threshold) {
        char text[64];
        std::snprintf(text, sizeof text, "%f", d);
        setMessage(std::string("Timestamp mismatch detected (") + text + "). ");
        return false;
      }
    }
  } catch (const std::exception&) {
    setMessage("Unable to get timestamp from all devices.");
    return false;
  }
  return true;
}

bool MultiDeviceSyncModule::selectStrategy() {
  strategy.reset();
  if (deviceCount() < 2) {
    setMessage("Error: Too few devices detected!");
    return false;
  }
  // A device listed again would be "synchronised" with itself.
  for (std::size_t i = 1; i < deviceCount(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (!asciiEqualIgnoringCase(deviceName(i), deviceName(j))) continue;
      setMessage("Error: Device " + deviceName(i) + " is listed more than once!");
      return false;
    }
  }
  deviceFamilies.clear();
  std::int32_t f = 0;
  bool mismatch = false;
  try {
    for (std::size_t i = 0; i < deviceCount(); ++i) {
      const auto c = static_cast<std::int32_t>(queryDeviceTypeAndOptions(getSession(), deviceName(i)).family());
      deviceFamilies.push_back(c);
      if (f == 0) {
        f = c;
      } else if (c != f) {
        mismatch = true;
        break;
      }
    }
  } catch (const std::exception&) {
    setMessage("Error: Could not connect all devices.");
    return false;
  }
  if (mismatch) {
    setMessage("Error: Devices are of incompatible types!");
    return false;
  }
  family = f;
  timebase = getSession().getDouble(devicePath(0, "/$device$/system/properties/timebase"));
  switch (static_cast<DeviceFamily>(f)) {
    case DeviceFamily::Tolm: strategy = std::make_shared<MultiDeviceSyncStrategyTolm>(this); break;
    case DeviceFamily::Pell: strategy = std::make_shared<MultiDeviceSyncStrategyPell>(this); break;
    case DeviceFamily::Varn: strategy = std::make_shared<MultiDeviceSyncStrategyVarn>(this); break;
    case DeviceFamily::Corvan: strategy = std::make_shared<MultiDeviceSyncStrategyCorvan>(this); break;
    default:
      setMessage("Error: Unkown device family " + deviceFamilyName(static_cast<DeviceFamily>(f)));
      return false;
  }
  return true;
}

void MultiDeviceSyncModule::onGroupChanged() { group_.setNumber(groupNumber_); }

void MultiDeviceSyncModule::onDevicesChanged() { updateDeviceList(); }

void MultiDeviceSyncModule::updateDeviceList() {
  deviceSubstitutions.clear();
  deviceRecords.clear();
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, devices, [](char c) { return c == ','; });
  for (const auto& piece : pieces) {
    if (piece.empty()) continue;
    deviceSubstitutions.emplace_back("device", piece);
    deviceRecords.emplace_back();
  }
}

}  // namespace qorvex
