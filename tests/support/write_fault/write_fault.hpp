#pragma once
// The test side of write_fault_shim: arms the preloaded shim so that the
// writes and syncs of files below a directory fail from the n-th call on.
// Without the shim in the process, available() is false.
#include <dlfcn.h>

#include <string>

namespace qorvex::test {

class WriteFault {
public:
  WriteFault()
      : arm_(reinterpret_cast<Arm>(::dlsym(RTLD_DEFAULT, "qorvex_write_fault_arm"))),
        disarm_(reinterpret_cast<Plain>(::dlsym(RTLD_DEFAULT, "qorvex_write_fault_disarm"))),
        calls_(reinterpret_cast<Count>(::dlsym(RTLD_DEFAULT, "qorvex_write_fault_calls"))),
        failures_(reinterpret_cast<Count>(::dlsym(RTLD_DEFAULT, "qorvex_write_fault_failures"))) {}
  ~WriteFault() { disarm(); }

  bool available() const { return arm_ != nullptr && disarm_ && calls_ && failures_; }
  // Calls on files whose path starts with `prefix` are counted from 1; the
  // `at`-th and every later one fails with `error`.
  void arm(const std::string& prefix, long at, int error) { arm_(prefix.c_str(), at, error); }
  void disarm() {
    if (disarm_ != nullptr) disarm_();
  }
  long calls() const { return calls_(); }
  long failures() const { return failures_(); }

private:
  using Arm = void (*)(const char*, long, int);
  using Plain = void (*)();
  using Count = long (*)();
  Arm arm_;
  Plain disarm_;
  Count calls_;
  Count failures_;
};

}  // namespace qorvex::test
