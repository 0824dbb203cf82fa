#pragma once
// The text of an errno value, safe to build from any thread (std::strerror
// may share one buffer between threads).
#include <string>

namespace qorvex {

// 0, left by a failed call that set no errno, still reads as a failure.
std::string systemErrorText(int error);

}  // namespace qorvex
