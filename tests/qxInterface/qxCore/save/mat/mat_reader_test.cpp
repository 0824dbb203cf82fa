// The MAT reader: our files read back equal, stored types converted to the
// array's class, texts, compressed elements, and malformed input refused.
#include "qxInterface/qxCore/save/mat/mat_conversion.hpp"
#include "qxInterface/qxCore/save/mat/mat_reader.hpp"
#include "support/exception_text.hpp"
#include "support/param_names.hpp"
#include "support/process_memory.hpp"
#include "support/save_fixture/save_fixture_cases.hpp"
#include "support/temp_dir.hpp"
#include "utils/exception/qx_exception.hpp"
#include "mat_bytes.hpp"
#include "mat_test_access.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <functional>
#include <random>

namespace qorvex {
namespace {

using test::Bytes;

Bytes writeTree(const CoreNodeTree& tree, std::shared_ptr<MATBase>* rootOut = nullptr) {
  auto root = treeToMat(tree);
  prepareMatTree(*root);
  std::ostringstream out;
  writeMatFileHeader(out);
  root->serializeTopLevel(out);
  if (rootOut != nullptr) *rootOut = root;
  const auto s = out.str();
  return Bytes(s.begin(), s.end());
}

template <typename T>
bool sameValues(const MATBase& a, const MATBase& b) {
  const auto* x = dynamic_cast<const MATArray<T>*>(&a);
  const auto* y = dynamic_cast<const MATArray<T>*>(&b);
  if (x == nullptr || y == nullptr) return false;
  EXPECT_EQ(x->isComplex(), y->isComplex());
  EXPECT_EQ(x->real.size(), y->real.size());
  for (std::size_t i = 0; i < std::min(x->real.size(), y->real.size()); ++i) {
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(x->real[i]) && std::isnan(y->real[i])) continue;
    }
    EXPECT_EQ(x->real[i], y->real[i]);
  }
  EXPECT_EQ(x->imag, y->imag);
  return true;
}

// Same classes, dimensions, names, field names and values below both.
void expectSameTree(const std::shared_ptr<MATBase>& written, const std::shared_ptr<MATBase>& read, const std::string& path) {
  SCOPED_TRACE(path);
  const auto& w = test::matrix(written);
  const auto& r = test::matrix(read);
  ASSERT_EQ(w.flags().word, r.flags().word);
  ASSERT_EQ(test::dims(written), test::dims(read));
  EXPECT_EQ(w.name(), r.name());
  if (const auto* ws = dynamic_cast<const MATStruct*>(written.get())) {
    const auto& rs = dynamic_cast<const MATStruct&>(*read);
    ASSERT_EQ(ws->fieldNames(), rs.fieldNames());
    ASSERT_EQ(ws->elementCount(), rs.elementCount());
    for (std::uint64_t j = 0; j < ws->elementCount(); ++j) {
      for (std::size_t f = 0; f < ws->fieldNames().size(); ++f) {
        expectSameTree(ws->field(j, f), rs.field(j, f), path + "(" + std::to_string(j + 1) + ")." + ws->fieldNames()[f]);
      }
    }
  } else if (const auto* wc = dynamic_cast<const MATCell*>(written.get())) {
    const auto& rc = dynamic_cast<const MATCell&>(*read);
    ASSERT_EQ(wc->cellCount(), rc.cellCount());
    for (std::uint64_t k = 0; k < wc->cellCount(); ++k) expectSameTree(wc->cell(k), rc.cell(k), path + "{" + std::to_string(k + 1) + "}");
  } else if (const auto* wt = dynamic_cast<const MATString*>(written.get())) {
    EXPECT_EQ(wt->codes, dynamic_cast<const MATString&>(*read).codes);
  } else if (const auto* wl = dynamic_cast<const MATLogicArray*>(written.get())) {
    EXPECT_EQ(test::valuesOf<std::uint8_t>(read), std::vector<std::uint8_t>{wl->value() ? std::uint8_t{1} : std::uint8_t{0}});
  } else {
    const bool same = sameValues<double>(*written, *read) || sameValues<float>(*written, *read) ||
                      sameValues<std::int8_t>(*written, *read) || sameValues<std::uint8_t>(*written, *read) ||
                      sameValues<std::int16_t>(*written, *read) || sameValues<std::uint16_t>(*written, *read) ||
                      sameValues<std::int32_t>(*written, *read) || sameValues<std::uint32_t>(*written, *read) ||
                      sameValues<std::int64_t>(*written, *read) || sameValues<std::uint64_t>(*written, *read);
    EXPECT_TRUE(same) << "different array types";
  }
}

