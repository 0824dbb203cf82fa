#pragma once
// One row of a built-in's table: (device type, call) and what it must give,
// the rendered plan entries and instructions or the message, with the
// warnings it sends and the argument a value error names.
#include "play_entry_render.hpp"

#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"

#include <gtest/gtest.h>

namespace qorvex::awg::test {

struct BuiltinCase {
  const char* label;
  std::uint32_t device;
  const char* function;
  std::vector<EvalResultValue> args;
  std::string expected;            // rendered entries, or the message
  bool error = false;
  std::int64_t index = -1;         // argument index of a value error, -1 for a plain error
  std::string warnings;            // joined by "|"
  std::uint64_t cores = 1;
  std::uint64_t coreIndex = 0;
  bool explicitPrefetch = false;
};

inline void PrintTo(const BuiltinCase& c, std::ostream* os) { *os << c.label; }

// Inputs every row may name: 1x64, 1x100, 2x32, 1x16 samples.
inline const std::set<std::string>& caseInputs() {
  static const std::set<std::string> inputs = {"w1", "w2", "w3", "short"};
  return inputs;
}

inline void checkBuiltinCase(const BuiltinCase& c) {
  BuiltinHarness h(c.device, c.cores, {}, c.coreIndex, c.explicitPrefetch);
  h.addWaveform("w1", 64);
  h.addWaveform("w2", 100);
  h.addWaveform("w3", 32, 2);
  h.addWaveform("short", 16);
  try {
    const auto results = h.call(c.function, c.args);
    ASSERT_FALSE(c.error) << "expected: " << c.expected;
    EXPECT_EQ(renderPlayEntries(results->asmList, caseInputs()), c.expected);
    // The first plan node of the call is the one the results carry.
    for (const auto& e : results->asmList) {
      if (!e.node) continue;
      EXPECT_EQ(results->node, e.node);
      break;
    }
  } catch (const CustomFunctionsValueException& e) {
    ASSERT_TRUE(c.error) << e.what();
    EXPECT_EQ(e.what(), c.expected);
    EXPECT_EQ(static_cast<std::int64_t>(e.argumentIndex()), c.index);
  } catch (const std::exception& e) {
    ASSERT_TRUE(c.error) << e.what();
    EXPECT_EQ(e.what(), c.expected);
    EXPECT_EQ(c.index, -1) << "a value error was expected";
  }
  std::string warnings;
  for (const auto& w : h.warnings) warnings += (warnings.empty() ? "" : "|") + w;
  EXPECT_EQ(warnings, c.warnings);
}

}  // namespace qorvex::awg::test
