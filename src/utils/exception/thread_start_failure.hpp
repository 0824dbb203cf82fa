#pragma once
// A thread the process cannot start (its memory or its thread limit is
// reached) fails the call that needed it with a text naming that thread and
// the likely cause, instead of a bare "Resource temporarily unavailable".
#include <new>
#include <string>
#include <string_view>
#include <system_error>

namespace qorvex {

// "Could not start the thread of <what>: <cause>. The process has reached
// its limit of memory or of threads ..."
std::string threadStartFailureText(std::string_view what, const std::system_error& cause);

// Throws QXException with code 0x8002 ("Memory allocation failed") and that text.
[[noreturn]] void raiseThreadStartFailure(std::string_view what, const std::system_error& cause);

// The same text for a caller whose failure is std::bad_alloc (MemoryError in
// Python), so that it still says what could not start.
class ThreadStartMemoryError : public std::bad_alloc {
public:
  explicit ThreadStartMemoryError(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

private:
  std::string text_;
};

}  // namespace qorvex
