// Mapped buffers: fresh zeroed memory of any length, from a huge page up
// starting on a huge page boundary, usable to its last byte; freed lazily it
// stays mapped and writable.
#include "utils/mem/mapped_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace qorvex {
namespace {

struct LengthCase {
  const char* name;
  std::size_t length;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class MappedPagesTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(MappedPagesTest, FreshZeroedToTheLastByteAndWritableAfterALazyFree) {
  const std::size_t length = GetParam().length;
  auto* bytes = static_cast<std::uint8_t*>(mapPages(length, length));
  ASSERT_NE(bytes, nullptr);
  if (length >= kHugePageBytes) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % kHugePageBytes, 0u);
  }
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[length - 1], 0);
  std::memset(bytes, 0xA5, length);
  freePagesLazily(bytes, length);
  // Whether the system took the pages or not, the buffer is the caller's.
  bytes[length - 1] = 7;
  EXPECT_EQ(bytes[length - 1], 7);
  unmapPages(bytes, length);
}

INSTANTIATE_TEST_SUITE_P(Lengths, MappedPagesTest,
                         ::testing::Values(LengthCase{"OnePage", 4096}, LengthCase{"BelowAHugePageOdd", (1 << 20) + 1},
                                           LengthCase{"OneHugePage", kHugePageBytes},
                                           LengthCase{"HugePagesAndAnOddTail", 3 * kHugePageBytes + 5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex
