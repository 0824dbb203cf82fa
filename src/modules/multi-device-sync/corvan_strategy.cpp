// The procedure of the Corvan waveform generators: external reference, trigger
// ring discovery, line delay compensation, common timestamps at one pulse.
#include "logging/logger.hpp"
#include "modules/multi-device-sync/sync_strategies.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"

#include <algorithm>

namespace qorvex {

using Module = MultiDeviceSyncModule;
using Corvan = Module::MultiDeviceSyncStrategyCorvan;

namespace {
constexpr std::int32_t waitStep = 11;
constexpr std::int32_t failedStep = 14;
constexpr const char* startNode = "/$device$/raw/mds/start";
constexpr const char* triggerNode = "/$device$/raw/mds/trigger";
constexpr const char* referenceStatus = "/$device$/system/clocks/referenceclock/status";
constexpr const char* referenceSource = "/$device$/system/clocks/referenceclock/source";
}  // namespace

std::int32_t Corvan::synchronize() {
  switch (step) {
    case 0:
      module_->setMessage("Wait until all devices are locked to external clock...");
      switchToExternalClock();
      break;
    case 1: waitForExternalLock(); break;
    case 2: discoverTriggerChain(); break;
    case 4:
      module_->setMessage("Trigger line delay calibration...");
      module_->writeStartAll(2);
      wait_.begin(*module_, step, waitStep, 5000,
                  "Timeout during trigger cable delay calibration. Please check the trigger cables.", 5);
      break;
    case 5:
      module_->setMessage("Measuring trigger line delay...");
      module_->writeStartAll(3);
      wait_.begin(*module_, step, waitStep, 5000, "Timeout during delay measurement.", 6);
      break;
    case 6:
      measureTriggerDelays();
      step = 7;
      break;
    case 7: step = 8; break;
    case 8:
      module_->setMessage("Preparing to synchronize timestamps...");
      module_->prepareTimestampSync();
      wait_.begin(*module_, step, waitStep, 5000, "Timeout during prepare timestamp sync.", 9);
      break;
    case 9:
      module_->setMessage("Arming trigger...");
      module_->armTimestampTrigger();
      wait_.begin(*module_, step, waitStep, 5000, "Timeout during arming of timestamp synchronization.", 10);
      break;
    case 10:
      module_->setMessage("Synchronizing timestamps...");
      synchronizeTimestamps();
      step = 12;
      break;
    case waitStep: wait_.poll(*module_, step, failedStep); break;
    case 12:
      module_->setMessage("Starting monitoring...");
      module_->startMonitoring();
      wait_.begin(*module_, step, waitStep, 5000, "Timeout during finalization.", 13);
      break;
    case 13:
      module_->setMessage("Synchronization done. Monitoring...");
      module_->monitorCounter = 1000;
      return monitoring;
    case failedStep: return failed;
    default: break;
  }
  return synchronising;
}

void Corvan::switchToExternalClock() {
  for (std::uint16_t passes = 0;; ++passes) {
    bool settled = true;
    for (std::size_t i = 0; i < count(); ++i) {
      if (session().getInt(path(i, referenceStatus)) != 0) {
        QX_LOG(debug) << "Waiting for reference clock to finish.";
        settled = false;
        break;
      }
    }
    module_->pause(std::chrono::milliseconds(100));
    if (settled) break;
    if (passes > 100) {
      module_->setMessage("Timeout while waiting for extclock to be ready.");
      step = failedStep;
      return;
    }
  }
  for (std::size_t i = 0; i < count(); ++i) session().syncSetInt(path(i, referenceSource), 1);
  module_->stepCounter = 0;
  step = 1;
}

void Corvan::waitForExternalLock() {
  if (module_->stepCounter <= 200) {
    ++module_->stepCounter;
    for (std::size_t i = 0; i < count(); ++i) {
      if (!module_->isLockedToExternalClock(i)) return;
    }
    for (std::size_t i = 0; i < count(); ++i) session().syncSetInt(path(i, "/$device$/raw/system/mds/mode"), 1);
    step = 2;
    return;
  }
  module_->reportDevicesNotLocked();
  step = failedStep;
}

void Corvan::failDiscovery(const std::string& reason) {
  module_->setMessage("Error: Check if devices are correctly connected! (" + reason + ")");
  step = failedStep;
}

void Corvan::discoverTriggerChain() {
  auto& s = session();
  const std::size_t n = count();
  std::vector<std::size_t> chain{0};
  // Devices whose trigger input shows activity, in list order.
  auto active = [&] {
    std::vector<std::size_t> seen;
    for (std::size_t i = 0; i < n; ++i) {
      if (s.getInt(path(i, triggerNode)) & 1) seen.push_back(i);
    }
    return seen;
  };
  while (chain.size() < n) {
    for (std::size_t i = 0; i < n; ++i) {
      s.setInt(path(i, startNode), 17);
      s.setInt(path(i, triggerNode), 0);
    }
    for (std::size_t i = 0; i < n; ++i) s.setInt(path(i, triggerNode), 0);
    s.setInt(path(chain.back(), triggerNode), 1);
    module_->pause(std::chrono::milliseconds(500));
    const auto seen = active();
    if (seen.empty()) return failDiscovery("no activity found");
    if (seen.size() > 1) return failDiscovery("activity found at more than 1 device");
    // A device already in the chain closes the loop too early: some device
    // would be missing from the group.
    if (std::find(chain.begin(), chain.end(), seen.front()) != chain.end()) return failDiscovery("loop not closed");
    chain.push_back(seen.front());
  }
  // Closing test: the chain's last device must reach the first one.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < n; ++i) s.setInt(path(i, triggerNode), 0);
  }
  s.syncSetInt(path(chain.back(), triggerNode), 1);
  module_->pause(std::chrono::milliseconds(500));
  const auto seen = active();
  if (seen.empty()) return failDiscovery("no activity found");
  if (seen.front() != 0) return failDiscovery("loop not closed");
  if (seen.size() > 1) return failDiscovery("activity found at more than 1 device");
  for (std::size_t k = 0; k < n; ++k) s.setInt(path(chain[k], "/$device$/raw/mds/index"), static_cast<std::int64_t>(k));
  std::vector<PathSubstitutions> ordered;
  std::vector<DeviceRecord> records;
  std::vector<std::int32_t> families;
  for (std::size_t index : chain) {
    ordered.push_back(module_->deviceSubstitutions[index]);
    records.push_back(module_->deviceRecords[index]);
    families.push_back(module_->deviceFamilies[index]);
  }
  module_->deviceSubstitutions = std::move(ordered);
  module_->deviceRecords = std::move(records);
  module_->deviceFamilies = std::move(families);
  step = 4;
  module_->pause(std::chrono::milliseconds(100));
}

