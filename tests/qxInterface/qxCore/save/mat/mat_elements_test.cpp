// The exact bytes of MAT elements and of a whole file's frame.
#include "qxInterface/qxCore/save/mat/mat_conversion.hpp"
#include "qxInterface/qxCore/save/mat/mat_elements.hpp"
#include "qxInterface/qxCore/save/mat/mat_interface.hpp"
#include "support/exception_text.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

namespace qorvex {
namespace {

std::string hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(bytes[i]));
    out += (i == 0 ? "" : (i % 8 == 0 ? " | " : " ")) + std::string(b);
  }
  return out;
}

// Byte counts set and nested names cleared as the writer does, then written.
std::string written(const std::shared_ptr<MATBase>& element) {
  element->computeByteCounts();
  std::ostringstream out;
  element->serialize(out);
  return out.str();
}

struct BytesCase {
  std::string name;
  std::function<std::shared_ptr<MATBase>()> make;
  std::string expected;  // hex, 8 bytes per group
};
void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class MatElementBytesTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(MatElementBytesTest, WritesTheseBytes) {
  const auto bytes = written(GetParam().make());
  EXPECT_EQ(hex(bytes), GetParam().expected);
}

const char* const kEmptyMatrix =
    "0E 00 00 00 30 00 00 00 | 06 00 00 00 08 00 00 00 | 09 00 00 00 00 00 00 00 | "
    "05 00 00 00 08 00 00 00 | 00 00 00 00 00 00 00 00 | 01 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00";

