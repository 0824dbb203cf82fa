#pragma once
// The family procedures of the multiDeviceSyncModule. Each strategy holds a
// plain pointer to its module (which owns it) and is called on the module's
// worker thread, one call per run step.
#include "modules/multi-device-sync/multi_device_sync_module.hpp"

#include <cstdint>
#include <string>

namespace qorvex {

class MultiDeviceSyncModule::MultiDeviceSyncStrategyBase {
public:
  explicit MultiDeviceSyncStrategyBase(MultiDeviceSyncModule* module) : module_(module) {}
  virtual ~MultiDeviceSyncStrategyBase() = default;
  // One run step's share of the procedure; the module's next state.
  virtual std::int32_t synchronize() = 0;
  virtual bool monitor() = 0;
  virtual void reset() {}
  virtual void prepare() {}
  virtual void syncOscillatorPhases() = 0;

protected:
  ClientSession& session() { return module_->getSession(); }
  NodePath path(std::size_t device, const std::string& pathTemplate) const {
    return module_->devicePath(device, pathTemplate);
  }
  std::size_t count() const { return module_->deviceCount(); }

  MultiDeviceSyncModule* module_;
};

class MultiDeviceSyncModule::MultiDeviceSyncStrategyTolm final : public MultiDeviceSyncStrategyBase {
public:
  using MultiDeviceSyncStrategyBase::MultiDeviceSyncStrategyBase;
  std::int32_t synchronize() override;
  bool monitor() override;
  void syncOscillatorPhases() override;
};

class MultiDeviceSyncModule::MultiDeviceSyncStrategyPell final : public MultiDeviceSyncStrategyBase {
public:
  using MultiDeviceSyncStrategyBase::MultiDeviceSyncStrategyBase;
  std::int32_t synchronize() override;
  bool monitor() override;
  void reset() override;
  void syncOscillatorPhases() override;

private:
  void arm();
  void waitForSyncValid();
  void waitForPulse();
  void checkHardwareRevisions();

  std::int32_t step = 0;
};

// The ready wait and step bookkeeping the Corvan and Varn procedures share.
class ReadyWait {
public:
  void begin(MultiDeviceSyncModule& module, std::int32_t& step, std::int32_t waitStep, std::uint32_t timeoutMs,
             std::string message, std::int32_t next);
  // One poll; moves `step` to the next step, or to `failedStep` on time-out.
  void poll(MultiDeviceSyncModule& module, std::int32_t& step, std::int32_t failedStep);

private:
  std::string timeoutMessage;
  std::uint32_t timeoutMs = 0;
  std::int32_t nextStep = 0;
};

class MultiDeviceSyncModule::MultiDeviceSyncStrategyCorvan final : public MultiDeviceSyncStrategyBase {
public:
  using MultiDeviceSyncStrategyBase::MultiDeviceSyncStrategyBase;
  std::int32_t synchronize() override;
  bool monitor() override;
  void reset() override;
  void syncOscillatorPhases() override;

private:
  void switchToExternalClock();
  void waitForExternalLock();
  void discoverTriggerChain();
  void measureTriggerDelays();
  void synchronizeTimestamps();
  void failDiscovery(const std::string& reason);

  std::int32_t step = 0;
  ReadyWait wait_;
};

class MultiDeviceSyncModule::MultiDeviceSyncStrategyVarn final : public MultiDeviceSyncStrategyBase {
public:
  using MultiDeviceSyncStrategyBase::MultiDeviceSyncStrategyBase;
  std::int32_t synchronize() override;
  bool monitor() override;
  void reset() override;
  void prepare() override;
  void syncOscillatorPhases() override;

private:
  void switchToExternalClock();
  void waitForExternalLock();
  void measureTriggerDelays();
  void synchronizeTimestamps();

  std::int32_t step = 0;
  ReadyWait wait_;
};

// Signed 32-bit sums of device delays wrap as two's complement.
inline std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t wrapMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

}  // namespace qorvex
