#pragma once
// Serialises the HDF5 saves of one process into one folder. A save picks its
// files by what the folder holds (a file exists, is HDF5, is full) and then
// creates or reopens them; two saves doing that at once would both decide a
// file is missing and one would fail to create it. Held for a whole save, the
// lock makes the later save add to the files as it would had it started after
// the first one ended.
#include <memory>
#include <mutex>
#include <string>

namespace qorvex::detail {

class Hdf5FolderLock {
public:
  // Blocks until no other save of this process holds the folder.
  explicit Hdf5FolderLock(const std::string& folder);

private:
  std::shared_ptr<std::mutex> mutex_;  // kept alive while any save holds or awaits it
  std::unique_lock<std::mutex> lock_;
};

}  // namespace qorvex::detail
