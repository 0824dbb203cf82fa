#pragma once
// The background saver of a module: a child thread that writes queued result
// snapshots through the save dispatch, so a measurement never waits for the
// disk. A failed save is logged and handed to the module's own failure record,
// which the module's next call raises.
// Saves the user asked for are written even when the saver stops, also those
// queued after it stopped; only automatic chunk saves are dropped when saving
// falls behind.
#include "modules/common/save_interface.hpp"
#include "modules/common/save_settings.hpp"
#include "threading/runnable.hpp"
#include "utils/shared_maker.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <string>

namespace qorvex {

namespace threading {
class ExceptionHandler;
}

namespace detail {

class SaveBackground : public threading::Runnable, public SharedMaker<SaveBackground> {
public:
  // More queued requests than this make a new mode-2 request drop the oldest automatic one.
  static constexpr std::size_t queueLimit = 200;

  SaveBackground(std::string name, threading::ExceptionHandler& failures, std::string saveSubFolder);

  // Queues a copy of the tree (the caller's tree is left as it is), as a save
  // the user asked for. Returns the pending count.
  std::uint64_t enqueueResult(const CoreNodeTree& tree, const std::string& fileName, const SaveSettings& settings,
                              const std::string& moduleName, const DeviceType& device);
  // Copies chunks as settings.saveMode says (all, selected, or those newer
  // than the last saved ones) and queues them as an automatic save.
  std::uint64_t enqueueChunks(const CoreNodeTree& tree, const std::string& fileName, const SaveSettings& settings,
                              const std::string& moduleName, const DeviceType& device);
  std::uint64_t pendingCount() const noexcept { return pending_.load(); }
  // Writes a copy of the tree on the calling thread, for a module whose
  // worker has ended; a failure is thrown to the caller.
  void writeNow(const CoreNodeTree& tree, const std::string& fileName, const SaveSettings& settings,
                const std::string& moduleName, const DeviceType& device);
  // Logs a failed save and hands it to the module's failure record.
  void reportFailure(const std::exception_ptr& failure);
  std::size_t queuedCount();

  void stop() override;
  void join() override;
  // Takes requests into the queue again after a restart.
  void onStart() override;
  void loopStep() override;
  // Writes what the user asked for, drops the rest, and allows a restart.
  void onStop() override;

private:
  std::uint64_t queue(SaveRequest request, std::unique_lock<std::mutex>& lock);
  void write(SaveRequest& request);
  void writeUnguarded(SaveRequest& request);
  void requestStop();

  threading::ExceptionHandler& failures_;
  std::deque<SaveRequest> queue_;
  std::atomic<std::uint64_t> pending_{0};
  bool stopFlag_ = false;
  // The thread has written what was left and ended: a user's request queued
  // now (the module's last step runs after its saver was stopped) would sit
  // in the queue for ever, so the caller writes it.
  bool drained_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, std::uint64_t> savedMarkers_;
  // One writer at a time: the saver's thread or a caller's writeNow.
  std::mutex writeMutex_;
  SaveInterface interface_;
};

// Whether a save of the tree would write anything: data of a device node
// ("/dev<digits>/..."); module parameters and empty nodes are not saved.
bool holdsSavableResults(const CoreNodeTree& tree);

}  // namespace detail

}  // namespace qorvex
