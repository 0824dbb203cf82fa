// The start codes, ready checks and the ready wait that the Corvan and Varn
// procedures are built from.
#include "device/types/device_family.hpp"
#include "logging/logger.hpp"
#include "modules/multi-device-sync/sync_strategies.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"

namespace qorvex {

namespace {
constexpr const char* startNode = "/$device$/raw/mds/start";
}

bool MultiDeviceSyncModule::allDevicesInState(std::uint32_t mask) {
  bool answer = true;
  for (std::size_t i = 0; i < deviceCount(); ++i) {
    const std::int64_t value = getSession().getInt(devicePath(i, "/$device$/raw/mds/ready"));
    const std::uint32_t s = static_cast<std::uint32_t>(value) & 0xffu;
    if ((s & (mask & 0xffu)) == 0) {
      QX_LOG(debug) << deviceName(i) << " does not have the state " << mask << " - has " << s << " ("
                    << static_cast<std::uint64_t>(value) << ")";
      answer = false;
    }
    if (s & 8u) {
      QX_LOG(debug) << "Error received from " << deviceName(i);
      answer = false;
    }
  }
  return answer;
}

bool MultiDeviceSyncModule::isLockedToExternalClock(std::size_t index) {
  auto& s = getSession();
  if (deviceFamilies.at(index) == static_cast<std::int32_t>(DeviceFamily::Corvan)) {
    const auto status = s.getInt(devicePath(index, "/$device$/system/clocks/referenceclock/status"));
    const auto source = s.getInt(devicePath(index, "/$device$/system/clocks/referenceclock/source"));
    return status == 0 && source == 1;
  }
  return s.getInt(devicePath(index, "/$device$/system/extclk")) == 1;
}

void MultiDeviceSyncModule::reportDevicesNotLocked() {
  setMessage("Timeout during external lock wait. The following device(s) did not lock in time:");
  for (std::size_t i = 0; i < deviceCount(); ++i) {
    if (!isLockedToExternalClock(i)) appendMessage("\nDevice " + deviceName(i));
  }
}

void MultiDeviceSyncModule::writeStartAll(std::int64_t code) {
  for (std::size_t i = 0; i < deviceCount(); ++i) getSession().syncSetInt(devicePath(i, startNode), code);
}

void MultiDeviceSyncModule::startSlowClockSync() {
  getSession().syncSetInt(devicePath(0, startNode), 5);
  for (std::size_t i = 1; i < deviceCount(); ++i) getSession().syncSetInt(devicePath(i, startNode), 6);
}

void MultiDeviceSyncModule::armTimestampTrigger() {
  getSession().syncSetInt(devicePath(0, startNode), 11);
  for (std::size_t i = 1; i < deviceCount(); ++i) getSession().syncSetInt(devicePath(i, startNode), 12);
}

void MultiDeviceSyncModule::startMonitoring() { writeStartAll(9); }

void MultiDeviceSyncModule::prepareTimestampSync() {
  const std::size_t n = deviceCount();
  const bool varn = family == static_cast<std::int32_t>(DeviceFamily::Varn);
  std::int32_t sum = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t g = n - 1 - k;
    if (varn) {
      sum = wrapAdd(sum, deviceRecords.at((n - k) % n).measuredDelay);
      if (g != 0) {
        QX_LOG(status) << "Setting delay for device " << g << " to " << sum;
        getSession().setInt(devicePath(g, "/$device$/raw/mds/trigdelay"), sum);
      } else {
        getSession().setInt(devicePath(0, "/$device$/raw/mds/trigdelay"), 0);
      }
    }
    getSession().syncSetInt(devicePath(g, startNode), 10);
  }
}

void ReadyWait::begin(MultiDeviceSyncModule& module, std::int32_t& step, std::int32_t waitStep,
                      std::uint32_t timeout, std::string message, std::int32_t next) {
  timeoutMessage = std::move(message);
  timeoutMs = timeout;
  nextStep = next;
  module.stepCounter = 0;
  step = waitStep;
}

void ReadyWait::poll(MultiDeviceSyncModule& module, std::int32_t& step, std::int32_t failedStep) {
  if (module.allDevicesInState(4)) {
    step = nextStep;
    return;
  }
  if (module.stepCounter > timeoutMs / 100) {
    module.setMessage(timeoutMessage);
    step = failedStep;
  }
  ++module.stepCounter;
}

}  // namespace qorvex
