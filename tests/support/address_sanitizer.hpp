#pragma once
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

}  // namespace qorvex::test
