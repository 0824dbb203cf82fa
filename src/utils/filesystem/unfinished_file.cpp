#include "utils/filesystem/unfinished_file.hpp"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>

namespace qorvex {

namespace fs = boost::filesystem;

namespace {

constexpr std::size_t kMaxNameBytes = 255;

// The start time of process `pid` (clock ticks since boot, field 22 of its
// stat), or "" when it cannot be read. With the pid it names one process:
// a pid used again later has another start time.
std::string startTimeOf(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) return field;
  }
  return {};
}

const std::string& ownStartTime() {
  static const std::string start = [] {
    auto s = startTimeOf(static_cast<long>(::getpid()));
    return s.empty() ? std::string("0") : s;
  }();
  return start;
}

std::string randomPart() {
  static std::atomic<unsigned> counter{std::random_device{}()};
  std::mt19937 mix(counter.fetch_add(0x9E3779B9U) ^ static_cast<unsigned>(::getpid()));
  char text[8];
  std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(mix() & 0xFFFFFFU));
  return text;
}

struct UnfinishedOwner {
  long pid = 0;
  std::string start;
};

bool parseOwner(const std::string& name, UnfinishedOwner& owner) {
  const std::string_view prefix(kUnfinishedPrefix);
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  const auto pidEnd = name.find('.', prefix.size());
  if (pidEnd == std::string::npos || pidEnd == prefix.size()) return false;
  const auto startEnd = name.find('.', pidEnd + 1);
  if (startEnd == std::string::npos || startEnd == pidEnd + 1) return false;
  const auto pidText = name.substr(prefix.size(), pidEnd - prefix.size());
  for (const char c : pidText) {
    if (c < '0' || c > '9') return false;
  }
  if (pidText.size() > 9) return false;
  owner.pid = std::stol(pidText);
  owner.start = name.substr(pidEnd + 1, startEnd - pidEnd - 1);
  return owner.pid > 0;
}

}  // namespace

fs::path unfinishedPathFor(const fs::path& final) {
  const std::string prefix = std::string(kUnfinishedPrefix) + std::to_string(::getpid()) + "." + ownStartTime() +
                             "." + randomPart() + ".";
  std::string name = final.filename().string();
  if (prefix.size() + name.size() > kMaxNameBytes) {
    std::size_t keep = kMaxNameBytes - prefix.size();
    // Never end inside a UTF-8 sequence: back up to the start of the one cut.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(keep);
  }
  return final.parent_path() / (prefix + name);
}

bool isUnfinishedName(const std::string& name) {
  UnfinishedOwner owner;
  return parseOwner(name, owner);
}

bool unfinishedOwnerAlive(const std::string& name) {
  UnfinishedOwner owner;
  if (!parseOwner(name, owner)) return true;
  if (::kill(static_cast<pid_t>(owner.pid), 0) != 0 && errno == ESRCH) return false;
  const auto start = startTimeOf(owner.pid);
  // Unknown start time (no /proc): a running pid counts as the owner.
  return start.empty() || start == owner.start;
}

std::size_t removeDeadUnfinished(const fs::path& folder) noexcept {
  std::size_t removed = 0;
  try {
    boost::system::error_code ec;
    std::vector<fs::path> dead;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const auto name = it->path().filename().string();
      if (isUnfinishedName(name) && !unfinishedOwnerAlive(name)) dead.push_back(it->path());
    }
    for (const auto& entry : dead) {
      boost::system::error_code statusError;
      if (fs::is_directory(fs::symlink_status(entry, statusError))) {
        // A folder reserved under its final name beside it stays empty until
        // the save renames this one over it.
        for (fs::directory_iterator it(entry, ec), end; !ec && it != end; it.increment(ec)) {
          ::rmdir((folder / it->path().filename()).c_str());
        }
      }
      boost::system::error_code removeError;
      fs::remove_all(entry, removeError);
      if (!removeError) ++removed;
    }
  } catch (...) {
  }
  return removed;
}

int syncFolder(const fs::path& folder) noexcept {
  const auto name = folder.empty() ? std::string(".") : folder.string();
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  // Some file systems cannot sync a folder: their entries are as safe as they get.
  if (error == EINVAL || error == EROFS) error = 0;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

int syncFolderOf(const fs::path& path) noexcept { return syncFolder(path.parent_path()); }

int replaceSynced(const fs::path& from, const fs::path& to) noexcept {
  std::string earlier;
  try {
    earlier = unfinishedPathFor(to).string();
  } catch (...) {
  }
  const bool kept = !earlier.empty() && ::link(to.c_str(), earlier.c_str()) == 0;
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    if (kept) ::unlink(earlier.c_str());
    return error;
  }
  const int error = syncFolderOf(to);
  if (kept) {
    if (error != 0) ::rename(earlier.c_str(), to.c_str());
    else ::unlink(earlier.c_str());
  }
  return error;
}

int renameNoReplace(const fs::path& from, const fs::path& to) noexcept {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a file is linked (refused when the name
  // is taken) and its old name removed; a folder is checked, then renamed.
  struct stat status {};
  if (::lstat(from.c_str(), &status) != 0) return errno;
  if (!S_ISDIR(status.st_mode)) {
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
  }
  if (::lstat(to.c_str(), &status) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace qorvex
