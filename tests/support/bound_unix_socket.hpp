#pragma once
// A Unix socket bound at a path: a file-system entry that is no regular file,
// for the tests of readers that must refuse it. The caller closes the
// descriptor (-1 when no socket could be made).
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>

namespace qorvex::test {

inline int boundUnixSocket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return fd;
}

}  // namespace qorvex::test
