#include "qxInterface/qxCore/save/hdf5/hdf5_signature_probe.hpp"

#include "qxInterface/qxCore/save/hdf5/hdf5_library.hpp"
#include "utils/text/system_error_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace qorvex::detail {

namespace {

constexpr std::array<char, 8> kSignature{'\211', 'H', 'D', 'F', '\r', '\n', '\032', '\n'};

[[noreturn]] void throwProbeFailure(const char* call, const std::string& path, int error) {
  QX_THROW(Hdf5Exception(std::string("signature ") + call, path, systemErrorText(error)));
}

bool signatureWithin(int fd, off_t size, const std::string& path) {
  for (off_t at = 0; at + static_cast<off_t>(kSignature.size()) <= size; at = at == 0 ? 512 : at * 2) {
    std::array<char, kSignature.size()> bytes{};
    ssize_t got = -1;
    do {
      got = ::pread(fd, bytes.data(), bytes.size(), at);
    } while (got < 0 && errno == EINTR);
    if (got < 0) throwProbeFailure("read", path, errno);
    if (got == static_cast<ssize_t>(bytes.size()) && bytes == kSignature) return true;
  }
  return false;
}

}  // namespace

bool hasHdf5Signature(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throwProbeFailure("open", path, errno);
  bool found = false;
  int failure = 0;
  const char* failedCall = nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    failure = errno;
    failedCall = "stat";
  } else {
    try {
      found = signatureWithin(fd, st.st_size, path);
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  if (::close(fd) != 0 && failedCall == nullptr) {
    failure = errno;
    failedCall = "close";
  }
  if (failedCall != nullptr) throwProbeFailure(failedCall, path, failure);
  return found;
}

}  // namespace qorvex::detail
