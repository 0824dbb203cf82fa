#include "modules/sweeper/brisk_sweeper.hpp"
#include "modules/sweeper/sweep_count.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "device/types/device_type_code.hpp"
#include "logging/logger.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/path_signal_pair.hpp"
#include "qxInterface/qxCore/waves/poll_commands.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/path/wildcard_paths.hpp"

namespace qorvex {

// --- statistics sink ---------------------------------------------------------------

BriskSweeperStatisticsSink::BriskSweeperStatisticsSink(const ConstBriskSweeperParameters& view,
                                                       BriskSweeperParameters& parameters,
                                                       std::shared_ptr<EntryNameGenerator> names)
    : view_(view), parameters_(parameters), history_(std::move(names)), centerFrequencyTracker_(view, parameters) {}

SweepPointInfo BriskSweeperStatisticsSink::pointInfo(const std::string& path, const StatisticsHolder& statistics) const {
  const std::uint64_t index = parameters_.gridPointIndex.get();
  SweepPointInfo info;
  info.timebase = view_.timebase;
  info.gridValue = view_.grid.at(index);
  // Paths without a one-digit demodulator index have no published settings.
  info.bandwidth = std::numeric_limits<double>::quiet_NaN();
  if (const auto demod = demodIndexFromSamplePath(path); demod && parameters_.demodulatorSettings.hasValue()) {
    const DemodulatorSettingsMap& settings = parameters_.demodulatorSettings.get();
    if (const auto found = settings.find(DemodKey{DeviceSerial::fromPath(path), *demod}); found != settings.end()) {
      info.bandwidth = found->second.bandwidth;
      info.timeConstant = found->second.timeconstant;
      info.measuredTimeConstant = found->second.timeconstant;
    }
  }
  const double settling = parameters_.effectiveSettlingTime.get();
  const std::uint64_t start = parameters_.measurementStartTimestamp.get();
  info.pointSettlingTime = settling;
  info.setTimestamp = start;
  if (view_.deviceType.type() == DeviceTypeCode::BriskLI) info.centerFrequency = centerFrequencyTracker_.centerFrequency();
  info.timestamp = parameters_.dataTimestamp.get();
  info.nextTimestamp =
      start + sweepCount(std::ceil(settling / view_.timebase), "clock ticks of settling (settling/time, settling/tc)");
  info.pointCount = view_.grid.size();
  // A binary scan measures out of order; its points land at their sorted place.
  info.waveIndex = view_.scan == 1 ? static_cast<std::uint64_t>(std::count_if(
                                         view_.grid.begin(), view_.grid.end(),
                                         [&](double v) { return v < info.gridValue; }))
                                   : index;
  info.scan = static_cast<std::uint64_t>(view_.scan);
  info.bandwidthControl = static_cast<std::uint64_t>(view_.bandwidthControl);
  info.hasPhase = statistics.kind() != 0 && statistics.kind() != 3;
  info.sincFilter = false;
  info.phaseUnwrap = view_.phaseUnwrap;
  return info;
}

void BriskSweeperStatisticsSink::consume(const std::string& path, const StatisticsHolder& statistics) {
  history_.addPoint(path, statistics, pointInfo(path, statistics));
}

// --- module ------------------------------------------------------------------------

BriskSweeper::BriskSweeper(std::string name, threading::ExceptionCarrier& carrier, ClientSession& session,
                           const std::string& directory, std::string saveSubfolder)
    : BasicCoreModule(name, carrier, session, directory, std::move(saveSubfolder)),
      nodes_(paramFactory(), name, session,
             [this] {
               restartRequested_ = true;
               loopCounter_ = 0;
             }),
      statisticsSink_(nodes_.view(), nodes_.parameters(), chunkNames),
      strategy_(std::make_unique<BriskliSweepStrategy>(session, taskQueue_, statisticsSink_)) {
  BriskSweeperParameters& parameters = nodes_.parameters();
  progressConnection_ = parameters.gridPointIndex.connect([this](const std::uint64_t& i) {
    const std::size_t n = nodes_.view().grid.size();
    progressValue_.store(n == 0 ? 0.0 : static_cast<double>(i) / static_cast<double>(n));
  });
  timestampConnection_ =
      parameters.dataTimestamp.connect([this](const std::uint64_t& t) { latestTimestamp_.store(t); });
  gridPointIndexConnection_ = parameters.gridPointIndex.connect([this](const std::uint64_t& i) { onGridPointIndex(i); });
  save_ = std::make_unique<ModuleSave>(saveSubfolderText(), *this, saveDirectoryMember(), "sweeper",
                                       "Sweeper");
}

BriskSweeper::~BriskSweeper() {
  save_.reset();
  // The chain refers to the sink and the parameters: it goes before them.
  strategy_.reset();
}

void BriskSweeper::onStart() { save_->startSaveThread(); }

void BriskSweeper::loopStep() {
  processPendingRequests();
  if (nodes_.clearHistoryRequested()) statisticsSink_.limitHistory(0);
  if (restartRequested_) {
    statisticsSink_.limitHistory(nodes_.historylength());
    statisticsSink_.clearUnfinishedLastChunks();
  }
  if (!nodes_.view().device.empty()) {
    if (isFinishedFlagSet()) {
      strategy_->stop();
      taskQueue_.clear();
    } else {
      if (restartRequested_) {
        strategy_->stop();
        taskQueue_.clear();
        // Index 0 of the new pass is announced even when it is the index held.
        nodes_.parameters().gridPointIndex.forget();
        strategy_->start(nodes_.view(), nodes_.parameters());
        restartRequested_ = false;
        watchedPoint_ = noPointWatched;
      }
      watchDataWait();
      if (!taskQueue_.empty()) {
        std::unique_ptr<threading::Task> task = std::move(taskQueue_.front());
        taskQueue_.pop_front();
        task->execute();
      }
    }
  }
  // Also without a device: a save() waiting for its turn learns there is nothing to save.
  statisticsSink_.saveOnRequest(*save_, deviceDescriptor());
  runPendingRead();
  if (isFinishedFlagSet()) {
    // Keeps the session's buffer drained without spinning.
    PollNodeData drain(static_cast<std::uint64_t>(finishedPollTime.count()));
    getSession().runPollCommand(drain);
  } else if (nodes_.view().device.empty()) {
    // Executed without a device nothing polls: wait for the next request instead of spinning.
    waitForRequests(finishedPollTime);
  }
}

void BriskSweeper::onGridPointIndex(std::uint64_t index) {
  if (index != nodes_.view().grid.size()) return;
  const std::uint64_t completed = ++loopCounter_;
  if (completed < nodes_.loopcount() || nodes_.endless()) {
    statisticsSink_.finishPassAndGrow();
    restartRequested_ = true;
  } else {
    statisticsSink_.finishPass();
    finished_.exchange(true);
  }
}

void BriskSweeper::watchDataWait() {
  const ConstBriskSweeperParameters& view = nodes_.view();
  const std::uint64_t n = view.grid.size();
  const std::uint64_t point = nodes_.parameters().gridPointIndex.hasValue() ? nodes_.parameters().gridPointIndex.get() : 0;
  if (point != watchedPoint_) {
    watchedPoint_ = point;
    // Twice the point's own time: slow points are no reason for a warning.
    const double settling = nodes_.parameters().effectiveSettlingTime.hasValue()
                                ? nodes_.parameters().effectiveSettlingTime.get()
                                : 0.0;
    const double seconds = 2.0 * (settling + view.averagingTime) + 1e-3 * static_cast<double>(view.pollTime);
    dataWait_.restart(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::isfinite(seconds) ? std::min(seconds, 3.6e3) : 0.0)));
    return;
  }
  if (view.subscribedPaths.empty() || point >= n) return;
  dataWait_.check([&](double waited) {
    std::string paths;
    for (const NodePath& p : view.subscribedPaths) paths += (paths.empty() ? "" : ", ") + p.str();
    const std::string detail = " (at point " + std::to_string(point + 1) + " of " + std::to_string(n) +
                               "). It waits for data of " + paths +
                               ": is that node enabled and streaming (for a demodulator, its enable node set to 1 "
                               "and a rate high enough), and is the data server answering?";
    return DataWaitWatch::describe("Sweeper: no point completed", waited, detail, "sweep");
  });
}

