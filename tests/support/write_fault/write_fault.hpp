#pragma once
// The test side of write_fault_shim: arms the preloaded shim so that one
// kind of file call below a directory fails from the n-th call on.
// Without the shim in the process, available() is false.
#include "write_fault_calls.hpp"

#include <dlfcn.h>

#include <string>

namespace qorvex::test {

class WriteFault {
public:
  WriteFault()
      : arm_(reinterpret_cast<Arm>(::dlsym(RTLD_DEFAULT, "qorvex_write_fault_arm_call"))),
        also_(reinterpret_cast<Also>(::dlsym(RTLD_DEFAULT, "qorvex_write_fault_also"))),
        disarm_(reinterpret_cast<Plain>(::dlsym(RTLD_DEFAULT, "qorvex_write_fault_disarm"))),
        calls_(reinterpret_cast<Count>(::dlsym(RTLD_DEFAULT, "qorvex_write_fault_calls"))),
        failures_(reinterpret_cast<Count>(::dlsym(RTLD_DEFAULT, "qorvex_write_fault_failures"))) {}
  ~WriteFault() { disarm(); }

  bool available() const { return arm_ != nullptr && also_ && disarm_ && calls_ && failures_; }
  // Writes and syncs of files whose path starts with `prefix` are counted
  // from 1; the `at`-th and every later one fails with `error`.
  void arm(const std::string& prefix, long at, int error) { arm(prefix, FaultCall::write, at, error); }
  // The same for calls of kind `call`; short writes ignore `error`.
  void arm(const std::string& prefix, FaultCall call, long at, int error) {
    arm_(prefix.c_str(), static_cast<int>(call), at, error);
  }
  // After arm: every call of kind `call` below the prefix fails with `error`
  // too, uncounted (the clean-up of a failed save failing as well).
  void alsoFail(FaultCall call, int error) { also_(static_cast<int>(call), error); }
  void disarm() {
    if (disarm_ != nullptr) disarm_();
  }
  long calls() const { return calls_(); }
  long failures() const { return failures_(); }

private:
  using Arm = void (*)(const char*, int, long, int);
  using Also = void (*)(int, int);
  using Plain = void (*)();
  using Count = long (*)();
  Arm arm_;
  Also also_;
  Plain disarm_;
  Count calls_;
  Count failures_;
};

}  // namespace qorvex::test
