#include "nodes/common/value_preprocessor.hpp"

#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

namespace qorvex {
namespace {

TEST(ValuePreprocessorTest, DefaultPassesTheCallersVectorThrough) {
  const std::vector<double> samples{1.0, 2.0, 3.0};
  const auto* preprocessor = defaultPreprocessor();
  ASSERT_NE(preprocessor, nullptr);
  EXPECT_EQ(preprocessor->name(), "DefaultValuePreprocessor");
  EXPECT_EQ(preprocessor, defaultPreprocessor());

  const auto result = preprocessor->preprocess(samples.data(), 5, samples.size());
  EXPECT_EQ(result.data(), samples.data());
  EXPECT_EQ(result.elementType(), 5u);
  EXPECT_EQ(result.count(), 3u);
  EXPECT_TRUE(result.buffer().empty());

  const auto empty = preprocessor->preprocess(samples.data(), 8, 0);
  EXPECT_EQ(empty.data(), samples.data());
  EXPECT_EQ(empty.count(), 0u);
}

TEST(ValuePreprocessorTest, OwnedResultReportsItsBuffer) {
  PreprocessedVector result(1);
  EXPECT_EQ(result.count(), 0u);
  result.buffer() = {1, 2, 3, 4};
  result.setCount(2);
  EXPECT_EQ(result.data(), result.buffer().data());
}

struct ReserveCase {
  std::uint32_t type;
  std::size_t bytesPerElement;
};
void PrintTo(const ReserveCase& c, std::ostream* os) { test::printFields(c, os); }

class ReserveElementsTest : public ::testing::TestWithParam<ReserveCase> {};

TEST_P(ReserveElementsTest, ReservesTheElementSize) {
  PreprocessedVector result(GetParam().type);
  result.reserveElements(10);
  EXPECT_GE(result.buffer().capacity(), 10 * GetParam().bytesPerElement);
  EXPECT_TRUE(result.buffer().empty());
}

INSTANTIATE_TEST_SUITE_P(ElementTypes, ReserveElementsTest,
                         ::testing::Values(ReserveCase{0, 1}, ReserveCase{1, 2}, ReserveCase{2, 4}, ReserveCase{3, 8},
                                           ReserveCase{4, 4}, ReserveCase{5, 8}, ReserveCase{6, 1},
                                           ReserveCase{7, 8}, ReserveCase{8, 16}), test::CaseName());

TEST(ValuePreprocessorTest, ReserveRejectsUnknownTypesAndHugeCounts) {
  PreprocessedVector unknown(9);
  try {
    unknown.reserveElements(1);
    FAIL() << "no exception";
  } catch (const QXTypeMismatchException& e) {
    EXPECT_STREQ(e.what(), "Unknown vector element type 9");
  }
  PreprocessedVector huge(8);
  EXPECT_THROW(huge.reserveElements(std::numeric_limits<std::uint64_t>::max() / 8), std::length_error);
}

}  // namespace
}  // namespace qorvex
