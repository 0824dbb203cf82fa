// The procedure of the Varn lock-ins: external clock, line delay
// compensation, slower clocks in phase, timestamps offset by ring position.
#include "logging/logger.hpp"
#include "modules/multi-device-sync/sync_strategies.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"

#include <algorithm>

namespace qorvex {

using Module = MultiDeviceSyncModule;
using Varn = Module::MultiDeviceSyncStrategyVarn;

namespace {
constexpr std::int32_t waitStep = 10;
constexpr std::int32_t failedStep = 13;
constexpr const char* startNode = "/$device$/raw/mds/start";
}  // namespace

std::int32_t Varn::synchronize() {
  switch (step) {
    case 0:
      module_->setMessage("Wait until all devices are locked to external clock...");
      switchToExternalClock();
      break;
    case 1: waitForExternalLock(); break;
    case 3:
      module_->setMessage("Trigger line delay calibration...");
      module_->writeStartAll(2);
      wait_.begin(*module_, step, waitStep, 5000,
                  "Timeout during trigger cable delay calibration. Please check the trigger cables.", 4);
      break;
    case 4:
      module_->setMessage("Measuring trigger line delay...");
      module_->writeStartAll(3);
      wait_.begin(*module_, step, waitStep, 5000, "Timeout during delay measurement.", 5);
      break;
    case 5:
      measureTriggerDelays();
      step = 6;
      break;
    case 6:
      module_->setMessage("Synchronizing slower clocks...");
      module_->startSlowClockSync();
      wait_.begin(*module_, step, waitStep, 12000, "Timeout during phase synchronization.", 7);
      break;
    case 7:
      module_->setMessage("Preparing to synchronize timestamps...");
      module_->prepareTimestampSync();
      wait_.begin(*module_, step, waitStep, 5000, "Timeout during prepare timestamp sync.", 8);
      break;
    case 8:
      module_->setMessage("Arming trigger...");
      module_->armTimestampTrigger();
      wait_.begin(*module_, step, waitStep, 5000, "Timeout during arming of timestamp synchronization.", 9);
      break;
    case 9:
      module_->setMessage("Synchronizing timestamps...");
      synchronizeTimestamps();
      wait_.begin(*module_, step, waitStep, 5000, "Timeout during timestamp synchronization.", 11);
      break;
    case waitStep: wait_.poll(*module_, step, failedStep); break;
    case 11:
      module_->setMessage("Starting monitoring...");
      module_->startMonitoring();
      wait_.begin(*module_, step, waitStep, 5000, "Timeout during finalization.", 12);
      break;
    case 12:
      module_->setMessage("Synchronization done. Monitoring...");
      module_->monitorCounter = 1000;
      return monitoring;
    case failedStep: return failed;
    default: break;
  }
  return synchronising;
}

void Varn::prepare() {
  for (std::size_t i = 0; i < count(); ++i) {
    session().syncSetInt(path(i, "/$device$/raw/mds/ready"), 0);
    session().syncSetInt(path(i, startNode), 0);
  }
  for (std::size_t j = 0; j < count(); ++j) session().setInt(path(j, "/$device$/raw/mds/index"), static_cast<std::int64_t>(j));
}

void Varn::switchToExternalClock() {
  for (std::size_t i = 0; i < count(); ++i) session().syncSetInt(path(i, "/$device$/system/extclk"), 1);
  module_->stepCounter = 0;
  step = 1;
}

void Varn::waitForExternalLock() {
  if (module_->stepCounter <= 50) {
    ++module_->stepCounter;
    for (std::size_t i = 0; i < count(); ++i) {
      if (!module_->isLockedToExternalClock(i)) return;
    }
    step = 3;
    return;
  }
  module_->reportDevicesNotLocked();
  step = failedStep;
}

void Varn::measureTriggerDelays() {
  std::int32_t sum = 0;
  for (std::size_t i = 0; i < count(); ++i) {
    const auto d = static_cast<std::int32_t>(static_cast<std::uint32_t>(session().getInt(path(i, "/$device$/raw/mds/measure"))));
    module_->deviceRecords.at(i).measuredDelay = d;
    const std::string text = "Got delay of " + std::to_string(d) + " for device " + std::to_string(i);
    module_->setMessage(text);
    QX_LOG(status) << text;
    if (i == 0) continue;
    sum = wrapAdd(sum, d);
    session().syncSetInt(path(i, "/$device$/raw/mds/trigdelay"), sum);
  }
}

void Varn::synchronizeTimestamps() {
  const std::size_t n = count();
  std::uint64_t largest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto value = static_cast<std::uint64_t>(session().getInt(path(i, "/$device$/status/time")));
    QX_LOG(debug) << "Timestamp device " << module_->deviceName(i) << ":" << value;
    largest = std::max(largest, value);
  }
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint64_t position = j == 0 ? n - 1 : j - 1;
    const std::uint64_t v = largest + (std::uint64_t{1} << 37) + 8 * position;
    const NodePath target = path(j, "/$device$/raw/mds/timestamp");
    session().syncSetInt(target, static_cast<std::int64_t>(v));
    QX_LOG(debug) << target.str() << " = " << v;
    if (j != 0) session().syncSetInt(path(j, startNode), 8);
  }
  session().syncSetInt(path(0, startNode), 7);
}

bool Varn::monitor() {
  if (!module_->checkTimestamps(0.5)) return false;
  for (std::size_t i = 0; i < count(); ++i) {
    if (session().getInt(path(i, "/$device$/system/extclk")) != 1) {
      module_->setMessage("Lost external clock with " + module_->deviceName(i) + ".");
      return false;
    }
  }
  return true;
}

void Varn::reset() { module_->writeStartAll(0); }

void Varn::syncOscillatorPhases() { module_->setMessage("Osc sync not supported on Varn."); }

}  // namespace qorvex
