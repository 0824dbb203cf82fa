#include "qxInterface/qxCore/save/hdf5/hdf5_append_copy.hpp"

#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/unfinished_file.hpp"
#include "utils/text/quoted_input.hpp"
#include "utils/text/system_error_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qorvex::detail {

namespace {

// Closes the descriptor on every path out.
class Descriptor {
public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const noexcept { return fd_; }
  // Closes now; returns the errno of a failed close, or 0.
  int close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

private:
  int fd_;
};

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  QX_THROW(QXException("Could not " + what + " " + quotedInput(path) + " to add to it: " + systemErrorText(error)));
}

}  // namespace

std::string copyBeside(const std::string& path) {
  const std::string copy = unfinishedPathFor(path).string();
  Descriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) fail("open", path, errno);
  struct stat status {};
  if (::fstat(in.get(), &status) != 0) fail("read", path, errno);
  Descriptor out(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) fail("copy", path, errno);
  const auto failAndRemove = [&](int error) {
    if (::unlink(copy.c_str()) != 0 && errno != ENOENT) {
      QX_THROW(QXException("Could not copy " + quotedInput(path) + " to add to it: " + systemErrorText(error) +
                           "; the incomplete file '" + copy + "' could not be removed (" + systemErrorText(errno) +
                           ")"));
    }
    fail("copy", path, error);
  };
  if (::fchmod(out.get(), status.st_mode & 07777) != 0) failAndRemove(errno);
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const auto got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failAndRemove(errno);
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const auto put = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) failAndRemove(errno);
      done += put;
    }
  }
  if (const int error = out.close(); error != 0) failAndRemove(error);
  return copy;
}

namespace {

void place(const std::string& written, const std::string& path, bool replace) {
  const auto failAndRemove = [&](int error) {
    std::string left;
    if (::unlink(written.c_str()) != 0 && errno != ENOENT) {
      left = "; the incomplete file '" + written + "' could not be removed (" + systemErrorText(errno) + ")";
    }
    QX_THROW(QXException("Could not write file " + quotedInput(path) + ": " + systemErrorText(error) +
                         (replace ? "; the file was left as the earlier saves wrote it" : "") + left));
  };
  {
    Descriptor file(::open(written.c_str(), O_RDWR | O_CLOEXEC));
    if (file.get() < 0) failAndRemove(errno);
    if (::fsync(file.get()) != 0) failAndRemove(errno);
    if (const int error = file.close(); error != 0) failAndRemove(error);
  }
  if (replace) {
    // A failed sync of the folder puts the earlier file back.
    if (const int error = replaceSynced(written, path); error != 0) failAndRemove(error);
    return;
  }
  if (const int error = renameNoReplace(written, path); error != 0) failAndRemove(error);
  if (const int error = syncFolderOf(path); error != 0) {
    QX_THROW(QXException("Could not write file " + quotedInput(path) + ": " + systemErrorText(error)));
  }
}

}  // namespace

void replaceWithCopy(const std::string& copy, const std::string& path) { place(copy, path, true); }

void placeNewFile(const std::string& written, const std::string& path) { place(written, path, false); }

}  // namespace qorvex::detail
