#include "modules/quantum-analyzer/iq_transform.hpp"
#include "modules/quantum-analyzer/result_history.hpp"
#include "support/param_names.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <string>

namespace qorvex {
namespace {

struct TransformCase {
  std::string name;
  IqTransform transform;
  std::complex<double> in;
  std::complex<double> out;
};

void PrintTo(const TransformCase& c, std::ostream* os) { test::printFields(c, os); }

class IqTransformTest : public ::testing::TestWithParam<TransformCase> {};

TEST_P(IqTransformTest, MapsTheValue) {
  const auto& c = GetParam();
  const auto got = c.transform.apply(c.in);
  EXPECT_EQ(got.real(), c.out.real());
  EXPECT_EQ(got.imag(), c.out.imag());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IqTransformTest,
    ::testing::Values(TransformCase{"Identity", {}, {0.25, -3.5}, {0.25, -3.5}},
                      TransformCase{"QuarterTurnOfI", {0, 0, 90, 1, 1}, {1, 0}, {6.123233995736766e-17, 1}},
                      TransformCase{"QuarterTurnOfQ", {0, 0, 90, 1, 1}, {0, 1}, {-1, 6.123233995736766e-17}},
                      TransformCase{"ShiftThenScale", {1, 0, 0, 2, 3}, {1, 1}, {4, 3}},
                      TransformCase{"ShiftBeforeRotation", {0, -1, 180, 1, 1}, {0, 1}, {0, 0}}),
    test::CaseName());

CoreVectorData vectorOf(std::uint32_t elementType, const void* bytes, std::size_t size) {
  CoreVectorData v;
  v.elementType = elementType;
  v.timestamp = 7;
  auto data = std::make_shared<ByteBuffer>(size);
  std::memcpy(data->data(), bytes, size);
  v.setData(data);
  return v;
}

TEST(TransformedCopy, TransformsComplexDoublesIntoANewBuffer) {
  const std::complex<double> values[] = {{1, 1}, {-2, 0.5}};
  const auto raw = vectorOf(8, values, sizeof values);
  const IqTransform t{1, 0, 0, 2, 3};
  const auto copy = transformedCopy(raw, t);
  ASSERT_NE(copy.data(), raw.data());
  std::complex<double> got[2];
  std::memcpy(got, copy.data()->data(), sizeof got);
  EXPECT_EQ(got[0], std::complex<double>(4, 3));
  EXPECT_EQ(got[1], std::complex<double>(-2, 1.5));
  // The raw vector is left as it was.
  std::memcpy(got, raw.data()->data(), sizeof got);
  EXPECT_EQ(got[0], values[0]);
  EXPECT_EQ(copy.elementType, 8u);
  EXPECT_EQ(copy.timestamp, 7u);
}

TEST(TransformedCopy, LeavesOtherElementTypesUntouched) {
  const double values[] = {1.0, 2.0, 3.0, 4.0};
  const auto raw = vectorOf(5, values, sizeof values);
  const auto copy = transformedCopy(raw, IqTransform{5, 6, 33, 7, 8});
  EXPECT_EQ(copy.data(), raw.data());
  EXPECT_EQ(copy.elementType, 5u);
}

}  // namespace
}  // namespace qorvex
