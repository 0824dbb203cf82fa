#include "modules/awg/elf_image_file.hpp"

#include "modules/awg/crc16.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/elf_exception.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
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

void ElfImageFile::Free::operator()(std::uint8_t* p) const {
  if (p != nullptr) ::munmap(p, capacity);
}

ElfImageFile::ElfImageFile(const std::string& path, std::uint64_t sizeLimit) : bytes_(nullptr, Free{0}) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    throw awg::ElfException("'" + path + "' is not a valid ELF file");
  size_ = static_cast<std::uint64_t>(st.st_size);
  if (size_ > sizeLimit) throw awg::ElfException("'" + path + "' is larger than " + std::to_string(sizeLimit) + " bytes");
  crc_ = 0xFFFF;
  if (size_ == 0) return;

  // Fresh anonymous pages, not zero-filled by us; huge pages where the
  // kernel grants them, so that filling the buffer costs few page faults.
  const std::size_t capacity = static_cast<std::size_t>(size_);
  void* memory = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  bytes_ = std::unique_ptr<std::uint8_t[], Free>(static_cast<std::uint8_t*>(memory), Free{capacity});
#ifdef MADV_HUGEPAGE
  (void)::madvise(memory, capacity, MADV_HUGEPAGE);
#endif
  (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  std::uint8_t* out = bytes_.get();
  std::uint64_t done = 0;
  while (done < size_) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, size_ - done));
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ::read(fd.get(), out + done + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) QX_THROW(QXException("Failed to read ELF file."));
      got += static_cast<std::size_t>(n);
    }
    crc_ = crc16CcittFalse({out + done, want}, crc_);
    done += want;
  }
}

}  // namespace qorvex
