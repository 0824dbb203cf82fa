// Loaded with LD_PRELOAD into a test program: fails one kind of the
// program's file calls below one directory from the n-th call on, with one
// errno, as a disk that fills up or breaks, a full descriptor table or a
// folder without rights does. Short writes are no failure: from the n-th
// write on, each call writes only part of what it is given. The test arms it
// through the functions in write_fault.hpp; unarmed, every call passes
// straight through.
//
// stdio and mkostemp open and close through libc's inner calls, which a
// preloaded library does not see: they are caught at their own entry points.
#include "write_fault_calls.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

using qorvex::test::FaultCall;

std::mutex armMutex;
std::string armedPrefix;
std::atomic<bool> armed{false};
std::atomic<int> armedCall{static_cast<int>(FaultCall::write)};
std::atomic<long> failAt{0};
std::atomic<long> calls{0};
std::atomic<int> failError{0};
std::atomic<long> failures{0};
// A second kind that fails at every call below the prefix, uncounted: the
// clean-up after the first kind's failure failing too.
std::atomic<int> alsoCall{-1};
std::atomic<int> alsoError{0};

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool startsWithPrefix(const char* path, std::size_t length) {
  std::lock_guard lock(armMutex);
  return length >= armedPrefix.size() && std::memcmp(path, armedPrefix.data(), armedPrefix.size()) == 0;
}

// The absolute path a descriptor names, or "" when it names none.
std::string fdPath(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const auto n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

bool fdBelow(int fd) {
  const auto path = fdPath(fd);
  return !path.empty() && startsWithPrefix(path.data(), path.size());
}

// `path` taken from `directory` (AT_FDCWD: the working directory).
bool pathBelow(int directory, const char* path) {
  if (path == nullptr) return false;
  if (path[0] == '/') return startsWithPrefix(path, std::strlen(path));
  std::string base;
  if (directory == AT_FDCWD) {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
    base = cwd;
  } else {
    base = fdPath(directory);
  }
  const auto full = base + "/" + path;
  return startsWithPrefix(full.data(), full.size());
}

bool armedFor(FaultCall call) {
  return armed.load() && (armedCall.load() == static_cast<int>(call) || alsoCall.load() == static_cast<int>(call));
}

// Counts a call of the armed kind below the prefix; true from the n-th on.
bool reachesFailure() {
  const auto number = calls.fetch_add(1) + 1;
  if (number < failAt.load()) return false;
  failures.fetch_add(1);
  return true;
}

// Whether this call fails; sets errno when it does.
bool failsNow(FaultCall call, bool below) {
  if (!armedFor(call) || !below) return false;
  if (alsoCall.load() == static_cast<int>(call)) {
    errno = alsoError.load();
    return true;
  }
  if (!reachesFailure()) return false;
  errno = failError.load();
  return true;
}

bool failsOnFd(FaultCall call, int fd) { return armedFor(call) && failsNow(call, fdBelow(fd)); }
bool failsOnPath(FaultCall call, int directory, const char* path) {
  return armedFor(call) && failsNow(call, pathBelow(directory, path));
}

// How much of `size` bytes this write hands on: all, or part from the n-th on.
std::size_t allowedBytes(int fd, std::size_t size) {
  if (size < 2 || !armedFor(FaultCall::shortWrite) || !fdBelow(fd) || !reachesFailure()) return size;
  return size / 2;
}

mode_t modeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void qorvex_write_fault_arm_call(const char* prefix, int call, long at,
                                                                        int error) {
  {
    std::lock_guard lock(armMutex);
    armedPrefix = prefix;
  }
  armedCall = call;
  alsoCall = -1;
  failAt = at;
  failError = error;
  calls = 0;
  failures = 0;
  armed = true;
}

__attribute__((visibility("default"))) void qorvex_write_fault_also(int call, int error) {
  alsoError = error;
  alsoCall = call;
}

__attribute__((visibility("default"))) void qorvex_write_fault_disarm() { armed = false; }
__attribute__((visibility("default"))) long qorvex_write_fault_calls() { return calls.load(); }
__attribute__((visibility("default"))) long qorvex_write_fault_failures() { return failures.load(); }

// Writes and syncs.

__attribute__((visibility("default"))) ssize_t write(int fd, const void* buffer, size_t size) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  return failsOnFd(FaultCall::write, fd) ? -1 : real(fd, buffer, allowedBytes(fd, size));
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return failsOnFd(FaultCall::write, fd) ? -1 : real(fd, buffer, allowedBytes(fd, size), offset);
}

__attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  return failsOnFd(FaultCall::write, fd) ? -1 : real(fd, buffer, allowedBytes(fd, size), offset);
}

__attribute__((visibility("default"))) ssize_t writev(int fd, const struct iovec* parts, int count) {
  static const auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
  if (failsOnFd(FaultCall::write, fd)) return -1;
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += parts[i].iov_len;
  const auto allowed = allowedBytes(fd, total);
  if (allowed == total) return real(fd, parts, count);
  // A short writev: the first `allowed` bytes of the parts.
  auto* cut = static_cast<struct iovec*>(::alloca(sizeof(struct iovec) * static_cast<std::size_t>(count)));
  int used = 0;
  for (std::size_t left = allowed; used < count && left > 0; ++used) {
    cut[used] = parts[used];
    cut[used].iov_len = std::min(left, parts[used].iov_len);
    left -= cut[used].iov_len;
  }
  return real(fd, cut, used);
}

__attribute__((visibility("default"))) int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  return failsOnFd(FaultCall::write, fd) ? -1 : real(fd);
}

__attribute__((visibility("default"))) int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  return failsOnFd(FaultCall::write, fd) ? -1 : real(fd);
}

// Opens.

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const auto mode = modeArgument(flags, args);
  va_end(args);
  return failsOnPath(FaultCall::open, AT_FDCWD, path) ? -1 : real(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  static const auto real = next<int (*)(const char*, int, ...)>("open64");
  va_list args;
  va_start(args, flags);
  const auto mode = modeArgument(flags, args);
  va_end(args);
  return failsOnPath(FaultCall::open, AT_FDCWD, path) ? -1 : real(path, flags, mode);
}

__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
  static const auto real = next<int (*)(const char*, int)>("__open_2");
  return failsOnPath(FaultCall::open, AT_FDCWD, path) ? -1 : real(path, flags);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
  static const auto real = next<int (*)(const char*, int)>("__open64_2");
  return failsOnPath(FaultCall::open, AT_FDCWD, path) ? -1 : real(path, flags);
}

__attribute__((visibility("default"))) int openat(int directory, const char* path, int flags, ...) {
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
  va_list args;
  va_start(args, flags);
  const auto mode = modeArgument(flags, args);
  va_end(args);
  return failsOnPath(FaultCall::open, directory, path) ? -1 : real(directory, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int directory, const char* path, int flags, ...) {
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
  va_list args;
  va_start(args, flags);
  const auto mode = modeArgument(flags, args);
  va_end(args);
  return failsOnPath(FaultCall::open, directory, path) ? -1 : real(directory, path, flags, mode);
}

__attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode) {
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  return failsOnPath(FaultCall::open, AT_FDCWD, path) ? nullptr : real(path, mode);
}

__attribute__((visibility("default"))) FILE* fopen64(const char* path, const char* mode) {
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
  return failsOnPath(FaultCall::open, AT_FDCWD, path) ? nullptr : real(path, mode);
}

__attribute__((visibility("default"))) int mkostemp(char* pattern, int flags) {
  static const auto real = next<int (*)(char*, int)>("mkostemp");
  return failsOnPath(FaultCall::open, AT_FDCWD, pattern) ? -1 : real(pattern, flags);
}

__attribute__((visibility("default"))) int mkstemp(char* pattern) {
  static const auto real = next<int (*)(char*)>("mkstemp");
  return failsOnPath(FaultCall::open, AT_FDCWD, pattern) ? -1 : real(pattern);
}

// Closes: the descriptor is gone either way, as close(2) does on an error.

