// A built-in that refuses an argument value inside an inlined function: the
// error stands at the line of the outermost call that passed the value in
// through parameters, or inside the body when the body wrote the value itself.
#include "qxAWG/eval/eval_harness.hpp"

#include <gtest/gtest.h>

namespace qorvex::awg::evaltest {
namespace {

struct ValueErrorCase {
  std::string name;
  std::string source;
  std::vector<std::string> messages;
};
void PrintTo(const ValueErrorCase& c, std::ostream* os) { *os << c.name; }

class ValueErrorLines : public ::testing::TestWithParam<ValueErrorCase> {};

TEST_P(ValueErrorLines, StandAtTheCallThatPassedTheValue) {
  const auto e = evaluateProgram(GetParam().source, 1);
  EXPECT_EQ(e.messageLines(), GetParam().messages);
  EXPECT_TRUE(e.errorFlag);
}

const std::string refused = "argument 1 (length) of zeros must be positive";

const ValueErrorCase valueErrorCases[] = {
    {"ThroughAParameter",
     "wave w(const n) {\n  return zeros(n);\n}\nwave x = w(-1);\n",
     {"error 4: " + refused}},
    {"ThroughTwoInlinedCalls",
     "wave inner(const m) {\n  return zeros(m);\n}\nwave outer(const n) {\n  return inner(n);\n}\n"
     "wave x = outer(-1);\n",
     {"error 7: " + refused}},
    // Written in the body: reported there, once; the return it fails and
    // the call it leaves without a value say nothing more.
    {"WrittenInTheBody",
     "wave w(const n) {\n  return zeros(-1);\n}\nwave x = w(2);\nplayWave(x);\n",
     {"error 2: " + refused}},
    {"OutsideAnyFunction", "\nwave x = zeros(-1);\n", {"error 2: " + refused}},
};
INSTANTIATE_TEST_SUITE_P(Functions, ValueErrorLines, ::testing::ValuesIn(valueErrorCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qorvex::awg::evaltest
