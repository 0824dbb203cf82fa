// A constant stands for its 32-bit pattern wherever a var meets it: -2^31
// and 2^31 are one pattern, so every operator, in either order, must take
// both and compute the same on the sequencer (-2^31 was refused where it
// had to be negated for an immediate).
#include "qxAWG/eval/eval_harness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qorvex::awg::evaltest {
namespace {

// Expressions of the var v and the constant C.
const std::vector<std::string> expressions = {
    "v == C", "C == v", "v != C", "C != v", "v > C",  "C > v",  "v < C",  "C < v",
    "v >= C", "C >= v", "v <= C", "C <= v", "v - C",  "v + C",  "C + v",  "C - v",
};
// Values of v around the pattern and the ends of both ranges.
const std::vector<std::string> operands = {"0", "1", "-1", "2147483647", "-2147483647", "-2147483648", "5"};

std::string withConstant(const std::string& expression, const std::string& constant) {
  std::string out;
  for (const char c : expression) out += c == 'C' ? "(" + constant + ")" : std::string(1, c);
  return out;
}

TEST(ConstantPatterns, MostNegativeAndItsUnsignedTwinCompileAndComputeAlike) {
  for (const auto& expression : expressions) {
    for (const auto& operand : operands) {
      std::vector<std::uint32_t> results;
      for (const std::string constant : {"-2147483648", "2147483648"}) {
        const std::string source = "var v = " + operand + ";\nvar r = " + withConstant(expression, constant) + ";\n";
        const auto e = evaluateProgram(source);
        ASSERT_TRUE(e.messages.empty()) << source << ::testing::PrintToString(e.messageLines());
        std::string failure;
        const auto values = runOnModel(e, {"r"}, 16, failure);
        ASSERT_TRUE(failure.empty()) << source << failure;
        results.push_back(values.at("r"));
      }
      EXPECT_EQ(results[0], results[1]) << expression << " with v = " << operand;
    }
  }
}

}  // namespace
}  // namespace qorvex::awg::evaltest