__attribute__((visibility("default"))) int close(int fd) {
  static const auto real = next<int (*)(int)>("close");
  const bool fails = failsOnFd(FaultCall::close, fd);
  const int result = real(fd);
  if (!fails) return result;
  errno = failError.load();
  return -1;
}

__attribute__((visibility("default"))) int fclose(FILE* stream) {
  static const auto real = next<int (*)(FILE*)>("fclose");
  const bool fails = stream != nullptr && failsOnFd(FaultCall::close, ::fileno(stream));
  const int result = real(stream);
  if (!fails) return result;
  errno = failError.load();
  return EOF;
}

// Renames: below the prefix when either name is.

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  const bool below = pathBelow(AT_FDCWD, from) || pathBelow(AT_FDCWD, to);
  return armedFor(FaultCall::rename) && failsNow(FaultCall::rename, below) ? -1 : real(from, to);
}

__attribute__((visibility("default"))) int renameat(int fromDirectory, const char* from, int toDirectory,
                                                    const char* to) {
  static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  const bool below = pathBelow(fromDirectory, from) || pathBelow(toDirectory, to);
  return armedFor(FaultCall::rename) && failsNow(FaultCall::rename, below) ? -1
                                                                            : real(fromDirectory, from, toDirectory, to);
}

__attribute__((visibility("default"))) int renameat2(int fromDirectory, const char* from, int toDirectory,
                                                     const char* to, unsigned flags) {
  static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  const bool below = pathBelow(fromDirectory, from) || pathBelow(toDirectory, to);
  return armedFor(FaultCall::rename) && failsNow(FaultCall::rename, below)
             ? -1
             : real(fromDirectory, from, toDirectory, to, flags);
}

// Folders.

__attribute__((visibility("default"))) int mkdir(const char* path, mode_t mode) {
  static const auto real = next<int (*)(const char*, mode_t)>("mkdir");
  return failsOnPath(FaultCall::mkdir, AT_FDCWD, path) ? -1 : real(path, mode);
}

__attribute__((visibility("default"))) int mkdirat(int directory, const char* path, mode_t mode) {
  static const auto real = next<int (*)(int, const char*, mode_t)>("mkdirat");
  return failsOnPath(FaultCall::mkdir, directory, path) ? -1 : real(directory, path, mode);
}

// Truncation.

__attribute__((visibility("default"))) int ftruncate(int fd, off_t length) {
  static const auto real = next<int (*)(int, off_t)>("ftruncate");
  return failsOnFd(FaultCall::truncate, fd) ? -1 : real(fd, length);
}

__attribute__((visibility("default"))) int ftruncate64(int fd, off64_t length) {
  static const auto real = next<int (*)(int, off64_t)>("ftruncate64");
  return failsOnFd(FaultCall::truncate, fd) ? -1 : real(fd, length);
}

__attribute__((visibility("default"))) int truncate(const char* path, off_t length) {
  static const auto real = next<int (*)(const char*, off_t)>("truncate");
  return failsOnPath(FaultCall::truncate, AT_FDCWD, path) ? -1 : real(path, length);
}

__attribute__((visibility("default"))) int truncate64(const char* path, off64_t length) {
  static const auto real = next<int (*)(const char*, off64_t)>("truncate64");
  return failsOnPath(FaultCall::truncate, AT_FDCWD, path) ? -1 : real(path, length);
}

// Removal.

__attribute__((visibility("default"))) int unlink(const char* path) {
  static const auto real = next<int (*)(const char*)>("unlink");
  return failsOnPath(FaultCall::unlink, AT_FDCWD, path) ? -1 : real(path);
}

__attribute__((visibility("default"))) int unlinkat(int directory, const char* path, int flags) {
  static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
  return failsOnPath(FaultCall::unlink, directory, path) ? -1 : real(directory, path, flags);
}

__attribute__((visibility("default"))) int remove(const char* path) {
  static const auto real = next<int (*)(const char*)>("remove");
  return failsOnPath(FaultCall::unlink, AT_FDCWD, path) ? -1 : real(path);
}

}  // extern "C"
