// Opens a wave file for reading only when it is a regular file: a FIFO would
// block the open until a writer comes, and a device such as /dev/zero never
// ends, so neither may be read as a wave.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qorvex::awg {

// The descriptor (blocking reads), or -1 with errno set (EINVAL when the path
// names something other than a regular file).
inline int openRegularFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace qorvex::awg