class MatReadBackTest : public ::testing::TestWithParam<std::string> {};

TEST_P(MatReadBackTest, EveryFileWeWriteReadsBackEqual) {
  auto fixture = test::makeSaveFixtureCase(GetParam());
  std::shared_ptr<MATBase> root;
  const auto bytes = writeTree(fixture.tree, &root);
  const auto variables = readMatBytes(bytes);
  const auto& s = dynamic_cast<const MATStruct&>(*root);
  ASSERT_EQ(variables.size(), s.fieldNames().size());
  for (std::size_t f = 0; f < variables.size(); ++f) {
    EXPECT_EQ(variables[f].first, s.fieldNames()[f] == "" ? "" : test::matrix(s.field(0, f)).name());
    expectSameTree(s.field(0, f), variables[f].second, variables[f].first);
  }
}

INSTANTIATE_TEST_SUITE_P(FixtureCases, MatReadBackTest, ::testing::ValuesIn(test::saveFixtureCaseNames()),
                         test::CaseName());

TEST(MatReaderTest, EmptyTreeReadsAsOneEmptyMatrix) {
  const auto variables = readMatBytes(writeTree({}));
  ASSERT_EQ(variables.size(), 1u);
  EXPECT_TRUE(test::isEmptyMatrix(variables[0].second));
}

struct StoredCase {
  std::string name;
  std::function<test::Bytes()> part;  // the real part as stored
  std::vector<double> values;
};
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class MatStoredTypeTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(MatStoredTypeTest, DoubleArrayReadsItsValuesWhateverTheStoredType) {
  const auto n = static_cast<std::int32_t>(GetParam().values.size());
  const auto element = test::matrixElement(test::concat({test::arrayHeader(mxDOUBLE_CLASS, {1, n}, "d"), GetParam().part()}));
  // A second element after it must be read from the right position.
  const auto bytes = test::fileOf(test::concat({element, test::doubleArray("next", {42.0})}));
  const auto variables = readMatBytes(bytes);
  ASSERT_EQ(variables.size(), 2u);
  EXPECT_EQ(test::valuesOf<double>(variables[0].second), GetParam().values);
  EXPECT_EQ(test::valuesOf<double>(variables[1].second), std::vector<double>{42.0});
}

INSTANTIATE_TEST_SUITE_P(
    Stored, MatStoredTypeTest,
    ::testing::Values(
        StoredCase{"Uint8Normal", [] { return test::subelement(miUINT8, {1, 2, 255}); }, {1, 2, 255}},
        StoredCase{"Uint8Small", [] { return test::smallSubelement(miUINT8, {1, 2, 255}); }, {1, 2, 255}},
        StoredCase{"Int8", [] { return test::subelement(miINT8, {0xFF, 2}); }, {-1, 2}},
        StoredCase{"Int16", [] { return test::subelement(miINT16, test::valueBytes<std::int16_t>({-300, 7})); }, {-300, 7}},
        StoredCase{"Uint32", [] { return test::subelement(miUINT32, test::valueBytes<std::uint32_t>({4000000000u})); },
                   {4000000000.0}},
        StoredCase{"Single", [] { return test::subelement(miSINGLE, test::valueBytes<float>({0.5f, -2.0f})); }, {0.5, -2.0}},
        StoredCase{"Int64", [] { return test::subelement(miINT64, test::valueBytes<std::int64_t>({-5})); }, {-5.0}}),
    test::CaseName());

