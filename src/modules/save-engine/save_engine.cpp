#include "modules/save-engine/save_engine.hpp"

#include "logging/logger.hpp"
#include "qxInterface/qxCore/waves/path_signal_pair.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/qx_folder.hpp"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <limits>
#include <thread>

namespace qorvex {

namespace fs = boost::filesystem;

namespace {

constexpr std::uint32_t ro = module_param_flags::readOnly;
constexpr std::int64_t intMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t intMax = std::numeric_limits<std::int64_t>::max();

fs::path joinSubFolder(const std::string& directory, const std::string& subFolder) {
  fs::path path(directory);
  if (!subFolder.empty()) appendNarrowToPath(path, subFolder);
  return path;
}

// Settings of the first request, then of every later one that opens a piece.
std::vector<SaveSettings> settingsList(const StreamSaveRequests& requests) {
  std::vector<SaveSettings> list{requests.front().settings};
  for (std::size_t i = 1; i < requests.size(); ++i) {
    if (requests[i].startsPiece) list.push_back(requests[i].settings);
  }
  return list;
}

bool listed(const std::vector<std::string>& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

}  // namespace

SaveEngine::SaveEngine(threading::ExceptionCarrier& carrier, ClientSession& session, const std::string& saveDirectory,
                       std::string saveSubFolder)
    : BasicCoreModule("saveEngine", carrier, session, saveDirectory, std::move(saveSubFolder)),
      // The base's text, not the argument: an empty argument means the
      // module's default directory.
      baseDirectory_(joinSubFolder(saveDirectoryText(), saveSubfolder)),
      writers_(baseDirectory_.string()),
      streamDirectory_(baseDirectory_) {
  auto factory = paramFactory();
  savedBytesParam_ =
      factory.makeIntParam("savedbytes", makeValueRange(intMin, intMax), 0, makeVoidInt64ValueRef(), nullptr, ro);
  queuedChunksParam_ =
      factory.makeIntParam("queuedchunks", makeValueRange(intMin, intMax), 0, makeVoidInt64ValueRef(), nullptr, ro);
  fileFormatParam_ =
      factory.makeIntParam("fileformat", makeValueRange(intMin, intMax), 0, makeVoidInt64ValueRef(), nullptr, ro);
  directoryParam_ =
      factory.makeStringParam("directory", baseDirectory_.string(), makeVoidStringValueRef(), nullptr, ro);
}

SaveEngine::~SaveEngine() {
  // A loop that never ended normally leaves its CSV stream to us.
  finishCsvLogged();
}

void SaveEngine::enqueue(const CoreNodeTree& nodes, StreamSaveRequests requests, std::vector<std::string> paths) {
  {
    std::lock_guard lock(queueMutex_);
    mergeNodeMaps(nodes, incomingNodes_);
    if (!requests.empty()) pendingRequests_.push_back(std::move(requests));
    if (!paths.empty()) pendingPaths_ = std::move(paths);
  }
  queueChanged_.notify_one();
}

void SaveEngine::setIdleClearPasses(std::uint64_t passes) {
  std::lock_guard lock(queueMutex_);
  idleClearPasses_ = passes;
}

std::size_t SaveEngine::waitingBatches() {
  std::lock_guard lock(queueMutex_);
  return pendingRequests_.size();
}

void SaveEngine::onStart() { setPriorityOfCurrentThread(1); }

void SaveEngine::onStop() {
  BasicCoreModule::onStop();
  finishCsvLogged();
}

void SaveEngine::loopStep() {
  processPendingRequests();
  const bool pathsChanged = swapPaths();
  bool changed = false;
  const auto requests = takeBatch(changed);

  if (requests.empty()) {
    if (changed) ++updateCounter_;
    std::unique_lock lock(queueMutex_);
    queueChanged_.wait_for(lock, kIdleWait, [this] {
      return !pendingRequests_.empty() && firstNodeChunkCount(incomingNodes_) > 0;
    });
    if (idleSteps_ <= idleClearPasses_) ++idleSteps_;
    return;
  }

  std::uint64_t bytes = 0;
  writePass(requests, pathsChanged, bytes);

  const auto path = writers_.streamFolder(streamIndex_);
  if (path != streamDirectory_ && requests.back().startsPiece) {
    streamDirectory_ = path;
    directoryParam_->setString(path.string());
    changed = true;
  }
  if (bytes != savedBytes_) {
    savedBytes_ = bytes;
    savedBytesParam_->setInt(static_cast<std::int64_t>(bytes));
    ++updateCounter_;
  } else if (changed) {
    ++updateCounter_;
  }
  finishedBatches_.fetch_add(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool SaveEngine::swapPaths() {
  std::lock_guard lock(queueMutex_);
  if (pendingPaths_.empty()) return false;
  const bool changed = !currentPaths_.empty() && currentPaths_ != pendingPaths_;
  currentPaths_ = std::move(pendingPaths_);
  pendingPaths_.clear();
  return changed;
}

StreamSaveRequests SaveEngine::takeBatch(bool& queuedChanged) {
  std::lock_guard lock(queueMutex_);
  StreamSaveRequests requests;
  // Data that arrived before its request list waits for the list.
  if (firstNodeChunkCount(incomingNodes_) > 0 && !pendingRequests_.empty()) {
    if (firstNodeChunkCount(workNodes_) > 0 && firstNodeChunkCount(recycledNodes_) < 2) {
      recycleWorkNodes();
    } else {
      workNodes_.clear();
    }
    requests = std::move(pendingRequests_.front());
    pendingRequests_.pop_front();
    try {
      transferNodeMap(incomingNodes_, workNodes_, 1);
    } catch (const QXException& e) {
      // Nodes out of step cannot be cut into one batch; dropping them keeps
      // the queue from refusing every later batch.
      logOnce(e);
      incomingNodes_.clear();
      requests.clear();
    }
  } else if (idleSteps_ == idleClearPasses_) {
    QX_LOG(debug) << "SaveEngine: Long idle time -> recycler clear.";
    recycledNodes_.clear();
    workNodes_.clear();
    idleClears_.fetch_add(1);
  }
  const auto queued = firstNodeChunkCount(incomingNodes_) + firstNodeChunkCount(workNodes_);
  if (queued != queuedChunks_) {
    queuedChunks_ = queued;
    queuedChunksParam_->setInt(static_cast<std::int64_t>(queued));
    queuedChanged = true;
  }
  return requests;
}

void SaveEngine::recycleWorkNodes() {
  // Keeps the written chunks' storage for reuse; a node whose type changed
  // starts a fresh recycled node.
  for (auto& [path, node] : workNodes_) {
    if (!node) continue;
    auto& recycled = recycledNodes_[path];
    if (!recycled) recycled = node->makeEmptyCopy();
    try {
      node->transferAndClear(recycled, node->chunkCount());
    } catch (const QXException&) {
      recycled = node->makeEmptyCopy();
    }
  }
  workNodes_.clear();
}

void SaveEngine::writePass(const StreamSaveRequests& requests, bool pathsChanged, std::uint64_t& bytes) {
  const auto settings = settingsList(requests);
  const auto& last = requests.back();
  try {
    if (last.startsPiece && last.continuous) {
      CoreNodeTree nodes;
      for (const auto& path : currentPaths_) {
        const auto it = workNodes_.find(path);
        if (it != workNodes_.end() && it->second && it->second->chunkCount() > 0) nodes.emplace(path, it->second);
      }
      bytes = writeBatch(nodes, settings.back(), pathsChanged);
      newStream_ = false;
      hasWritten_ = true;
    } else {
      const auto markers = splitMarkersFor(requests);
      std::vector<CoreNodeTree> pieces;
      for (const auto& [path, node] : workNodes_) {
        if (!node || node->chunkCount() == 0 || !listed(currentPaths_, path)) continue;
        std::vector<std::shared_ptr<QxNode>> parts;
        node->split(parts, markers, deviceIdFromPath(path));
        if (pieces.size() < parts.size()) pieces.resize(parts.size());
        for (std::size_t j = 0; j < parts.size(); ++j) pieces[j].emplace(path, std::move(parts[j]));
      }
      const bool endOfData = !last.startsPiece && !last.continuous;
      const std::size_t count = std::min(pieces.size(), settings.size());
      for (std::size_t k = 0; k < count; ++k) {
        bytes = writeBatch(pieces[k], settings[k], k == 0 && pathsChanged);
        hasWritten_ = true;
        const bool ends = settings.size() != 1 || endOfData;
        if (fileFormat_ == saveFormatCsv && ends) writers_.finishCsv();
        newStream_ = ends;
      }
    }
    idleSteps_ = 0;
  } catch (const QXException& e) {
    logOnce(e);
  }
}

std::uint64_t SaveEngine::writeBatch(CoreNodeTree& nodes, const SaveSettings& settings, bool pathsChanged) {
  const auto oldFormat = fileFormat_;
  fileFormat_ = settings.fileFormat;
  auto& csv = writers_.csv();
  const bool separatorChanged = !csv.separator.empty() && csv.separator != settings.csvSeparator;
  const bool directoryChanged = !settings.directory.empty() && settings.directory != saveDirectory;
  const bool nextStream = hasWritten_ && (pathsChanged || fileFormat_ != oldFormat || separatorChanged ||
                                          directoryChanged || newStream_);
  // Leaving a CSV stream (other paths, format, folder or directory): its
  // structure.xml is written now, into the folder it belongs to.
  if (writers_.csvOpen() && (pathsChanged || nextStream || fileFormat_ != saveFormatCsv)) writers_.finishCsv();
  csv.separator = settings.csvSeparator;
  updateDirectory(settings.directory);
  if (nextStream) ++streamIndex_;
  if (fileFormat_ != oldFormat) fileFormatParam_->setInt(fileFormat_);
  return writers_.write(nodes, settings, streamIndex_);
}

bool SaveEngine::updateDirectory(const std::string& directory) {
  // An empty directory keeps the current one: it would otherwise put the
  // streams below the process's working directory.
  bool changed = false;
  if (!directory.empty() && directory != saveDirectory) {
    saveDirectory = directory;
    baseDirectory_ = joinSubFolder(directory, saveSubfolder);
    writers_.setDirectory(baseDirectory_.string());
    changed = true;
  }
  boost::system::error_code ec;
  if (!fs::exists(baseDirectory_, ec)) makeDirectories(baseDirectory_);
  return changed;
}

void SaveEngine::finishCsvLogged() {
  try {
    writers_.finishCsv();
  } catch (const QXException& e) {
    logOnce(e);
  }
}

void SaveEngine::logOnce(const QXException& error) {
  if (!reportedErrorCodes_.insert(error.code()).second) return;
  QX_LOG(error) << describeException(error);
}

}  // namespace qorvex
