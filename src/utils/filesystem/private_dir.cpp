#include "utils/filesystem/private_dir.hpp"

#include <boost/filesystem/path.hpp>

#include <cerrno>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace qorvex {
namespace {

std::mutex rootMutex;
boost::filesystem::path& temporaryRoot() {
  // Never destroyed: a thread left running at exit may still use it.
  static auto& root = *new boost::filesystem::path("/tmp");
  return root;
}

}  // namespace

boost::filesystem::path privateUserDirectory(const boost::filesystem::path& parent) {
  const uid_t uid = ::geteuid();
  const boost::filesystem::path dir = parent / ("qorvex-" + std::to_string(uid));
  const std::string& name = dir.native();
  if (::mkdir(name.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Open without following a symlink, then check what was opened.
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
  if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, st.st_mode & 0700) == 0;
  ::close(fd);
  return ok ? dir : boost::filesystem::path();
}

boost::filesystem::path userTemporaryDirectory() {
  boost::filesystem::path root;
  {
    std::lock_guard lock(rootMutex);
    root = temporaryRoot();
  }
  return privateUserDirectory(root);
}

void setTemporaryRootForTesting(const boost::filesystem::path& root) {
  std::lock_guard lock(rootMutex);
  temporaryRoot() = root.empty() ? boost::filesystem::path("/tmp") : root;
}

int directoryWriteError(const boost::filesystem::path& directory) {
  // An unnamed file leaves nothing behind, whatever fails after it is made.
  int fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);  // nothing was written: a failing close loses nothing
    return 0;
  }
  // File systems without unnamed files: a named one, removed again.
  if (errno != EOPNOTSUPP && errno != EISDIR) return errno;
  std::string name = (directory / ".qorvex_probe_XXXXXX").native();
  fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, unique name
  if (fd < 0) return errno;
  ::close(fd);
  return ::unlink(name.c_str()) == 0 ? 0 : errno;
}

bool probeDirectoryWritable(const boost::filesystem::path& directory) { return directoryWriteError(directory) == 0; }

}  // namespace qorvex
