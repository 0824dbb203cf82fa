#include "modules/awg/elf_image_file.hpp"

#include "modules/awg/crc16.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_exception.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/filesystem/user_file.hpp"
#include "utils/text/quoted_input.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorvex {

namespace {

// Large enough that the system calls do not count, small enough that the
// piece is still in cache when the CRC reads it.
constexpr std::size_t pieceSize = std::size_t{512} << 10;

class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

}  // namespace

ElfImageFile::ElfImageFile(const std::string& path, std::uint64_t sizeLimit, ImageBuffer& buffer) {
  // Opened without blocking and checked on the descriptor: a FIFO or a
  // device named as the image is refused at once.
  UserFileRead refusal;
  const FileDescriptor fd(openUserFile(path, refusal));
  if (fd.get() < 0 && refusal.error == ENOENT) throw awg::ElfException(quotedInput(path) + " does not exist");
  if (fd.get() < 0) throw awg::ElfException(quotedInput(path) + " is not a valid ELF file: " + refusal.reason());
  size_ = refusal.size;
  if (size_ > sizeLimit) throw awg::ElfException(quotedInput(path) + " is " + std::to_string(size_) + " bytes, more than the limit of " +
                            std::to_string(sizeLimit) + " bytes");
  if (size_ == 0) return;

  std::uint8_t* out = buffer.acquire(static_cast<std::size_t>(size_));
  buffer_ = &buffer;
  data_ = out;
  (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::uint64_t done = 0;
  while (done < size_) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, size_ - done));
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ::read(fd.get(), out + done + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        release();
        QX_THROW(QXException("Failed to read ELF file."));
      }
      got += static_cast<std::size_t>(n);
    }
    crc_ = crc16CcittFalse({out + done, want}, crc_);
    done += want;
  }
}

void ElfImageFile::release() {
  if (buffer_ != nullptr) buffer_->release();
  buffer_ = nullptr;
  data_ = nullptr;
}

}  // namespace qorvex
