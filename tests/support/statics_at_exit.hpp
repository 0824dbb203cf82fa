#pragma once
// The one test of a program's statics read by a thread still running while
// the process exits. A program includes this once and instantiates it with
// reads of its own statics:
//   INSTANTIATE_TEST_SUITE_P(Layer, StaticsAtExit, ::testing::ValuesIn(lateReads), test::CaseName());
#include <gtest/gtest.h>

#include <ostream>

#include "support/after_static_destructors.hpp"

namespace qorvex::test {

// A static read through its accessor; `read` checks what it holds.
struct LateRead {
  const char* name;
  bool (*read)();
};
inline void PrintTo(const LateRead& c, std::ostream* os) { *os << c.name; }

class StaticsAtExit : public ::testing::TestWithParam<LateRead> {};

TEST_P(StaticsAtExit, StayValidThroughTheProcessExit) {
  EXPECT_EXIT(exitAndCheckAfterStaticDestructors(GetParam().read), ::testing::ExitedWithCode(0), "");
}

}  // namespace qorvex::test