TEST(MatReaderTest, IntegerClassesConvertNarrowerAndWiderStorage) {
  const auto int16Array = test::matrixElement(test::concat(
      {test::arrayHeader(mxINT16_CLASS | kMatFlagComplex, {1, 3}, "z"), test::subelement(miUINT8, {1, 2, 3}),
       test::subelement(miINT16, test::valueBytes<std::int16_t>({-1, -2, -3}))}));
  const auto int8FromDouble = test::matrixElement(test::concat(
      {test::arrayHeader(mxINT8_CLASS, {1, 3}, "s"), test::subelement(miDOUBLE, test::valueBytes<double>({1e9, -1e9, std::nan("")}))}));
  const auto smallInt8 = test::matrixElement(test::concat({test::arrayHeader(mxINT8_CLASS, {1, 1}, "i"),
                                                           test::smallSubelement(miINT8, {0xFE})}));
  const auto v = readMatBytes(test::fileOf(test::concat({int16Array, int8FromDouble, smallInt8})));
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(test::valuesOf<std::int16_t>(v[0].second), (std::vector<std::int16_t>{1, 2, 3}));
  EXPECT_EQ(test::imagOf<std::int16_t>(v[0].second), (std::vector<std::int16_t>{-1, -2, -3}));
  EXPECT_EQ(test::valuesOf<std::int8_t>(v[1].second), (std::vector<std::int8_t>{127, -128, 0}));
  EXPECT_EQ(test::valuesOf<std::int8_t>(v[2].second), std::vector<std::int8_t>{-2});
}

struct TextCase {
  std::string name;
  std::uint32_t type;
  test::Bytes data;
  std::int32_t length;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class MatTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(MatTextTest, CharacterArraysAreRead) {
  const auto element = test::matrixElement(test::concat({test::arrayHeader(mxCHAR_CLASS, {1, GetParam().length}, "t"),
                                                         test::subelement(GetParam().type, GetParam().data)}));
  const auto v = readMatBytes(test::fileOf(test::concat({element, test::doubleArray("next", {1.0})})));
  ASSERT_EQ(v.size(), 2u);
  const auto& codes = dynamic_cast<const MATString&>(*v[0].second).codes;
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{'a', 0xE9, 'b'}));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MatTextTest,
    ::testing::Values(TextCase{"Utf16", miUTF16, test::valueBytes<std::uint16_t>({'a', 0xE9, 'b'}), 3},
                      TextCase{"Uint16", miUINT16, test::valueBytes<std::uint16_t>({'a', 0xE9, 'b'}), 3},
                      TextCase{"Utf8", miUTF8, {'a', 0xC3, 0xA9, 'b'}, 3},
                      TextCase{"Uint8", miUINT8, {'a', 0xE9, 'b'}, 3}),
    test::CaseName());

class MatFieldNameLengthTypeTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(MatFieldNameLengthTypeTest, StructWithWideFieldNamesAndEveryValue) {
  test::Bytes names(64, 0);
  names[0] = 'a';
  names[32] = 'b';
  names[33] = 'b';
  test::Bytes values;
  for (int i = 0; i < 2 * 3 * 2; ++i) {
    const auto d = test::doubleArray("", {static_cast<double>(i)});
    values.insert(values.end(), d.begin(), d.end());
  }
  const auto element = test::matrixElement(test::concat({test::arrayHeader(mxSTRUCT_CLASS, {2, 3}, "s"),
                                                         test::smallSubelement(GetParam(), test::valueBytes<std::int32_t>({32})),
                                                         test::subelement(miINT8, names), values}));
  const auto v = readMatBytes(test::fileOf(element));
  const auto& s = dynamic_cast<const MATStruct&>(*v[0].second);
  EXPECT_EQ(s.fieldNames(), (std::vector<std::string>{"a", "bb"}));
  EXPECT_EQ(s.elementCount(), 6u);
  EXPECT_EQ(test::valuesOf<double>(s.field(5, 1)), std::vector<double>{11.0});
}

INSTANTIATE_TEST_SUITE_P(Types, MatFieldNameLengthTypeTest, ::testing::Values(miINT32, miUINT32),
                         [](const auto& info) { return std::string(matDataTypeName(info.param)); });

TEST(MatReaderTest, CompressedElementsFollowEachOtherWithoutPadding) {
  const auto bytes = test::fileOf(test::concat({test::compressedElement(test::doubleArray("a", {1.0})),
                                                test::compressedElement(test::doubleArray("b", {2.0, 3.0}))}));
  const auto v = readMatBytes(bytes);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1].first, "b");
  EXPECT_EQ(test::valuesOf<double>(v[1].second), (std::vector<double>{2.0, 3.0}));
}

struct MalformedCase {
  std::string name;
  std::function<test::Bytes()> bytes;
  std::string message;  // part of the QXException's message
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MatMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MatMalformedTest, IsRefusedWithItsReason) {
  const auto message = test::messageOf<QXException>([] { readMatBytes(GetParam().bytes()); });
  EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
}

// `depth` 1 by 1 cells around a double, written outside in (no copying of
// ever larger inner elements).
test::Bytes nestedCells(int depth) {
  const auto leaf = test::doubleArray("", {1.0});
  const auto header = test::arrayHeader(mxCELL_CLASS, {1, 1}, "");
  test::Bytes b;
  for (int i = 0; i < depth; ++i) {
    const auto inner = static_cast<std::uint32_t>(leaf.size() + (depth - i - 1) * (8 + header.size()));
    test::put32(b, miMATRIX);
    test::put32(b, static_cast<std::uint32_t>(header.size()) + inner);
    b.insert(b.end(), header.begin(), header.end());
  }
  b.insert(b.end(), leaf.begin(), leaf.end());
  return test::fileOf(b);
}

