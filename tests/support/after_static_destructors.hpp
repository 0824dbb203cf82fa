#pragma once
// Runs a check as a library thread still running while the process exits (a
// module's worker left running when its join timed out) runs it: on a thread
// of its own that ran the check once before the exit began, again after the
// destructors of every static object the process built. For the child of a
// death test:
//   EXPECT_EXIT(exitAndCheckAfterStaticDestructors(check), ::testing::ExitedWithCode(0), "");
// The process ends with 0 when both runs return true, 1 when the late one
// returns false and 3 when the early one does; a read of a destroyed object
// crashes it or, under the address sanitizer, ends it with the sanitizer's
// report.

namespace qorvex::test {

[[noreturn]] void exitAndCheckAfterStaticDestructors(bool (*check)());

}  // namespace qorvex::test
