#include "io/protocol/device/qxcom/vector_element_type.hpp"

#include <gtest/gtest.h>

#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

TEST(VectorElementType, SizesAndTexts) {
  const std::size_t sizes[] = {1, 2, 4, 8, 4, 8, 1, 8, 16};
  for (std::uint32_t code = 0; code < 9; ++code) {
    EXPECT_EQ(vectorElementTypeSize(code), sizes[code]);
    EXPECT_EQ(checkedElementTypeSize(code), sizes[code]);
    EXPECT_EQ(stringToElementType(elementTypeToString(code)), code);
  }
  EXPECT_EQ(vectorElementTypeSize(9), 0u);
  EXPECT_EQ(stringToElementType("asciiz"), QX_VECTOR_ELEMENT_TYPE_ASCIIZ);
}

TEST(VectorElementType, UnknownCodesAndTextsThrow) {
  try {
    vectorElementTypeSizeOrThrow(12);
    FAIL();
  } catch (const QXTypeMismatchException& e) {
    EXPECT_STREQ(e.what(), "Unknown vector element type 12");
  }
  EXPECT_THROW(stringToElementType("Float"), QXException);
  try {
    elementTypeToString(9);
    FAIL();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Unsupported QXVectorElementType_enum value 9 found while converting to text");
  }
}

}  // namespace
}  // namespace qorvex
