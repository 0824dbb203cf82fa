#pragma once
// The multiDeviceSyncModule: brings the clocks and timestamps of two or more
// instruments of one family into step and keeps them there. Sessions share a
// numbered group on the data server; only the session whose keep-alive the
// server acknowledged drives the instruments. The family's procedure is a
// strategy object driven one call per run step.
#include "modules/common/basic_core_module.hpp"
#include "modules/multi-device-sync/sync_group.hpp"
#include "modules/multi-device-sync/sync_sleeper.hpp"
#include "utils/node_path.hpp"
#include "utils/path/path_substitutions.hpp"
#include "utils/shared_maker.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorvex {

class MultiDeviceSyncModule final : public BasicCoreModule, public SharedMaker<MultiDeviceSyncModule> {
public:
  class MultiDeviceSyncStrategyBase;
  class MultiDeviceSyncStrategyTolm;
  class MultiDeviceSyncStrategyPell;
  class MultiDeviceSyncStrategyCorvan;
  class MultiDeviceSyncStrategyVarn;

  // Per device, for the Corvan and Varn procedures.
  struct DeviceRecord {
    std::int32_t measuredDelay = 0;
  };

  enum GroupStatus : std::int64_t { statusError = -1, statusNew = 0, statusSync = 1, statusAlive = 2 };
  enum State : std::int32_t { idle = 0, synchronising = 1, failed = 2, monitoring = 3 };

  static constexpr std::chrono::milliseconds stepPause{100};
  static constexpr std::chrono::milliseconds idlePause{2000};
  static constexpr std::chrono::milliseconds keepAlivePeriod{1000};
  static constexpr std::chrono::milliseconds claimTimeout{5000};

  MultiDeviceSyncModule(threading::ExceptionCarrier& carrier, ClientSession& session, const std::string& saveDirectory,
                        std::string saveSubFolder);
  ~MultiDeviceSyncModule() override;

  // Replaces the wait of every pause (null: real time). Call before start.
  void setSleeper(std::shared_ptr<SyncSleeper> sleeper) { sleeper_ = std::move(sleeper); }

  void onStart() override;
  void loopStep() override;

  // Operations the strategies use, on the worker thread.
  void setMessage(const std::string& text);
  void appendMessage(const std::string& text);
  bool checkTimestamps(double threshold);
  // Waits through the sleeper, refreshing the claim about once a second;
  // throws WaitAbandoned on finish, stop or destruction.
  void pause(std::chrono::milliseconds duration);

  // The shared steps of the Corvan and Varn procedures.
  bool allDevicesInState(std::uint32_t mask);
  bool isLockedToExternalClock(std::size_t index);
  // The external-lock time-out message, naming every device not locked.
  void reportDevicesNotLocked();
  void writeStartAll(std::int64_t code);
  void startSlowClockSync();
  void armTimestampTrigger();
  void startMonitoring();
  void prepareTimestampSync();

  // Device helpers: the node of device `index` for a template with $device$.
  NodePath devicePath(std::size_t index, const std::string& pathTemplate) const;
  std::string deviceName(std::size_t index) const;
  std::size_t deviceCount() const noexcept { return deviceSubstitutions.size(); }

  std::vector<PathSubstitutions> deviceSubstitutions;
  std::vector<DeviceRecord> deviceRecords;
  std::vector<std::int32_t> deviceFamilies;
  std::int32_t family = 0;
  double timebase = 1.0;
  std::uint64_t stepCounter = 0;
  std::uint16_t monitorCounter = 0;
  std::uint16_t keepAliveCounter = 0;
  std::int64_t maxTimestamp = 0;

  // Thrown by pause when a finish, stop or destruction request arrives: the
  // interrupted strategy step runs again from its start later.
  struct WaitAbandoned {};

protected:
  double doProgress() override { return 0.0; }
  void resetState() override;
  void onWorkerFailure(const std::exception_ptr& failure) override;

private:
  void runState();
  void idleStep();
  void handleFailedState();
  void monitorStep();
  void handleStopRequest(State entryState);
  void keepAliveIfDue();
  // Claims the group (waiting at most claimTimeout for LOCKED); false when
  // another session holds it or the claim timed out (the message says which).
  enum class Claim { claimed, heldByOther, timedOut };
  Claim claimGroup();
  void showOtherSession();
  void loseGroup();
  // The worker failed (e.g. the server went): status -1 and the failure in message.
  void endedByFailure(const std::string& what);
  void releaseGroup();
  bool selectStrategy();
  void setGroupStatus(std::int64_t value);
  void onGroupChanged();
  void onDevicesChanged();
  void updateDeviceList();
  bool abandonRequested();
  void sleepFor(std::chrono::milliseconds duration);

  std::int32_t state = idle;
  std::shared_ptr<MultiDeviceSyncStrategyBase> strategy;
  // Bound to `start` (the name itself is the runnable's start operation).
  bool startFlag = false;
  bool phaseSync = false;
  std::string devices;
  std::int64_t groupNumber_ = -1;
  SyncGroup group_;
  // True from an acknowledged claim until the module gives the group up or
  // learns that it lost it: group nodes are written only then.
  bool holdsClaim_ = false;
  // Set by execute: the claim may have lapsed while the module was finished.
  std::atomic<bool> refreshBeforeStep_{false};
  std::chrono::milliseconds sinceKeepAlive_{0};
  std::atomic<bool> destroying_{false};
  std::shared_ptr<SyncSleeper> sleeper_;

  std::shared_ptr<ModuleParamInt> groupParam_;
  std::shared_ptr<ModuleParamString> devicesParam_;
  std::shared_ptr<ModuleParamInt> startParam_;
  std::shared_ptr<ModuleParamInt> statusParam_;
  std::shared_ptr<ModuleParamString> messageParam_;
  std::shared_ptr<ModuleParamInt> recoverParam_;
  std::shared_ptr<ModuleParamInt> phaseSyncParam_;
};

}  // namespace qorvex