bool BriskSweeper::doHasUpdate(std::uint64_t& timestamp) { return hasChangedSince(timestamp, latestTimestamp_.load()); }

void BriskSweeper::resetState() {
  finished_.exchange(false);
  restartRequested_ = true;
  loopCounter_ = 0;
}

// --- reads -------------------------------------------------------------------------

void BriskSweeper::readSpecifics(CoreNodeTree& tree) {
  if (!isRunning()) return;
  std::future<void> result;
  {
    std::lock_guard lock(readMutex_);
    // A task that never ran is abandoned; its reader, if any, gave up already.
    pendingRead_ = std::packaged_task<void()>([this, &tree] { handReadResults(tree); });
    result = pendingRead_.get_future();
  }
  const auto now = std::chrono::steady_clock::now();
  const std::chrono::nanoseconds limit = readWaitLimit_.load();
  const auto deadline = limit >= std::chrono::steady_clock::time_point::max() - now
                            ? std::chrono::steady_clock::time_point::max()
                            : now + limit;
  if (result.wait_until(deadline) == std::future_status::ready) {
    try {
      result.get();
    } catch (const std::future_error&) {
      // Abandoned by a stop: the tree stays as it was.
      QX_LOG(debug) << "The execution thread of the " << name() << " stopped during a read.";
    }
    return;
  }
  handleReadSpecificsTimeout(result);
}