test::Bytes withWord(test::Bytes b, std::size_t at, std::uint32_t word) {
  std::memcpy(b.data() + at, &word, 4);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, MatMalformedTest,
    ::testing::Values(
        MalformedCase{"ShorterThanTheHeader", [] { return test::Bytes(100, ' '); }, "shorter than the 128-byte header"},
        MalformedCase{"BigEndian", [] { auto b = test::fileOf({}); b[126] = 'M'; b[127] = 'I'; return b; },
                      "at byte 126: big-endian MAT files"},
        MalformedCase{"WrongVersion", [] { auto b = test::fileOf({}); b[125] = 2; return b; }, "version is not 0x0100"},
        MalformedCase{"EndsInsideATag", [] { auto b = test::fileOf(test::doubleArray("a", {1})); b.resize(132); return b; },
                      "Invalid MAT data at byte 128: stream ends inside an element tag"},
        MalformedCase{"LengthBeyondTheFile", [] { return withWord(test::fileOf(test::doubleArray("a", {1})), 132, 1000); },
                      "element length beyond its container"},
        MalformedCase{"NegativeDimensions",
                      [] { return withWord(test::fileOf(test::doubleArray("a", {1})), 128 + 32, 0xFFFFFFFF); },
                      "negative dimensions"},
        MalformedCase{"ThreeDimensions", [] {
                        return test::fileOf(test::matrixElement(test::concat(
                            {test::subelement(miUINT32, test::valueBytes<std::uint32_t>({mxDOUBLE_CLASS, 0})),
                             test::subelement(miINT32, test::valueBytes<std::int32_t>({1, 1, 1})),
                             test::subelement(miINT8, {}), test::subelement(miDOUBLE, test::valueBytes<double>({1}))})));
                      },
                      "arrays of 3 dimensions are not supported"},
        MalformedCase{"PartBytesDisagreeWithDimensions", [] {
                        return test::fileOf(test::matrixElement(test::concat(
                            {test::arrayHeader(mxDOUBLE_CLASS, {2, 2}, "a"), test::subelement(miDOUBLE, test::valueBytes<double>({1}))})));
                      },
                      "real part holds 8 bytes, not 4 values of 8 bytes"},
        MalformedCase{"DimensionsWhoseByteCountWraps", [] {
                        // 1073807362 x 2147352580 doubles are 64 bytes modulo 2^64.
                        return test::fileOf(test::matrixElement(test::concat(
                            {test::arrayHeader(mxDOUBLE_CLASS, {1073807362, 2147352580}, "a"),
                             test::subelement(miDOUBLE, test::valueBytes<double>({1, 2, 3, 4, 5, 6, 7, 8}))})));
                      },
                      "real part holds 64 bytes, not 2305843009213693960 values of 8 bytes"},
        MalformedCase{"FieldNameWidthZero", [] {
                        return test::fileOf(test::matrixElement(test::concat(
                            {test::arrayHeader(mxSTRUCT_CLASS, {1, 1}, "s"), test::smallSubelement(miINT32, {0, 0, 0, 0}),
                             test::subelement(miINT8, {})})));
                      },
                      "field name length 0"},
        MalformedCase{"FieldNameLengthWithoutValue", [] {
                        return test::fileOf(test::matrixElement(test::concat(
                            {test::arrayHeader(mxSTRUCT_CLASS, {1, 1}, "s"), test::subelement(miINT32, {}),
                             test::subelement(miINT8, {})})));
                      },
                      "field name length without a 32-bit value"},
        MalformedCase{"SmallTagWhereAnArrayBelongs", [] { return test::fileOf(test::smallSubelement(miUINT8, {1})); },
                      "small data element where an array belongs"},
        MalformedCase{"PlainDataWhereAnArrayBelongs",
                      [] { return test::fileOf(test::subelement(miDOUBLE, test::valueBytes<double>({1}))); },
                      "data element of type miDOUBLE where an array belongs"},
        MalformedCase{"DataAfterTheFirstElementOfACompressedBlock", [] {
                        return test::fileOf(test::compressedElement(
                            test::concat({test::doubleArray("a", {1}), test::doubleArray("b", {2})})));
                      },
                      "data after the first element of a compressed block"},
        MalformedCase{"CorruptCompressedData", [] {
                        auto b = test::fileOf(test::compressedElement(test::doubleArray("a", {1, 2, 3})));
                        b[138] ^= 0xFF;
                        b[139] ^= 0xFF;
                        return b;
                      },
                      "Error during zlib decompression"},
        MalformedCase{"TruncatedCompressedData", [] {
                        auto b = test::fileOf(test::compressedElement(test::doubleArray("a", {1, 2, 3})));
                        const auto n = b.size() - 136;
                        b.resize(b.size() - 4);
                        return withWord(b, 132, static_cast<std::uint32_t>(n - 4));
                      },
                      "Error during zlib decompression: (-5)"},
        MalformedCase{"SparseClass", [] {
                        return test::fileOf(test::matrixElement(test::arrayHeader(mxSPARSE_CLASS, {1, 1}, "s")));
                      },
                      "arrays of class mxSPARSE_CLASS are not supported"},
        MalformedCase{"NestedTenThousandDeep", [] { return nestedCells(10000); }, "nesting deeper than 64 levels"},
        MalformedCase{"MoreStructValuesThanBytes", [] {
                        return test::fileOf(test::matrixElement(test::concat(
                            {test::arrayHeader(mxSTRUCT_CLASS, {100000, 100000}, "s"),
                             test::smallSubelement(miINT32, test::valueBytes<std::int32_t>({2})), test::subelement(miINT8, {'a', 0})})));
                      },
                      "more struct values than the remaining bytes can hold"},
        MalformedCase{"MoreCellsThanBytes", [] {
                        return test::fileOf(test::matrixElement(test::arrayHeader(mxCELL_CLASS, {0x7FFFFFFF, 0x7FFFFFFF}, "c")));
                      },
                      "more cells than the remaining bytes can hold"}),
    test::CaseName());

