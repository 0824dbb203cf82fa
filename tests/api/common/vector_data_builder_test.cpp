// Vector values of module parameters from raw element data.
#include "api/common/vector_data_builder.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <limits>

#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

struct BuildCase {
  std::int32_t type;
  std::uint64_t count;
  std::size_t bytes;
  std::uint32_t storedType;
};
void PrintTo(const BuildCase& c, std::ostream* os) { test::printFields(c, os); }

class VectorDataBuilderTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(VectorDataBuilderTest, CopiesTheElements) {
  const BuildCase& c = GetParam();
  std::vector<std::uint8_t> source(c.bytes);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7);
  const CoreVectorData v = makeVectorData(c.count == 0 ? nullptr : source.data(), c.type, c.count);
  EXPECT_EQ(v.elementType, c.storedType);
  ASSERT_TRUE(v.data());
  EXPECT_EQ(*v.data(), source);
  EXPECT_EQ(v.timestamp, 0u);
}

INSTANTIATE_TEST_SUITE_P(Types, VectorDataBuilderTest,
                         ::testing::Values(BuildCase{0, 4, 4, 0}, BuildCase{1, 3, 6, 1}, BuildCase{2, 3, 12, 2},
                                           BuildCase{3, 2, 16, 3}, BuildCase{4, 2, 8, 4}, BuildCase{5, 2, 16, 5},
                                           BuildCase{6, 5, 5, 0}, BuildCase{7, 3, 24, 7}, BuildCase{8, 3, 48, 8},
                                           BuildCase{5, 0, 0, 5}, BuildCase{8, 0, 0, 8}), test::CaseName());

// The same refusals as a node's vector set (0x801F, the caller's argument).
TEST(VectorDataBuilderErrorsTest, UnknownTypesAndImpossibleSizes) {
  for (const std::int32_t type : {9, -1, 1000}) {
    try {
      makeVectorData(nullptr, type, 1);
      FAIL();
    } catch (const QXException& e) {
      EXPECT_EQ(e.code(), 0x801F);
      EXPECT_EQ(std::string(e.what()), "Unknown vector element type " + std::to_string(type) +
                                           ": the element types are 0 (uint8) to 8 (complex_double).");
    }
  }
  try {
    makeVectorData(nullptr, 8, std::numeric_limits<std::uint64_t>::max() / 2);
    FAIL();
  } catch (const QXException& e) {
    EXPECT_EQ(e.code(), 0x801F);
    EXPECT_STREQ(e.what(),
                 "A vector of 9223372036854775807 complex_double elements (16 bytes each) is larger than any memory: "
                 "at most 576460752303423487 elements of this type.");
  }
}

}  // namespace
}  // namespace qorvex
