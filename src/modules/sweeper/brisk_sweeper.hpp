#pragma once
// The sweeper of the Brisk and Dunel lock-ins: the module shell around the
// Brisk sweep strategy. Its run step serves requests, rebuilds passes, runs
// one poll task of the strategy per step and hands results to readers; the
// handlers of the grid point index keep progress and the pass and loop count.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "modules/common/basic_core_module.hpp"
#include "modules/common/data_wait_watch.hpp"
#include "modules/common/module_save.hpp"
#include "modules/sweeper/brisk_sweeper_nodes.hpp"
#include "modules/sweeper/briskli_sweep_strategy.hpp"
#include "modules/sweeper/center_frequency_tracker.hpp"
#include "modules/sweeper/sweeper_history.hpp"
#include "utils/shared_maker.hpp"

namespace qorvex {

// Turns each path's complete statistics of a point into that point of the
// path's sweeper wave, and keeps the waves between reads.
class BriskSweeperStatisticsSink final : public StatisticsSink {
public:
  BriskSweeperStatisticsSink(const ConstBriskSweeperParameters& view, BriskSweeperParameters& parameters,
                             std::shared_ptr<EntryNameGenerator> names);

  void consume(const std::string& path, const StatisticsHolder& statistics) override;
  // What consume records for the path at the current grid point.
  SweepPointInfo pointInfo(const std::string& path, const StatisticsHolder& statistics) const;

  void limitHistory(std::uint64_t count) { history_.limitHistory(count); }
  void clearUnfinishedLastChunks() { history_.clearUnfinishedLastChunks(); }
  void finishPass() { history_.finishLastChunks(); }
  void finishPassAndGrow() {
    history_.finishLastChunks();
    history_.growAll();
  }
  void saveOnRequest(ModuleSave& save, const DeviceType& device) { history_.saveOnRequest(save, device); }
  void saveOnRead(ModuleSave& save, const DeviceType& device) { history_.saveOnRead(save, device); }
  void moveTo(CoreNodeTree& tree, bool keepLastChunk) { history_.moveTo(tree, keepLastChunk); }

private:
  const ConstBriskSweeperParameters& view_;
  BriskSweeperParameters& parameters_;
  SweeperHistory history_;
  CenterFrequencyTracker centerFrequencyTracker_;
};

class BriskSweeper final : public BasicCoreModule, public SharedMaker<BriskSweeper> {
public:
  static constexpr std::chrono::milliseconds finishedPollTime{20};

  BriskSweeper(std::string name, threading::ExceptionCarrier& carrier, ClientSession& session,
               const std::string& directory, std::string saveSubfolder);
  ~BriskSweeper() override;

  void onStart() override;
  void loopStep() override;
  // Both also wake a waiting reader: a stopped thread serves no read.
  void stop() override;
  void onStop() override;

  // How long a reader waits for the module thread to hand over the results
  // (readHandOverTimeout unless shortened).
  void setReadWaitLimit(std::chrono::nanoseconds limit) noexcept { readWaitLimit_.store(limit); }
  std::uint64_t loopCounter() const noexcept { return loopCounter_.load(); }

protected:
  double doProgress() override { return progressValue_.load(); }
  bool doHasUpdate(std::uint64_t& timestamp) override;
  void readSpecifics(CoreNodeTree& tree) override;
  std::pair<bool, std::shared_ptr<ModuleSigInfo>> onSubscribe(const PathSignalPair& pair, bool internal) override;
  void onUnsubscribe(const PathSignalPair& pair, std::shared_ptr<ModuleSigInfo>& handler, bool internal) override;
  void resetState() override;
  void doSave(const std::string& fileName) override;
  void doSaveChunk(const CoreNodeTree& tree, const std::string& fileName, const SaveSettings& settings) override;

private:
  void onGridPointIndex(std::uint64_t index);
  // Worker thread, while a pass runs: says once when no point completes for
  // long (a demodulator not enabled, a server that stopped answering).
  void watchDataWait();
  void runPendingRead();
  void handReadResults(CoreNodeTree& tree);
  void handleReadSpecificsTimeout(std::future<void>& result);
  void abandonPendingRead();
  const DeviceType& deviceDescriptor() const noexcept { return nodes_.view().deviceType; }

  // Written by the parameter set's new-pass callback, which already runs
  // while the parameter set is made.
  bool restartRequested_ = true;
  std::atomic<std::uint64_t> loopCounter_{0};
  BriskSweeperNodes nodes_;
  BriskSweeperStatisticsSink statisticsSink_;
  std::mutex readMutex_;
  std::packaged_task<void()> pendingRead_;
  BriskTaskQueue taskQueue_;
  std::unique_ptr<BriskSweepStrategy> strategy_;
  std::atomic<double> progressValue_{0.0};
  ScopedSubscription progressConnection_;
  std::atomic<std::uint64_t> latestTimestamp_{0};
  ScopedSubscription timestampConnection_;
  ScopedSubscription gridPointIndexConnection_;
  std::unique_ptr<ModuleSave> save_;
  std::atomic<std::chrono::nanoseconds> readWaitLimit_{readHandOverTimeout};
  DataWaitWatch dataWait_;
  // The point the wait is watched at; none after a (re)start.
  static constexpr std::uint64_t noPointWatched = ~std::uint64_t{0};
  std::uint64_t watchedPoint_ = noPointWatched;
};

}  // namespace qorvex
