#include "utils/filesystem/user_file.hpp"

#include "utils/text/system_error_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qorvex {

std::string fileKindText(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a directory";
    case S_IFIFO: return "a FIFO";
    case S_IFSOCK: return "a socket";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFLNK: return "a symbolic link";
    default: return "no regular file";
  }
}

std::string UserFileRead::reason() const {
  if (!notRegular.empty()) return "it is " + notRegular + ", not a regular file";
  if (tooLarge && grew) {
    return "it grew past the limit of " + std::to_string(limit) + " bytes for such a file while it was read";
  }
  if (tooLarge) {
    return "it is " + std::to_string(size) + " bytes, more than the limit of " + std::to_string(limit) +
           " bytes for such a file";
  }
  if (error != 0) return systemErrorText(error);
  return {};
}

int openUserFile(const boost::filesystem::path& path, UserFileRead& refusal) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // A socket cannot be opened (ENXIO): say what it is instead.
    struct stat status {};
    if (error == ENXIO && ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      refusal.notRegular = fileKindText(status.st_mode);
    } else {
      refusal.error = error;
    }
    return -1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    refusal.error = errno;
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    refusal.notRegular = fileKindText(status.st_mode);
    ::close(fd);
    return -1;
  }
  // A regular file never blocks; the flag goes so that reads see no EAGAIN.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  refusal.size = static_cast<std::uint64_t>(status.st_size);
  return fd;
}

UserFileRead readUserFile(const boost::filesystem::path& path, std::uint64_t limit) {
  UserFileRead result;
  result.limit = limit;
  const int fd = openUserFile(path, result);
  if (fd < 0) return result;
  if (result.size > limit) {
    result.tooLarge = true;
    ::close(fd);
    return result;
  }
  // One byte beyond the limit tells a file that grew since fstat.
  const std::uint64_t bound = limit + 1;
  result.content.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bound, result.size + 1)));
  std::size_t done = 0;
  for (;;) {
    if (done == result.content.size()) {
      if (done >= bound) break;
      result.content.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bound, done * 2 + 4096)));
    }
    const auto n = ::read(fd, result.content.data() + done, result.content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = errno;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  result.content.resize(done);
  if (result.error == 0 && done > limit) {
    result.tooLarge = true;
    result.grew = true;
  }
  result.size = done;
  if (!result) result.content.clear();
  return result;
}

}  // namespace qorvex
