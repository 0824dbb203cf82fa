#include "qxInterface/qxCore/save/hdf5/hdf5_folder_lock.hpp"

#include <boost/filesystem/operations.hpp>

#include <map>

namespace qorvex::detail {

namespace {

// One spelling per folder, so "d/run_000", "d/./run_000" and a path through
// a link to d share a lock; the folder need not exist yet.
std::string folderKey(const std::string& folder) {
  namespace fs = boost::filesystem;
  boost::system::error_code ec;
  auto key = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) key = fs::path(folder).lexically_normal();
  return key.string();
}

std::shared_ptr<std::mutex> mutexOf(const std::string& key) {
  static std::mutex registryMutex;
  static std::map<std::string, std::weak_ptr<std::mutex>> registry;
  std::lock_guard registryLock(registryMutex);
  // Folders no save holds any more are dropped as the registry is used.
  std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
  auto& slot = registry[key];
  auto mutex = slot.lock();
  if (!mutex) {
    mutex = std::make_shared<std::mutex>();
    slot = mutex;
  }
  return mutex;
}

}  // namespace

Hdf5FolderLock::Hdf5FolderLock(const std::string& folder)
    : mutex_(mutexOf(folderKey(folder))), lock_(*mutex_) {}

}  // namespace qorvex::detail