void Corvan::measureTriggerDelays() {
  const std::size_t n = count();
  std::int32_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto d = static_cast<std::int32_t>(static_cast<std::uint32_t>(session().getInt(path(i, "/$device$/raw/mds/measure"))));
    module_->deviceRecords.at(i).measuredDelay = d;
    const std::string text = "Got delay of " + std::to_string(d) + " for device " + std::to_string(i);
    module_->setMessage(text);
    QX_LOG(status) << text;
    total = wrapAdd(total, d);
  }
  session().syncSetInt(path(0, "/$device$/raw/mds/trigdelay"), 0);
  QX_LOG(status) << "Set delay of 0 for device 0";
  std::int32_t c = 0;
  for (std::size_t j = 1; j < n; ++j) {
    c = wrapAdd(c, module_->deviceRecords[j].measuredDelay);
    const std::int32_t v = wrapAdd(wrapSub(wrapMul(static_cast<std::int32_t>(n - j), 3333), c), total);
    session().syncSetInt(path(j, "/$device$/raw/mds/trigdelay"), v);
    QX_LOG(status) << "Set delay of " << v << " for device " << j;
  }
}

void Corvan::synchronizeTimestamps() {
  std::uint64_t largest = 0;
  for (std::size_t i = 0; i < count(); ++i) {
    const auto value = static_cast<std::uint64_t>(session().getInt(path(i, "/$device$/status/time")));
    QX_LOG(debug) << "Timestamp device " << module_->deviceName(i) << ":" << value;
    largest = std::max(largest, value);
  }
  const std::uint64_t v = largest + (std::uint64_t{1} << 37);
  for (std::size_t i = 0; i < count(); ++i) {
    session().syncSetInt(path(i, "/$device$/RAW/SYSTEM/MDS/TIMESTAMP"), static_cast<std::int64_t>(v));
    QX_LOG(debug) << "/" << module_->deviceName(i) << "/RAW/SYSTEM/MDS/TIMESTAMP = " << v;
  }
  module_->pause(std::chrono::milliseconds(500));
  session().syncSetInt(path(0, startNode), 7);
  module_->pause(std::chrono::milliseconds(500));
}

bool Corvan::monitor() {
  for (std::size_t i = 0; i < count(); ++i) {
    if (session().getInt(path(i, referenceSource)) != 1) {
      module_->setMessage("Lost external clock with " + module_->deviceName(i) + ".");
      return false;
    }
  }
  return true;
}

void Corvan::reset() {
  for (std::size_t i = 0; i < count(); ++i) session().syncSetInt(path(i, "/$device$/raw/system/mds/mode"), 0);
  module_->writeStartAll(0);
}

void Corvan::syncOscillatorPhases() {
  module_->setMessage("");
  auto& s = session();
  for (std::size_t i = 0; i < count(); ++i) {
    if (s.getInt(path(i, startNode)) != 9) {
      module_->setMessage("Not all devices were ready for oscillator linking, stopped\n");
      return;
    }
  }
  s.syncSetInt(path(0, startNode), 13);
  for (std::size_t i = 1; i < count(); ++i) s.syncSetInt(path(i, startNode), 14);
  module_->pause(std::chrono::milliseconds(500));
  s.syncSetInt(path(0, startNode), 15);
  module_->pause(std::chrono::milliseconds(500));
  bool allReceived = true;
  for (std::size_t i = 0; i < count(); ++i) {
    if (!(s.getInt(path(i, triggerNode)) & 2)) allReceived = false;
  }
  if (!allReceived) {
    module_->setMessage("Not all devices received sync. pulse, review cabling and retry!\n");
    for (std::size_t i = 0; i < count(); ++i) s.syncSetInt(path(i, startNode), 18);
  } else {
    module_->setMessage("Osc phase sync done.\n");
  }
  for (std::size_t i = 0; i < count(); ++i) s.syncSetInt(path(i, startNode), 9);
  module_->appendMessage("Monitoring...");
}

}  // namespace qorvex
