// Opens a wave file for reading only when it is a regular file: a FIFO would
// block the open until a writer comes, and a device such as /dev/zero never
// ends, so neither may be read as a wave. The open is the one every file a
// user names goes through (utils/filesystem/user_file.hpp).
#pragma once

#include "utils/filesystem/user_file.hpp"

#include <cerrno>

namespace qorvex::awg {

// The descriptor (blocking reads), or -1 with errno set (EINVAL when the path
// names something other than a regular file).
inline int openRegularFile(const char* path) {
  UserFileRead refusal;
  const int fd = openUserFile(path, refusal);
  if (fd < 0) errno = refusal.notRegular.empty() ? refusal.error : EINVAL;
  return fd;
}

}  // namespace qorvex::awg
