#include "utils/exception/result_codes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/param_names.hpp"

namespace qorvex {
namespace {

struct CodeCase {
  int code;
  const char* text;
  int cls;
};
void PrintTo(const CodeCase& c, std::ostream* os) { test::printFields(c, os); }

class ResultCodeTable : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ResultCodeTable, TextAndClass) {
  const auto& c = GetParam();
  EXPECT_EQ(resultCodeMessage(c.code), c.text);
  EXPECT_EQ(resultCodeClass(c.code), c.cls);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ResultCodeTable,
    ::testing::Values(CodeCase{0, "Success (no error)", 0},
                      CodeCase{0x4004, "Unknown error code", 0x4000},
                      CodeCase{0x4005, "Keyword could not be resolved", 0x4000},
                      CodeCase{0x4006, "Unknown error code", 0x8000},
                      CodeCase{0x8020, "Attempt to get a write-only node", 0x8000},
                      CodeCase{0x8021, "Unknown error code", 0x8000},
                      CodeCase{0x800D, "Command timed out", 0x8000},
                      CodeCase{0x9101, "NACK without payload", 0x8000},
                      CodeCase{0x9015, "The device is busy processing the current request", 0x8000},
                      CodeCase{1, "Unknown error code", 0x8000},
                      CodeCase{-1, "Unknown error code", 0x8000}), test::CaseName());

TEST(ResultCodes, TextsAreStableReferences) {
  EXPECT_EQ(resultCodeMessage(0x800C).data(), resultCodeMessage(0x800C).data());
  EXPECT_EQ(resultCodeMessage(0x1234).data(), resultCodeMessage(0x4321).data());
}

TEST(ResultCodes, TableHasEveryListedCode) {
  int known = 0;
  for (int code = 0; code < 0x10000; ++code)
    if (resultCodeMessage(code) != "Unknown error code") ++known;
  EXPECT_EQ(known, 63);
}

// A thread still ending while the process exits (a module's worker left
// running when its join timed out) may still turn a code into its text, and
// the C interface hands out the characters: they stay valid through the exit,
// also after the destructors of every static object built at load have run.
bool checkTextsAtExit = false;
const std::string* handedOut = nullptr;

void checkTextsAfterStaticDestructors() {
  if (!checkTextsAtExit) return;
  const bool intact = *handedOut == "Command timed out" && resultCodeMessage(0x8000) == "Error (general)" &&
                      resultCodeMessage(0x1234) == "Unknown error code";
  std::_Exit(intact ? 0 : 1);
}

// Runs before the static objects of every library are built, so the handler
// runs after their destructors.
__attribute__((constructor(101))) void registerTextCheckAtExit() { std::atexit(checkTextsAfterStaticDestructors); }

TEST(ResultCodesAtExit, TextsStayValidThroughTheProcessExit) {
  EXPECT_EXIT(
      {
        handedOut = &resultCodeMessage(0x800D);
        checkTextsAtExit = true;
        std::exit(2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qorvex
