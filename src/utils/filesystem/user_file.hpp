#pragma once
// Reading a file a user names (settings, a compensation file, a save
// template, a program source, a wave file, an image to upload). Whatever the
// name stands for, the read ends promptly and within a bound: the file is
// opened without blocking (a FIFO without writer, a terminal), checked to be
// a regular file on the opened descriptor, and read up to a limit. Anything
// else is refused with what it is.
#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

namespace qorvex {

struct UserFileRead {
  std::string content;
  // 0, or the errno of the open, fstat or read that failed.
  int error = 0;
  // What the name stands for when it is no regular file ("a FIFO", "a
  // directory", "a character device", ...), else "".
  std::string notRegular;
  // The file holds more than the limit: `size` is its size, or what was read
  // (limit + 1) when it grew past the limit while being read.
  bool tooLarge = false;
  bool grew = false;
  std::uint64_t size = 0;
  // The limit the read was made with, so that a refusal can name it.
  std::uint64_t limit = 0;

  explicit operator bool() const { return error == 0 && notRegular.empty() && !tooLarge; }
  // Why it could not be read, for a message naming the file: "it is a FIFO,
  // not a regular file", "it is 9000 bytes, more than the limit of 4096 bytes
  // for such a file", or the system's text of the error. "" when read.
  std::string reason() const;
};

// What `mode` (st_mode) is, as "a FIFO", "a directory", "a socket", ...
std::string fileKindText(unsigned mode);

// Opens `path` with O_NONBLOCK | O_NOCTTY | O_CLOEXEC, refuses what is no
// regular file, and reads at most `limit` bytes. Never blocks on a FIFO or
// device and never reads more than limit + 1 bytes.
UserFileRead readUserFile(const boost::filesystem::path& path, std::uint64_t limit);

// Opens `path` the same way and returns the descriptor of a regular file
// (blocking again for reads), or -1 with `refusal` set as in UserFileRead.
int openUserFile(const boost::filesystem::path& path, UserFileRead& refusal);

}  // namespace qorvex