INSTANTIATE_TEST_SUITE_P(
    Elements, MatElementBytesTest,
    ::testing::Values(
        BytesCase{"Uint8ScalarNamedX",
                  [] { return std::make_shared<MATArray<std::uint8_t>>("x", std::uint8_t{7}); },
                  "0E 00 00 00 38 00 00 00 | 06 00 00 00 08 00 00 00 | 09 00 00 00 00 00 00 00 | "
                  "05 00 00 00 08 00 00 00 | 01 00 00 00 01 00 00 00 | 01 00 00 00 01 00 00 00 | "
                  "78 00 00 00 00 00 00 00 | 02 00 01 00 07 00 00 00"},
        BytesCase{"EmptyMatrix", [] { return makeEmptyMatrix(); }, kEmptyMatrix},
        BytesCase{"NameWithDotsWrittenWithUnderscores",
                  [] { return std::make_shared<MATArray<std::uint8_t>>("a.b.c", std::uint8_t{1}); },
                  "0E 00 00 00 38 00 00 00 | 06 00 00 00 08 00 00 00 | 09 00 00 00 00 00 00 00 | "
                  "05 00 00 00 08 00 00 00 | 01 00 00 00 01 00 00 00 | 01 00 00 00 05 00 00 00 | "
                  "61 5F 62 5F 63 00 00 00 | 02 00 01 00 01 00 00 00"},
        BytesCase{"DoubleZeroCompactedToOneByte", [] { return makeDoubleScalar(0.0); },
                  "0E 00 00 00 38 00 00 00 | 06 00 00 00 08 00 00 00 | 06 00 00 00 00 00 00 00 | "
                  "05 00 00 00 08 00 00 00 | 01 00 00 00 01 00 00 00 | 01 00 00 00 00 00 00 00 | "
                  "02 00 00 00 01 00 00 00 | 00 00 00 00 00 00 00 00"},
        BytesCase{"ThreeDoubleZerosCompacted",
                  [] { return makeMatrix<double>(1, 3, {0.0, 0.0, 0.0}); },
                  "0E 00 00 00 38 00 00 00 | 06 00 00 00 08 00 00 00 | 06 00 00 00 00 00 00 00 | "
                  "05 00 00 00 08 00 00 00 | 01 00 00 00 03 00 00 00 | 01 00 00 00 00 00 00 00 | "
                  "02 00 00 00 03 00 00 00 | 00 00 00 00 00 00 00 00"},
        BytesCase{"ComplexWithZeroImaginaryCompactsOnlyThatPart",
                  [] { return makeMatrix<double>(1, 1, {1.0}, {0.0}); },
                  "0E 00 00 00 48 00 00 00 | 06 00 00 00 08 00 00 00 | 06 08 00 00 00 00 00 00 | "
                  "05 00 00 00 08 00 00 00 | 01 00 00 00 01 00 00 00 | 01 00 00 00 00 00 00 00 | "
                  "09 00 00 00 08 00 00 00 | 00 00 00 00 00 00 F0 3F | 02 00 00 00 01 00 00 00 | "
                  "00 00 00 00 00 00 00 00"},
        BytesCase{"NanIsNotCompacted", [] { return makeDoubleScalar(std::nan("")); },
                  "0E 00 00 00 38 00 00 00 | 06 00 00 00 08 00 00 00 | 06 00 00 00 00 00 00 00 | "
                  "05 00 00 00 08 00 00 00 | 01 00 00 00 01 00 00 00 | 01 00 00 00 00 00 00 00 | "
                  "09 00 00 00 08 00 00 00 | 00 00 00 00 00 00 F8 7F"},
        BytesCase{"ThreeCharacterText", [] { return makeStringElement("abc"); },
                  "0E 00 00 00 38 00 00 00 | 06 00 00 00 08 00 00 00 | 04 00 00 00 00 00 00 00 | "
                  "05 00 00 00 08 00 00 00 | 01 00 00 00 03 00 00 00 | 01 00 00 00 00 00 00 00 | "
                  "04 00 00 00 06 00 00 00 | 61 00 62 00 63 00 00 00"},
        BytesCase{"TextBytesAbove7FZeroExtended", [] { return makeStringElement("\xE9"); },
                  "0E 00 00 00 38 00 00 00 | 06 00 00 00 08 00 00 00 | 04 00 00 00 00 00 00 00 | "
                  "05 00 00 00 08 00 00 00 | 01 00 00 00 01 00 00 00 | 01 00 00 00 00 00 00 00 | "
                  "04 00 00 00 02 00 00 00 | E9 00 00 00 00 00 00 00"},
        BytesCase{"LogicalScalar", [] { return makeLogicalScalar(true); },
                  "0E 00 00 00 30 00 00 00 | 06 00 00 00 08 00 00 00 | 09 02 00 00 00 00 00 00 | "
                  "05 00 00 00 08 00 00 00 | 01 00 00 00 01 00 00 00 | 01 00 00 00 00 00 00 00 | "
                  "02 00 01 00 01 00 00 00"},
        BytesCase{"StructFieldsAAndBcHaveWidth3",
                  [] { return std::make_shared<MATStruct>("", 1, 0, std::vector<std::string>{"a", "bc"}); },
                  "0E 00 00 00 40 00 00 00 | 06 00 00 00 08 00 00 00 | 02 00 00 00 00 00 00 00 | "
                  "05 00 00 00 08 00 00 00 | 01 00 00 00 00 00 00 00 | 01 00 00 00 00 00 00 00 | "
                  "05 00 04 00 03 00 00 00 | 01 00 00 00 06 00 00 00 | 61 00 00 62 63 00 00 00"},
        BytesCase{"StructWithoutFieldsHasWidth1",
                  [] { return std::make_shared<MATStruct>("", 1, 1, std::vector<std::string>{}); },
                  "0E 00 00 00 38 00 00 00 | 06 00 00 00 08 00 00 00 | 02 00 00 00 00 00 00 00 | "
                  "05 00 00 00 08 00 00 00 | 01 00 00 00 01 00 00 00 | 01 00 00 00 00 00 00 00 | "
                  "05 00 04 00 01 00 00 00 | 01 00 00 00 00 00 00 00"},
        BytesCase{"EmptyCell", [] { return std::make_shared<MATCell>("", 0, 0); },
                  "0E 00 00 00 28 00 00 00 | 06 00 00 00 08 00 00 00 | 01 00 00 00 00 00 00 00 | "
                  "05 00 00 00 08 00 00 00 | 00 00 00 00 00 00 00 00 | 01 00 00 00 00 00 00 00"}),
    test::CaseName());

TEST(MatElementTest, FileHeaderIsTheTextSpacesVersionAndEndianIndicator) {
  std::ostringstream out;
  writeMatFileHeader(out);
  const auto header = out.str();
  ASSERT_EQ(header.size(), 128u);
  EXPECT_EQ(header.substr(0, 38), "MATLAB 5.0 MAT-file, Created by qxHTTP");
  EXPECT_EQ(header.substr(38, 86), std::string(86, ' '));
  EXPECT_EQ(hex(header.substr(124)), "00 01 49 4D");
}

TEST(MatElementTest, OneByOneStructAtTopLevelWritesOnlyItsValues) {
  auto root = std::make_shared<MATStruct>("", 1, 1, std::vector<std::string>{"a", "b", "c"});
  for (int f = 0; f < 3; ++f) root->setField(0, 0, f, makeUint8Scalar(static_cast<std::uint8_t>(f)));
  prepareMatTree(*root);
  std::ostringstream out;
  root->serializeTopLevel(out);
  EXPECT_EQ(out.str().size(), 3u * 64u);
  EXPECT_EQ(out.str().substr(48, 1), "a");
  EXPECT_EQ(out.str().substr(64 + 48, 1), "b");

  auto pair = std::make_shared<MATStruct>("", 1, 2, std::vector<std::string>{"a"});
  prepareMatTree(*pair);
  std::ostringstream whole;
  pair->serializeTopLevel(whole);
  EXPECT_EQ(whole.str().size(), pair->totalSize());
  EXPECT_EQ(whole.str().substr(0, 1), "\x0E");
}