TEST(MatReaderTest, SixtyFourLevelsOfNestingAreRead) {
  EXPECT_EQ(readMatBytes(nestedCells(64)).size(), 1u);
  EXPECT_THROW(readMatBytes(nestedCells(65)), QXException);
}

TEST(MatReaderTest, InflatingStopsAtTheCap) {
  const test::Bytes zeros(1 << 20, 0);
  const auto element = test::matrixElement(test::concat({test::arrayHeader(mxUINT8_CLASS, {1, 1 << 20}, "z"),
                                                         test::subelement(miUINT8, zeros)}));
  const auto bytes = test::fileOf(test::compressedElement(element));
  MatReadLimits limits;
  limits.maxInflatedBytes = 1 << 19;
  const auto message = test::messageOf<QXException>([&] { readMatBytes(bytes, limits); });
  EXPECT_NE(message.find("inflates to more than 524288 bytes"), std::string::npos) << message;
  limits.maxInflatedBytes = 2 << 20;
  EXPECT_EQ(readMatBytes(bytes, limits).size(), 1u);
}

// A compressed element whose zlib stream inflates to `inflated` zero bytes.
test::Bytes zeroBomb(std::uint64_t inflated) {
  z_stream zs{};
  if (deflateInit(&zs, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
  const test::Bytes zeros(1 << 20, 0);
  test::Bytes out;
  test::Bytes piece(1 << 16);
  for (std::uint64_t left = inflated; left > 0 || zs.avail_in > 0;) {
    if (zs.avail_in == 0) {
      const auto n = std::min<std::uint64_t>(left, zeros.size());
      zs.next_in = const_cast<Bytef*>(zeros.data());
      zs.avail_in = static_cast<uInt>(n);
      left -= n;
    }
    do {
      zs.next_out = piece.data();
      zs.avail_out = static_cast<uInt>(piece.size());
      deflate(&zs, Z_NO_FLUSH);
      out.insert(out.end(), piece.data(), piece.data() + (piece.size() - zs.avail_out));
    } while (zs.avail_out == 0);
  }
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = piece.data();
    zs.avail_out = static_cast<uInt>(piece.size());
    rc = deflate(&zs, Z_FINISH);
    out.insert(out.end(), piece.data(), piece.data() + (piece.size() - zs.avail_out));
  }
  deflateEnd(&zs);
  test::Bytes b;
  test::put32(b, miCOMPRESSED);
  test::put32(b, static_cast<std::uint32_t>(out.size()));
  b.insert(b.end(), out.begin(), out.end());
  return b;
}

// The refusal keeps nothing of what it inflated: read in a child process
// whose resident high-water mark is reset before the read.
TEST(MatReaderTest, ABombIsRefusedWithoutKeepingWhatItInflates) {
  constexpr std::uint64_t kMiB = 1 << 20;
  const auto bytes = test::fileOf(zeroBomb(128 * kMiB));
  MatReadLimits limits;
  limits.maxInflatedBytes = 64 * kMiB;
  EXPECT_EQ(test::refusalInChild([&] { readMatBytes(bytes, limits); }, "inflates to more than 67108864 bytes",
                                  16 * kMiB),
            "refused within the limit");
}

// Compressed data inside compressed data: what is held at once is capped.
TEST(MatReaderTest, NestedCompressedElementsShareTheCap) {
  std::mt19937 random(7);
  test::Bytes noise(600 * 1024);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  const auto element = test::matrixElement(test::concat({test::arrayHeader(mxUINT8_CLASS, {1, static_cast<std::int32_t>(noise.size())}, "n"),
                                                         test::subelement(miUINT8, noise)}));
  const auto bytes = test::fileOf(test::compressedElement(test::compressedElement(element)));
  MatReadLimits limits;
  limits.maxInflatedBytes = 1 << 20;  // each of the two inflates to about 600 KiB
  const auto message = test::messageOf<QXException>([&] { readMatBytes(bytes, limits); });
  EXPECT_NE(message.find("inflates to more than"), std::string::npos) << message;
  limits.maxInflatedBytes = 2 << 20;
  EXPECT_EQ(readMatBytes(bytes, limits).size(), 1u);
}

// One budget for the whole read: each element below any cap, the file
// together beyond it. Compressed zeros kept as values by default limits;
// tiny elements and names with the constant part taken away.
struct BudgetCase {
  const char* name;
  std::function<Bytes()> bytes;
  std::uint64_t constant;
  bool refused;
};
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

Bytes zeroArrays(int count) {
  const Bytes zeros(16 << 20, 0);
  const auto one = test::compressedElement(test::matrixElement(test::concat(
      {test::arrayHeader(mxUINT8_CLASS, {1, static_cast<std::int32_t>(zeros.size())}, "z"),
       test::subelement(miUINT8, zeros)})));
  Bytes all;
  for (int i = 0; i < count; ++i) all.insert(all.end(), one.begin(), one.end());
  return test::fileOf(all);
}

Bytes emptyCells(std::int32_t n) {
  Bytes content = test::arrayHeader(mxCELL_CLASS, {1, n}, "c");
  for (std::int32_t i = 0; i < n; ++i) test::put32(content, miMATRIX), test::put32(content, 0);
  return test::fileOf(test::matrixElement(content));
}

Bytes oneByteFieldNames(std::size_t n) {
  Bytes width;
  test::put32(width, 1);
  return test::fileOf(test::matrixElement(test::concat({test::arrayHeader(mxSTRUCT_CLASS, {0, 0}, "s"),
                                                        test::subelement(miINT32, width),
                                                        test::subelement(miINT8, Bytes(n, 'f'))})));
}

class MatReadBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(MatReadBudgetTest, TheWholeReadIsBoundedByTheFileSize) {
  const auto& c = GetParam();
  const auto bytes = c.bytes();
  MatReadLimits limits;
  limits.budgetConstant = c.constant;
  if (!c.refused) {
    EXPECT_FALSE(readMatBytes(bytes, limits).empty());
    return;
  }
  const auto message = test::messageOf<QXException>([&] { readMatBytes(bytes, limits); });
  EXPECT_NE(message.find("the file needs more memory than"), std::string::npos) << message;
  EXPECT_NE(message.find("(16 times its size and a constant)"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatReadBudgetTest,
    ::testing::Values(BudgetCase{"TwoZeroArraysRead", [] { return zeroArrays(2); }, MatReadLimits{}.budgetConstant, false},
                      BudgetCase{"EightZeroArraysRefused", [] { return zeroArrays(8); }, MatReadLimits{}.budgetConstant, true},
                      BudgetCase{"EmptyCellsRefused", [] { return emptyCells(20000); }, 0, true},
                      BudgetCase{"OneByteFieldNamesRefused", [] { return oneByteFieldNames(100000); }, 0, true},
                      BudgetCase{"PlainDoublesRead", [] { return test::fileOf(test::doubleArray("d", std::vector<double>(1000, 0.5))); }, 0, false}),
    test::CaseName());

// The refusal of compressed zeros holds little more than the budget's constant.
TEST(MatReaderTest, ZeroArraysBeyondTheBudgetAreRefusedWithinIt) {
  const auto bytes = zeroArrays(16);
  EXPECT_EQ(test::refusalInChild([&] { readMatBytes(bytes); }, "the file needs more memory than",
                                  static_cast<long>(MatReadLimits{}.budgetConstant + 16 * bytes.size() + (16 << 20))),
            "refused within the limit");
}

TEST(MatReaderTest, ADirectoryIsRefusedBeforeAnyAllocation) {
  test::TempDir dir;
  EXPECT_EQ(test::messageOf<QXException>([&] { readMatFile(dir.str()); }),
            "MAT file '" + dir.str() + "' is not a regular file.");
  EXPECT_EQ(test::messageOf<QXException>([&] { readMatFile(dir.str() + "/missing.mat"); }),
            "Could not open MAT file '" + dir.str() + "/missing.mat'.");
}

}  // namespace
}  // namespace qorvex
