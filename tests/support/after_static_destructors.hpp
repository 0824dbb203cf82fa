#pragma once
// Runs a check where a thread still running while the process exits (a
// module's worker left running when its join timed out) finds the library's
// static objects: after the destructors of every static object the process
// built. For the child of a death test:
//   EXPECT_EXIT(exitAndCheckAfterStaticDestructors(check), ::testing::ExitedWithCode(0), "");
// The process ends with 0 when `check` returns true and 1 when it returns false;
// a read of a destroyed object crashes it or, under the address sanitizer,
// ends it with the sanitizer's report.

namespace qorvex::test {

[[noreturn]] void exitAndCheckAfterStaticDestructors(bool (*check)());

}  // namespace qorvex::test
