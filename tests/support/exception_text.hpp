#pragma once
// The text of the exception a callable throws, for tests that compare error
// messages. Only exceptions of type E are caught: anything else leaves the
// call and fails the test as an unexpected exception.
#include <exception>
#include <string>
#include <utility>

namespace qorvex::test {

// What messageOf returns when the callable throws nothing.
inline constexpr const char* kNoException = "(no exception)";

template <class E = std::exception, class F>
std::string messageOf(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const E& e) {
    return e.what();
  }
  return kNoException;
}

}  // namespace qorvex::test
