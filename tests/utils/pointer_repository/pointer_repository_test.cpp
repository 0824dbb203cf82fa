#include "utils/pointer_repository/pointer_repository.hpp"

#include "support/log_capture.hpp"
#include "utils/exception/qx_exception.hpp"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <cstring>

namespace qorvex {
namespace {

TEST(PointerRepository, AllocateContainsDeallocate) {
  PointerRepository repo;
  void* a = repo.allocate(16);
  void* b = repo.allocate(0);
  ASSERT_NE(a, nullptr);
  std::memset(a, 0xAB, 16);
  EXPECT_TRUE(repo.contains(a));
  EXPECT_TRUE(repo.contains(b));
  EXPECT_EQ(repo.size(), 2u);
  repo.deallocate(a);
  EXPECT_FALSE(repo.contains(a));
  repo.deallocate(b);
  EXPECT_EQ(repo.size(), 0u);
}

TEST(PointerRepository, UntrackedPointersAreRefused) {
  PointerRepository repo;
  void* a = repo.allocate(8);
  repo.deallocate(a);
  try {
    repo.deallocate(a);
    FAIL() << "second deallocation";
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Attempt to free untracked memory.");
    EXPECT_EQ(e.code(), 0x8000);
    const char* const* function = boost::get_error_info<boost::throw_function>(e);
    ASSERT_NE(function, nullptr);
    EXPECT_NE(std::string(*function).find("deallocate"), std::string::npos);
  }
  EXPECT_THROW(repo.deallocate(nullptr), QXException);
  char* block = static_cast<char*>(repo.allocate(32));
  EXPECT_FALSE(repo.contains(block + 4));
  EXPECT_THROW(repo.deallocate(block + 4), QXException);
  EXPECT_TRUE(repo.contains(block));
  int local = 0;
  EXPECT_THROW(repo.deallocate(&local), QXException);
}

TEST(PointerRepository, Reallocate) {
  PointerRepository repo;
  void* a = repo.allocate(8);
  void* b = repo.reallocate(a, 64);
  EXPECT_TRUE(repo.contains(b));
  EXPECT_EQ(repo.size(), 1u);
  int local = 0;
  EXPECT_THROW(repo.reallocate(&local, 16), QXException);
  EXPECT_EQ(repo.size(), 1u) << "nothing allocated";
}

TEST(PointerRepository, LeakIsLoggedAndFreed) {
  test::LogCapture log(0);
  {
    PointerRepository repo;
    repo.allocate(1);
    repo.allocate(2);
    repo.allocate(3);
  }
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[info] Memory leak detected: 3 pointers are still in repository on lifecycle end. "
                          "They will be forcibly freed."),
            std::string::npos)
      << lines[0];
  log.clear();
  {
    PointerRepository repo;
    repo.deallocate(repo.allocate(1));
  }
  EXPECT_EQ(log.text(), "");
}

}  // namespace
}  // namespace qorvex
