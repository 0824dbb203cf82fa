#pragma once
// The saveEngine module: its thread takes batches of node data out of a
// double-buffered queue and writes each batch, in the batch's file format,
// into numbered stream folders stream_<NNN> below its base directory.
// "savedbytes", "queuedchunks", "fileformat" and "directory" report on it.
//
// Producers call enqueue(); it holds queueMutex only while merging, and the
// module thread holds it only while moving a batch into its work map, so a
// batch is written without blocking the producer.
#include "modules/common/basic_core_module.hpp"
#include "modules/save-engine/stream_save_request.hpp"
#include "modules/save-engine/stream_writers.hpp"
#include "utils/shared_maker.hpp"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qorvex {

class SaveEngine final : public BasicCoreModule, public SharedMaker<SaveEngine> {
public:
  static constexpr std::uint64_t kIdleClearPasses = 200;
  static constexpr std::chrono::milliseconds kIdleWait{10};

  SaveEngine(threading::ExceptionCarrier& carrier, ClientSession& session, const std::string& saveDirectory,
             std::string saveSubFolder);
  ~SaveEngine() override;

  // Queues one batch: merges `nodes` into the waiting data, appends the
  // batch's request list (an empty list adds none: such data waits for the
  // next list) and, when `paths` is not empty, makes it the set of node paths
  // written from now on. Wakes an idle module thread.
  void enqueue(const CoreNodeTree& nodes, StreamSaveRequests requests, std::vector<std::string> paths = {});

  // Idle passes after which the kept chunk storage is freed (tests shorten it).
  void setIdleClearPasses(std::uint64_t passes);
  // Request lists not yet taken by the module thread.
  std::size_t waitingBatches();
  // Passes that took a request list, counted once the pass has ended (tests wait on it).
  std::uint64_t finishedBatches() const noexcept { return finishedBatches_.load(); }
  // Times the kept chunk storage was freed after a long idle time.
  std::uint64_t idleClears() const noexcept { return idleClears_.load(); }

  void onStart() override;
  void loopStep() override;
  void onStop() override;

protected:
  double doProgress() override { return 0.0; }
  bool doHasUpdate(std::uint64_t& timestamp) override { return hasChangedSince(timestamp, updateCounter_); }

private:
  // Takes the next batch out of the queue; the requests of the pass, empty when none.
  StreamSaveRequests takeBatch(bool& queuedChanged);
  bool swapPaths();
  void writePass(const StreamSaveRequests& requests, bool pathsChanged, std::uint64_t& bytes);
  std::uint64_t writeBatch(CoreNodeTree& nodes, const SaveSettings& settings, bool pathsChanged);
  bool updateDirectory(const std::string& directory);
  void recycleWorkNodes();
  void finishCsvLogged();
  void logOnce(const QXException& error);

  CoreNodeTree workNodes_;
  CoreNodeTree incomingNodes_;
  std::deque<StreamSaveRequests> pendingRequests_;
  CoreNodeTree recycledNodes_;
  boost::filesystem::path baseDirectory_;
  std::uint64_t savedBytes_ = 0;
  std::uint64_t queuedChunks_ = 0;
  std::vector<std::string> pendingPaths_;
  std::vector<std::string> currentPaths_;
  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::int32_t fileFormat_ = saveFormatMat;
  StreamWriters writers_;
  bool newStream_ = false;
  bool hasWritten_ = false;
  boost::filesystem::path streamDirectory_;
  std::uint64_t idleSteps_ = 0;
  std::uint64_t idleClearPasses_ = kIdleClearPasses;
  std::set<int> reportedErrorCodes_;
  std::uint64_t updateCounter_ = 0;
  std::uint64_t streamIndex_ = 0;
  std::atomic<std::uint64_t> finishedBatches_{0};
  std::atomic<std::uint64_t> idleClears_{0};
  std::shared_ptr<ModuleParamInt> savedBytesParam_;
  std::shared_ptr<ModuleParamInt> queuedChunksParam_;
  std::shared_ptr<ModuleParamInt> fileFormatParam_;
  std::shared_ptr<ModuleParamString> directoryParam_;
};

}  // namespace qorvex
