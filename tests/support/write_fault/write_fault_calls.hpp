#pragma once
// The kinds of file call write_fault_shim can fail, shared by the shim and
// the tests that arm it.
namespace qorvex::test {

enum class FaultCall : int {
  write,       // write, pwrite, writev, fsync, fdatasync
  open,        // open, openat, fopen, mkstemp and their 64-bit names
  close,       // close, fclose
  rename,      // rename, renameat, renameat2
  mkdir,       // mkdir, mkdirat
  truncate,    // ftruncate, truncate
  unlink,      // unlink, unlinkat, remove
  shortWrite,  // writes that hand on only half of what they are given (no error)
};

constexpr const char* faultCallName(FaultCall call) {
  switch (call) {
    case FaultCall::write: return "write";
    case FaultCall::open: return "open";
    case FaultCall::close: return "close";
    case FaultCall::rename: return "rename";
    case FaultCall::mkdir: return "mkdir";
    case FaultCall::truncate: return "truncate";
    case FaultCall::unlink: return "unlink";
    case FaultCall::shortWrite: return "short write";
  }
  return "?";
}

}  // namespace qorvex::test
