#include "utils/filesystem/whole_file.hpp"
#include "utils/filesystem/unfinished_file.hpp"
#include "utils/text/system_error_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qorvex {

namespace {

long systemWrite(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

// Opens the file beside the target; returns the descriptor and its name.
int openBeside(const boost::filesystem::path& target, const boost::filesystem::path& temporary, std::string& name) {
  if (!temporary.empty()) {
    name = temporary.string();
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  // What saves killed before this one left beside the target goes first.
  removeDeadUnfinished(target.parent_path().empty() ? boost::filesystem::path(".") : target.parent_path());
  name = unfinishedPathFor(target).string();
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

}  // namespace

WholeFileResult replaceFileWhole(const boost::filesystem::path& target, const boost::filesystem::path& temporary,
                                 std::string_view text, WholeFileWrite write) {
  if (write == nullptr) write = &systemWrite;
  std::string beside;
  const int fd = openBeside(target, temporary, beside);
  if (fd < 0) return {errno, true, {}};
  int error = 0;
  for (std::size_t done = 0; done < text.size() && error == 0;) {
    const std::size_t piece = std::min<std::size_t>(text.size() - done, std::size_t{1} << 20);
    const long n = write(fd, text.data() + done, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 && errno != 0 ? errno : ENOSPC;
    else done += static_cast<std::size_t>(n);
  }
  // A unique file is made private (0600); a named one as open(2) and the umask make it.
  struct stat old {};
  const bool replaces = ::stat(target.c_str(), &old) == 0;
  if (error == 0 && (replaces || temporary.empty()) && ::fchmod(fd, replaces ? (old.st_mode & 07777) : 0644) != 0) {
    error = errno;
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  // The rename reaches the disk before the save says it is done; a failed
  // sync of the folder puts the earlier file back.
  if (error == 0) error = replaceSynced(beside, target);
  if (error != 0 && ::unlink(beside.c_str()) != 0 && errno != ENOENT) return {error, false, beside};
  return {error, false, {}};
}

std::string wholeFileFailureText(const WholeFileResult& result) {
  std::string text = result.error != 0 ? systemErrorText(result.error) : "";
  if (!result.leftBeside.empty()) text += "; the partial file '" + result.leftBeside + "' could not be removed";
  return text;
}

}  // namespace qorvex
