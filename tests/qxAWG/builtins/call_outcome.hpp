#pragma once
// One built-in call on one device type and what it must give: the rendered
// instructions, or the message with its kind (value errors carry the
// argument index).
#include "builtin_harness.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qorvex::awg::test {

struct CallOutcome {
  enum Kind { instructions, error, valueError };
  const char* label;
  std::uint32_t device;
  const char* function;
  std::vector<EvalResultValue> args;
  Kind kind;
  std::string expected;  // rendered instructions, or the message
  std::uint64_t index = 0;  // argument index of a value error
  std::uint64_t cores = 1;
};

inline CallOutcome gives(const char* label, std::uint32_t device, const char* f, std::vector<EvalResultValue> a,
                         std::string asmText, std::uint64_t cores = 1) {
  return {label, device, f, std::move(a), CallOutcome::instructions, std::move(asmText), 0, cores};
}
inline CallOutcome refuses(const char* label, std::uint32_t device, const char* f, std::vector<EvalResultValue> a,
                           std::string message, std::uint64_t cores = 1) {
  return {label, device, f, std::move(a), CallOutcome::error, std::move(message), 0, cores};
}
inline CallOutcome refusesValue(const char* label, std::uint32_t device, const char* f,
                                std::vector<EvalResultValue> a, std::string message, std::uint64_t index) {
  return {label, device, f, std::move(a), CallOutcome::valueError, std::move(message), index, 1};
}

// Cases print as their label (no raw bytes in test listings).
inline void PrintTo(const CallOutcome& c, std::ostream* os) { *os << c.label; }

inline void expectOutcome(const CallOutcome& c) {
  BuiltinHarness h(c.device, c.cores);
  try {
    const auto results = h.call(c.function, c.args);
    ASSERT_EQ(c.kind, CallOutcome::instructions) << "expected: " << c.expected;
    EXPECT_EQ(render(results->asmList), c.expected);
  } catch (const CustomFunctionsValueException& e) {
    ASSERT_EQ(c.kind, CallOutcome::valueError) << e.what();
    EXPECT_EQ(e.what(), c.expected);
    EXPECT_EQ(e.argumentIndex(), c.index);
  } catch (const CustomFunctionsException& e) {
    ASSERT_EQ(c.kind, CallOutcome::error) << e.what();
    EXPECT_EQ(e.what(), c.expected);
  }
}

}  // namespace qorvex::awg::test
