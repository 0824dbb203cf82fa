// Loaded with LD_PRELOAD into a test program: fails the program's writes and
// syncs of files below one directory from the n-th call on, with one errno,
// as a disk that fills up or breaks does. The test arms it through the
// functions in write_fault.hpp; unarmed, every call passes straight through.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex armMutex;
std::string armedPrefix;
std::atomic<bool> armed{false};
std::atomic<long> failAt{0};
std::atomic<long> calls{0};
std::atomic<int> failError{0};
std::atomic<long> failures{0};

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool below(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const auto n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  std::lock_guard lock(armMutex);
  return static_cast<std::size_t>(n) >= armedPrefix.size() &&
         std::memcmp(target, armedPrefix.data(), armedPrefix.size()) == 0;
}

// Whether this call on `fd` fails; sets errno when it does.
bool failsNow(int fd) {
  if (!armed.load() || !below(fd)) return false;
  const auto number = calls.fetch_add(1) + 1;
  if (number < failAt.load()) return false;
  failures.fetch_add(1);
  errno = failError.load();
  return true;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void qorvex_write_fault_arm(const char* prefix, long at, int error) {
  {
    std::lock_guard lock(armMutex);
    armedPrefix = prefix;
  }
  failAt = at;
  failError = error;
  calls = 0;
  failures = 0;
  armed = true;
}

__attribute__((visibility("default"))) void qorvex_write_fault_disarm() { armed = false; }
__attribute__((visibility("default"))) long qorvex_write_fault_calls() { return calls.load(); }
__attribute__((visibility("default"))) long qorvex_write_fault_failures() { return failures.load(); }

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buffer, size_t size) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  return failsNow(fd) ? -1 : real(fd, buffer, size);
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return failsNow(fd) ? -1 : real(fd, buffer, size, offset);
}

__attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  return failsNow(fd) ? -1 : real(fd, buffer, size, offset);
}

__attribute__((visibility("default"))) ssize_t writev(int fd, const struct iovec* parts, int count) {
  static const auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
  return failsNow(fd) ? -1 : real(fd, parts, count);
}

__attribute__((visibility("default"))) int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  return failsNow(fd) ? -1 : real(fd);
}

__attribute__((visibility("default"))) int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  return failsNow(fd) ? -1 : real(fd);
}

}  // extern "C"