TEST(MatElementTest, NestedNamesAreClearedBelowTheTopLevelVariables) {
  auto inner = std::make_shared<MATStruct>("", 1, 1, std::vector<std::string>{"leaf"});
  inner->setField(0, 0, 0, makeUint8Scalar(1));
  auto root = std::make_shared<MATStruct>("", 1, 1, std::vector<std::string>{"top"});
  root->setField(0, 0, 0, inner);
  EXPECT_EQ(std::dynamic_pointer_cast<MATMatrix>(inner->field(0, 0))->name(), "leaf");
  root->clearNestedNames(0);
  EXPECT_EQ(inner->name(), "top");
  EXPECT_EQ(std::dynamic_pointer_cast<MATMatrix>(inner->field(0, 0))->name(), "");
}

TEST(MatElementTest, ByteCountsCoverSubelementsWithTheirPadding) {
  auto s = std::make_shared<MATStruct>("", 1, 1, std::vector<std::string>{"x"});
  s->setField(0, 0, 0, makeStringElement("abc"));
  const auto content = s->computeByteCounts();
  EXPECT_EQ(content, 16u + 16u + 8u + 8u + 16u + 72u);
  EXPECT_EQ(s->tag.numberOfBytes, content);
  EXPECT_EQ(s->totalSize(), 8 + content);
  EXPECT_EQ(written(s).size(), s->totalSize());
}

struct ClassCase {
  std::string name;
  std::uint32_t classCode;
};
void PrintTo(const ClassCase& c, std::ostream* os) { test::printFields(c, os); }
class MatUnsupportedClassTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(MatUnsupportedClassTest, AssignMatrixDataRefusesIt) {
  EXPECT_EQ(test::messageOf<QXException>([] {
              MATArray<std::uint8_t>("", 1, 1, GetParam().classCode, {1});
            }),
            "Not supported data type for matrix.");
}

INSTANTIATE_TEST_SUITE_P(Classes, MatUnsupportedClassTest,
                         ::testing::Values(ClassCase{"Sparse", mxSPARSE_CLASS}, ClassCase{"Cell", mxCELL_CLASS}),
                         test::CaseName());

// Stands for an array of 4 GiB without holding one.
class HugeElement final : public MATBase {
public:
  std::uint64_t dataSize() const override { return kMatMaxElementBytes + 1 - 8; }
  void serialize(std::ostream&) const override { ADD_FAILURE() << "written"; }
};

TEST(MatElementTest, VariableOf4GibibytesIsRefusedBeforeWriting) {
  auto holder = std::make_shared<MATStruct>("", 1, 1, std::vector<std::string>{"inner"});
  holder->children[MATStruct::kFirstValue] = std::make_shared<HugeElement>();
  auto root = std::make_shared<MATStruct>("", 1, 1, std::vector<std::string>{"dev1", "dev2"});
  root->setField(0, 0, 0, makeUint8Scalar(1));
  root->setField(0, 0, 1, holder);
  const auto message = test::messageOf<QXException>([&] { prepareMatTree(*root); });
  EXPECT_EQ(message.rfind("Variable 'dev2' (", 0), 0u) << message;
  EXPECT_NE(message.find(" bytes) is too large for a MAT level-5 file."), std::string::npos) << message;
}

TEST(MatElementTest, DimensionsBeyond31BitsAreRefused) {
  EXPECT_EQ(test::messageOf<QXException>([] { makeMatrix<std::uint8_t>(1, 0x80000000ULL, {}); }),
            "A dimension of 2147483648 elements is too large for a MAT level-5 file.");
  EXPECT_THROW(MATCell("", 0x80000000ULL, 0), QXException);
  EXPECT_NO_THROW(makeMatrix<std::uint8_t>(0x7FFFFFFF, 0, {}));
}

TEST(MatElementTest, PositionsBeyondTheElementsAreOutOfRange) {
  MATStruct s("", 1, 2, {"a"});
  EXPECT_THROW(s.setField(0, 2, 0, makeEmptyMatrix()), std::out_of_range);
  EXPECT_THROW(s.setField(0, 0, 1, makeEmptyMatrix()), std::out_of_range);
  MATCell c("", 1, 2);
  EXPECT_THROW(c.setCell(2, makeEmptyMatrix()), std::out_of_range);
}

}  // namespace
}  // namespace qorvex
