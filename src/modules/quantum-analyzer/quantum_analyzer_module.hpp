#pragma once
// The quantum analyser module ("quantumAnalyzerModule"): collects the result
// vectors of subscribed paths into a history of entries, with a shift, a
// rotation and a per-component scaling applied to complex results. The
// worker thread owns the history; reads are handed to it.
#include "modules/common/basic_core_module.hpp"
#include "modules/common/data_wait_watch.hpp"
#include "modules/common/module_save.hpp"
#include "modules/quantum-analyzer/iq_transform.hpp"
#include "modules/quantum-analyzer/result_history.hpp"
#include "utils/shared_maker.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qorvex {

class QuantumAnalyzerModule final : public BasicCoreModule, public SharedMaker<QuantumAnalyzerModule> {
public:
  QuantumAnalyzerModule(threading::ExceptionCarrier& carrier, ClientSession& session,
                        const std::string& saveDirectory, std::string saveSubFolder);
  ~QuantumAnalyzerModule() override;

  void onStart() override;
  void loopStep() override;

  // Test seams: how long a read waits for the worker (5 s), and code run on
  // the worker thread at the start of every step.
  void setReadTimeout(std::chrono::nanoseconds timeout) { readChannel_.timeout = timeout; }
  void setStepHook(std::function<void()> hook);
  // Vectors taken into the raw nodes so far; the history holds them once
  // the step that took them is over, before any read it serves.
  std::uint64_t vectorsTaken() const noexcept { return vectorsTaken_.load(); }

protected:
  double doProgress() override { return 0.0; }
  bool doHasUpdate(std::uint64_t& timestamp) override;
  void readSpecifics(CoreNodeTree& tree) override;
  std::pair<bool, std::shared_ptr<ModuleSigInfo>> onSubscribe(const PathSignalPair& pair, bool internal) override;
  void resetState() override;
  void doSave(const std::string& fileName) override { requestSave(*save_, fileName); }
  void doSaveChunk(const CoreNodeTree& tree, const std::string& fileName, const SaveSettings& settings) override;

private:
  void onClearHistory();
  void onTransformChanged() { ++newDataCounter_; }
  void takeEvent();
  void fetchCurrentValues();
  // Says once on the console when a running module's subscribed results
  // stop coming (it goes on waiting).
  void watchDataWait(bool tookData);

  std::unique_ptr<ModuleSave> save_;
  std::shared_ptr<ModuleParamInt> clearHistoryParam_;
  IqTransform transform_;
  std::unique_ptr<QXEvent> event_;
  ResultHistory results_;
  std::uint64_t newDataCounter_ = 0;
  std::uint64_t processedCounter_ = 0;
  // Read and cleared by hasUpdate on the caller's thread.
  std::atomic<std::uint64_t> lastSeenTimestamp_{0};
  std::atomic<bool> updated_{false};
  std::atomic<std::uint64_t> vectorsTaken_{0};
  std::vector<std::string> pendingPaths_;
  bool fetchPending_ = true;
  DataWaitWatch dataWait_;
  bool watching_ = false;
  DeviceType device_;
  ExecLockedChannel<CoreNodeTree*> readChannel_{"read", nullptr};
  // Held while the hook runs, so clearing it waits for a running call.
  std::mutex hookMutex_;
  std::function<void()> stepHook_;
};

}  // namespace qorvex
