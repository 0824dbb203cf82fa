// The compile's worker thread: a stack deeper than the caller's, the work's
// exception on the caller's thread, and the caller waiting for the end.
#include "qxAWG/qxAWGCompilerLib/core/compile_thread.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace qorvex::awg {
namespace {

// About 1 KiB of stack per level, kept by the volatile buffer.
std::size_t descend(std::size_t levels) {
  volatile char buffer[1024];
  buffer[0] = static_cast<char>(levels);
  if (levels == 0) return buffer[0];
  return descend(levels - 1) + 1 + (buffer[0] & 0);
}

TEST(CompileThread, OffersMoreStackThanAThreadsDefault) {
  std::size_t reached = 0;
  // 16 MiB of frames: twice the usual main-thread stack.
  runOnCompileThread([&] { reached = descend(16 * 1024); });
  EXPECT_EQ(reached, 16u * 1024u);
}

TEST(CompileThread, RethrowsTheWorksExceptionOnTheCaller) {
  std::thread::id worker;
  try {
    runOnCompileThread([&] {
      worker = std::this_thread::get_id();
      throw CompilerException("Error in sequence");
    });
    FAIL() << "nothing thrown";
  } catch (const CompilerException& e) {
    EXPECT_STREQ(e.what(), "Error in sequence");
  }
  EXPECT_NE(worker, std::this_thread::get_id());
}

}  // namespace
}  // namespace qorvex::awg
