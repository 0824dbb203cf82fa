#include "qxInterface/qxCore/save/common/counted_file_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qorvex {

CountedFileBuf::CountedFileBuf() : buffer_(new char[kBufferSize]) {}

CountedFileBuf::~CountedFileBuf() { abandon(); }

bool CountedFileBuf::open(const std::string& path, std::ios::openmode mode) {
  if (isOpen()) return false;
  const bool append = (mode & std::ios::app) != 0;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  handedOver_ = 0;
  if (append) {
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) handedOver_ = static_cast<std::uint64_t>(status.st_size);
  }
  fd_ = fd;
  error_ = 0;
  setp(buffer_.get(), buffer_.get() + kBufferSize);
  return true;
}

bool CountedFileBuf::writeOut(const char* data, std::size_t size) {
  if (error_ != 0) return false;  // a disk that failed once is not written on
  while (size > 0) {
    const auto n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      errno = error_;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    handedOver_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool CountedFileBuf::flushBuffer() {
  const auto pending = static_cast<std::size_t>(pptr() - pbase());
  if (pending == 0) return error_ == 0;
  // writeOut counts what reaches the file; after a failure the position is
  // what the file holds.
  const bool written = writeOut(pbase(), pending);
  setp(buffer_.get(), buffer_.get() + kBufferSize);
  return written;
}

CountedFileBuf::int_type CountedFileBuf::overflow(int_type c) {
  if (!isOpen()) return traits_type::eof();
  if (!flushBuffer()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize CountedFileBuf::xsputn(const char* data, std::streamsize size) {
  if (!isOpen() || size <= 0) return 0;
  const auto count = static_cast<std::size_t>(size);
  const auto room = static_cast<std::size_t>(epptr() - pptr());
  if (count <= room) {
    std::memcpy(pptr(), data, count);
    pbump(static_cast<int>(count));
    return size;
  }
  if (!flushBuffer()) return 0;
  if (count >= kBufferSize) return writeOut(data, count) ? size : 0;
  std::memcpy(pptr(), data, count);
  pbump(static_cast<int>(count));
  return size;
}

int CountedFileBuf::sync() { return isOpen() && flushBuffer() ? 0 : -1; }

CountedFileBuf::pos_type CountedFileBuf::seekoff(off_type offset, std::ios::seekdir direction,
                                                std::ios::openmode which) {
  // Only the position can be asked (tellp); the file is written in one pass.
  if (!isOpen() || offset != 0 || direction != std::ios::cur || (which & std::ios::out) == 0) {
    return pos_type(off_type(-1));
  }
  return pos_type(static_cast<off_type>(position()));
}

bool CountedFileBuf::close() {
  if (!isOpen()) return false;
  bool ok = flushBuffer();
  // Synced before it is closed: a save reported done survives a power cut.
  if (ok && ::fsync(fd_) != 0) {
    error_ = errno;
    ok = false;
  }
  if (::close(fd_) != 0 && ok) {
    error_ = errno;
    ok = false;
  }
  fd_ = -1;
  setp(nullptr, nullptr);
  if (!ok) errno = error_;
  return ok;
}

void CountedFileBuf::abandon() noexcept {
  if (!isOpen()) return;
  const int saved = errno;
  ::close(fd_);
  errno = saved;
  fd_ = -1;
  setp(nullptr, nullptr);
}

}  // namespace qorvex
