#pragma once
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif
// Whether this test program is built with AddressSanitizer: tests of what
// only its reports can show skip themselves in other builds.
namespace qorvex::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizerBuild = true;
#else
inline constexpr bool kAddressSanitizerBuild = false;
#endif

// What AddressSanitizer prints for an access to memory marked unaddressable.
inline constexpr const char* kPoisonedAccessReport = "AddressSanitizer: use-after-poison";

// For a death test's child: its report goes to stderr, where the test looks
// for it, also in a run that sends every other report to files.
inline void reportToStderr() {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_report_path("stderr");
#endif
}

}  // namespace qorvex::test
