#include "utils/text/system_error_text.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace qorvex {
namespace {

TEST(SystemErrorText, NamesTheError) {
  EXPECT_EQ(systemErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(systemErrorText(EACCES), "Permission denied");
  EXPECT_EQ(systemErrorText(0), "Input/output error");
  EXPECT_EQ(systemErrorText(98765), "Unknown error 98765");
}

// Unknown codes are formatted into a buffer: each thread must get its own text.
TEST(SystemErrorText, ThreadsGetTheirOwnText) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      const int code = 90000 + t;
      const std::string expected = "Unknown error " + std::to_string(code);
      for (int i = 0; i < 2000; ++i) wrong[t] += systemErrorText(code) != expected;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace qorvex
