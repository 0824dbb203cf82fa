#include "utils/filesystem/unfinished_file.hpp"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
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

constexpr std::size_t kMaxHostField = 40;

const std::string& ownHostField() {
  static const std::string field = [] {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return unfinishedHostField("");
    return unfinishedHostField(name);
  }();
  return field;
}

struct UnfinishedOwner {
  long pid = 0;
  std::string host;  // "" in a name of the earlier form: this host's
  std::string start;
};

bool parseOwner(const std::string& name, UnfinishedOwner& owner) {
  const std::string_view prefix(kUnfinishedPrefix);
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  const auto ownerEnd = name.find('.', prefix.size());
  if (ownerEnd == std::string::npos || ownerEnd == prefix.size()) return false;
  const auto startEnd = name.find('.', ownerEnd + 1);
  if (startEnd == std::string::npos || startEnd == ownerEnd + 1) return false;
  auto pidText = name.substr(prefix.size(), ownerEnd - prefix.size());
  owner.host.clear();
  if (const auto at = pidText.find('@'); at != std::string::npos) {
    owner.host = pidText.substr(at + 1);
    pidText.resize(at);
    if (owner.host.empty()) return false;
  }
  if (pidText.empty() || pidText.size() > 9) return false;
  for (const char c : pidText) {
    if (c < '0' || c > '9') return false;
  }
  owner.pid = std::stol(pidText);
  owner.start = name.substr(ownerEnd + 1, startEnd - ownerEnd - 1);
  return owner.pid > 0;
}

bool isThisHost(const UnfinishedOwner& owner) { return owner.host.empty() || owner.host == ownHostField(); }

// Whether nothing in `entry` (the entry itself and, for a folder, all it
// holds) changed for `age`. A folder too large to look through counts as changed.
bool untouchedFor(const fs::path& entry, std::chrono::seconds age) {
  const auto limit = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - age);
  struct stat status {};
  if (::lstat(entry.c_str(), &status) != 0) return false;
  if (status.st_mtime > limit) return false;
  if (!S_ISDIR(status.st_mode)) return true;
  boost::system::error_code ec;
  std::size_t seen = 0;
  for (fs::recursive_directory_iterator it(entry, ec), end; it != end; it.increment(ec)) {
    if (ec || ++seen > 100000) return false;
    if (::lstat(it->path().c_str(), &status) != 0 || status.st_mtime > limit) return false;
  }
  return !ec;
}

constexpr std::string_view kAppendRecordHead = "qorvex append record\n";

// When `entry` (a dead save's unfinished file) is an append record: cuts the
// file it names back to the recorded length. False when the record must stay
// (the cut failed: the next save tries again).
bool cutBackAppended(const fs::path& folder, const fs::path& entry) {
  const int fd = ::open(entry.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat status {};
  char text[NAME_MAX + 64] = {};
  long got = 0;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) got = ::read(fd, text, sizeof text);
  ::close(fd);
  const std::string_view content(text, got > 0 ? static_cast<std::size_t>(got) : 0);
  if (content.substr(0, kAppendRecordHead.size()) != kAppendRecordHead) return true;
  const auto rest = content.substr(kAppendRecordHead.size());
  const auto sizeEnd = rest.find('\n');
  const auto nameEnd = sizeEnd == std::string_view::npos ? sizeEnd : rest.find('\n', sizeEnd + 1);
  if (nameEnd == std::string_view::npos || sizeEnd == 0 || sizeEnd > 19) return true;
  std::uint64_t size = 0;
  for (const char c : rest.substr(0, sizeEnd)) {
    if (c < '0' || c > '9') return true;
    size = size * 10 + static_cast<std::uint64_t>(c - '0');
  }
  const std::string name(rest.substr(sizeEnd + 1, nameEnd - sizeEnd - 1));
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return true;
  const auto target = folder / name;
  const int file = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) return errno != EINTR && errno != EIO && errno != ENOSPC && errno != EROFS && errno != ENOMEM;
  bool done = true;
  if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) > size) {
    done = ::ftruncate(file, static_cast<off_t>(size)) == 0 && ::fsync(file) == 0;
  }
  ::close(file);
  return done;
}

}  // namespace

std::string unfinishedHostField(const std::string& hostName) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string field;
  for (const char c : hostName) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      field += c;
    } else {
      const auto u = static_cast<unsigned char>(c);
      field += '_';
      field += kHex[u >> 4];
      field += kHex[u & 0xF];
    }
  }
  if (field.empty()) field = "_";
  if (field.size() <= kMaxHostField) return field;
  // FNV-1a of the whole name: two long names with one beginning stay apart.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : hostName) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  char tail[10];
  std::snprintf(tail, sizeof tail, "~%08x", static_cast<unsigned>(hash ^ (hash >> 32)));
  return field.substr(0, kMaxHostField - 9) + tail;
}

fs::path unfinishedPathFor(const fs::path& final) {
  const std::string prefix = std::string(kUnfinishedPrefix) + std::to_string(::getpid()) + "@" + ownHostField() +
                             "." + ownStartTime() + "." + randomPart() + ".";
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
  if (!isThisHost(owner)) return true;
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
      UnfinishedOwner owner;
      if (!parseOwner(name, owner)) continue;
      const bool gone = isThisHost(owner) ? !unfinishedOwnerAlive(name)
                                          : untouchedFor(it->path(), kForeignUnfinishedAge);
      if (gone) dead.push_back(it->path());
    }
    for (const auto& entry : dead) {
      boost::system::error_code statusError;
      if (fs::is_regular_file(fs::symlink_status(entry, statusError)) && !cutBackAppended(folder, entry)) continue;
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

int writeAppendRecord(const fs::path& file, std::uint64_t earlierSize, fs::path& record) noexcept {
  try {
    record = unfinishedPathFor(file);
    const std::string text =
        std::string(kAppendRecordHead) + std::to_string(earlierSize) + "\n" + file.filename().string() + "\n";
    const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int error = 0;
    const long n = ::write(fd, text.data(), text.size());
    if (n != static_cast<long>(text.size())) error = n < 0 ? errno : ENOSPC;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) error = syncFolderOf(record);
    if (error != 0) ::unlink(record.c_str());
    return error;
  } catch (...) {
    return ENOMEM;
  }
}

int removeAppendRecord(const fs::path& record) noexcept {
  if (::unlink(record.c_str()) != 0 && errno != ENOENT) return errno;
  return syncFolderOf(record);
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
