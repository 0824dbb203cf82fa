#include "modules/common/save_background.hpp"

#include "logging/logger.hpp"
#include "threading/exception_handler.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/quoted_input.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem/exception.hpp>

#include <algorithm>

namespace qorvex::detail {

namespace {

constexpr std::int64_t joinTimeoutMs = 10000;

// "/dev<digits>/...": module parameters and other paths are not saved.
bool isDevicePath(const std::string& path) {
  if (path.rfind("/dev", 0) != 0) return false;
  std::size_t i = 4;
  while (i < path.size() && path[i] >= '0' && path[i] <= '9') ++i;
  return i > 4 && i < path.size() && path[i] == '/';
}

std::shared_ptr<QxNode> copyOf(const QxNode& node, bool selectedOnly) {
  auto copy = node.makeEmptyCopy();
  if (node.chunkCount() == 0) return copy;
  if (selectedOnly) {
    node.copySelectedTo(copy, node.chunkCount());
  } else {
    node.copyTo(copy, node.chunkCount());
  }
  return copy;
}

}  // namespace

bool holdsSavableResults(const CoreNodeTree& tree) {
  for (const auto& [path, node] : tree) {
    if (node && isDevicePath(path) && !node->allChunksEmpty()) return true;
  }
  return false;
}

SaveBackground::SaveBackground(std::string name, threading::ExceptionHandler& failures, std::string saveSubFolder)
    : Runnable(std::move(name), failures, joinTimeoutMs), failures_(failures), interface_(std::move(saveSubFolder)) {}

std::size_t SaveBackground::queuedCount() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::uint64_t SaveBackground::queue(SaveRequest request, std::unique_lock<std::mutex>& lock) {
  if (drained_ && request.requestedByUser) {
    lock.unlock();
    ++pending_;
    write(request);
    return pending_.load();
  }
  queue_.push_back(std::move(request));
  const auto pending = ++pending_;
  lock.unlock();
  wake_.notify_one();
  return pending;
}

std::uint64_t SaveBackground::enqueueResult(const CoreNodeTree& tree, const std::string& fileName,
                                            const SaveSettings& settings, const std::string& moduleName,
                                            const DeviceType& device) {
  SaveRequest request{fileName, settings, {}, moduleName, device, true};
  for (const auto& [path, node] : tree) {
    if (node) request.tree[path] = copyOf(*node, false);
  }
  std::unique_lock lock(mutex_);
  return queue(std::move(request), lock);
}

std::uint64_t SaveBackground::enqueueChunks(const CoreNodeTree& tree, const std::string& fileName,
                                            const SaveSettings& settings, const std::string& moduleName,
                                            const DeviceType& device) {
  SaveRequest request{fileName, settings, {}, moduleName, device, false};
  std::unique_lock lock(mutex_);
  if (queue_.size() > queueLimit && settings.saveMode == saveModeAutosaveContinue) {
    const auto oldest = std::find_if(queue_.begin(), queue_.end(), [](const SaveRequest& r) { return !r.requestedByUser; });
    if (oldest != queue_.end()) {
      queue_.erase(oldest);
      --pending_;
      QX_LOG(warning) << "Saving cannot keep up with the volume of data. Dropping oldest save request";
    }
  }
  for (const auto& [path, node] : tree) {
    if (!node) continue;
    if (settings.saveMode == saveModeAutosaveContinue) {
      auto& marker = savedMarkers_[path];
      auto copy = node->copyChunksNewerThan(marker);
      if (!copy || copy->chunkCount() == 0) continue;
      marker = copy->lastChunkHeader()->createdtimestamp;
      request.tree[path] = std::move(copy);
    } else {
      request.tree[path] = copyOf(*node, settings.saveMode == saveModeSelected);
      if (node->chunkCount() > 0) savedMarkers_[path] = node->lastChunkHeader()->createdtimestamp;
    }
  }
  return queue(std::move(request), lock);
}

void SaveBackground::requestStop() {
  {
    std::lock_guard lock(mutex_);
    stopFlag_ = true;
  }
  wake_.notify_all();
}

void SaveBackground::stop() {
  Runnable::stop();
  requestStop();
}

void SaveBackground::join() {
  Runnable::stop();
  requestStop();
  Runnable::join();
}

void SaveBackground::onStart() {
  std::lock_guard lock(mutex_);
  drained_ = false;
  // A stop asked for after the last loop had ended (a join after a stop) is
  // not this loop's: left standing, it would end every step before it takes
  // a request, and the loop would spin without saving.
  stopFlag_ = false;
}

void SaveBackground::loopStep() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return !queue_.empty() || stopFlag_; });
  if (stopFlag_) return;
  SaveRequest request = std::move(queue_.front());
  queue_.pop_front();
  lock.unlock();
  write(request);
}

void SaveBackground::onStop() {
  std::deque<SaveRequest> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(queue_);
    drained_ = true;
  }
  for (auto& request : left) {
    if (request.requestedByUser) {
      write(request);
    } else {
      --pending_;
    }
  }
  std::lock_guard lock(mutex_);
  stopFlag_ = false;
}

void SaveBackground::writeUnguarded(SaveRequest& request) {
  CoreNodeTree kept;
  for (auto& [path, node] : request.tree) {
    if (isDevicePath(path)) kept.emplace(path, std::move(node));
  }
  std::lock_guard lock(writeMutex_);
  try {
    interface_.save(kept, request.settings.directory, request.fileName, request.settings, request.moduleName,
                    request.device);
  } catch (const boost::filesystem::filesystem_error& e) {
    // Boost's text names its own function: say instead which file or folder
    // could not be made, and why, as the library's own error.
    const auto& path = e.path1().empty() ? request.settings.directory : e.path1().string();
    QX_THROW(QXException("Could not save to " + quotedInput(path) + ": " + e.code().message() + "."));
  }
}

void SaveBackground::writeNow(const CoreNodeTree& tree, const std::string& fileName, const SaveSettings& settings,
                              const std::string& moduleName, const DeviceType& device) {
  SaveRequest request{fileName, settings, {}, moduleName, device, true};
  for (const auto& [path, node] : tree) {
    if (node) request.tree[path] = copyOf(*node, false);
  }
  writeUnguarded(request);
}

void SaveBackground::write(SaveRequest& request) {
  try {
    writeUnguarded(request);
  } catch (const std::exception&) {
    reportFailure(std::current_exception());
  } catch (const boost::exception&) {
    reportFailure(std::current_exception());
  }
  --pending_;
}

void SaveBackground::reportFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const QXException& e) {
    QX_LOG(error) << "Error: " << boost::diagnostic_information(e);
  } catch (const boost::exception& e) {
    QX_LOG(error) << "Boost exception: " << boost::diagnostic_information(e);
  } catch (const std::exception& e) {
    QX_LOG(error) << "std::exception: " << boost::diagnostic_information(e);
  } catch (...) {
    QX_LOG(error) << "Unknown failure while saving.";
  }
  failures_.handle(failure);
}

}  // namespace qorvex::detail