void BriskSweeper::abandonPendingRead() {
  std::lock_guard lock(readMutex_);
  std::packaged_task<void()> abandoned = std::move(pendingRead_);
}

void BriskSweeper::stop() {
  BasicCoreModule::stop();
  abandonPendingRead();
}

void BriskSweeper::onStop() {
  BasicCoreModule::onStop();
  abandonPendingRead();
}

void BriskSweeper::handleReadSpecificsTimeout(std::future<void>& result) {
  abandonPendingRead();
  // The module thread may have served the read just after the wait ended:
  // the results are in the reader's tree then, and must not be reported lost.
  if (result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    try {
      result.get();
      return;
    } catch (const std::future_error&) {
      // Abandoned before it ran.
    }
  }
  if (isRunning()) QX_THROW(QXAPIException("Timeout while reading the " + name() + " results."));
  QX_LOG(debug) << "Timeout while reading the " << name()
                << " results, the execution thread exited during the operation.";
}

void BriskSweeper::runPendingRead() {
  std::lock_guard lock(readMutex_);
  if (!pendingRead_.valid()) return;
  std::packaged_task<void()> task = std::move(pendingRead_);
  task();
}

void BriskSweeper::handReadResults(CoreNodeTree& tree) {
  if (!nodes_.view().device.empty()) statisticsSink_.saveOnRead(*save_, deviceDescriptor());
  const std::uint64_t keep = nodes_.historylength();
  statisticsSink_.limitHistory(keep == 0 ? 1 : keep);
  statisticsSink_.moveTo(tree, !isFinishedFlagSet());
}

// --- subscriptions and saving ----------------------------------------------------------

std::pair<bool, std::shared_ptr<ModuleSigInfo>> BriskSweeper::onSubscribe(const PathSignalPair& pair, bool internal) {
  if (!internal) nodes_.subscribe(pair.path);
  return {true, nullptr};
}

void BriskSweeper::onUnsubscribe(const PathSignalPair& pair, std::shared_ptr<ModuleSigInfo>&, bool) {
  if (isSelectAllExpression(pair.path)) {
    nodes_.unsubscribeAll();
  } else {
    nodes_.unsubscribe(pair.path);
  }
}

void BriskSweeper::doSave(const std::string& fileName) { requestSave(*save_, fileName); }

void BriskSweeper::doSaveChunk(const CoreNodeTree& tree, const std::string& fileName, const SaveSettings& settings) {
  save_->saveChunk(tree, fileName, settings, deviceDescriptor());
}

}  // namespace qorvex
