#include "qxInterface/qxCore/waves/brisk_vector_data.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <random>

#include "support/param_names.hpp"
#include "transfer_block_builder.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

using testing::bytesOf;

std::vector<std::uint8_t> demodHeader() {
  std::vector<std::uint8_t> h(52, 0);
  auto put = [&h](std::size_t at, auto v) { std::memcpy(h.data() + at, &v, sizeof v); };
  put(0, std::uint64_t{1000});
  put(8, std::uint32_t{16});
  h[12] = 3;  // only bit 0 counts
  h[13] = 9;
  put(16, std::uint32_t{11});
  put(32, 0.5);
  put(40, 2e6);
  put(48, std::uint16_t{4});
  put(50, std::uint16_t{5});
  return h;
}

BriskDemodulatorVectorData demodVector(std::uint8_t versionByte, std::vector<std::uint8_t> header,
                                       const std::vector<std::int64_t>& samples) {
  BriskDemodulatorVectorData v;
  header.resize((header.size() + 3) / 4 * 4, 0);
  EXPECT_TRUE(testing::feed(v, testing::oneBlockTransfer(3, 8, header, versionByte, bytesOf(samples))));
  return v;
}

struct VersionCase {
  std::uint8_t versionByte;
  bool firstGroup;
  bool secondGroup;
};
void PrintTo(const VersionCase& c, std::ostream* os) { test::printFields(c, os); }

class DemodVersions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(DemodVersions, DecodeGroupsByMinorVersion) {
  const auto v = demodVector(GetParam().versionByte, demodHeader(), {2, -4});
  EXPECT_TRUE(v.decoded());
  EXPECT_EQ(v.decodedHeader().timestamp, GetParam().firstGroup ? 1000u : 0u);
  EXPECT_EQ(v.decodedHeader().abortconfig, GetParam().firstGroup);
  EXPECT_EQ(v.decodedHeader().scaling, GetParam().firstGroup ? 0.5 : 0.0);
  EXPECT_EQ(v.decodedHeader().signalsource, GetParam().secondGroup ? 5 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DemodVersions,
                         ::testing::Values(VersionCase{0x02, true, true}, VersionCase{0x01, true, false},
                                           VersionCase{0x00, false, false}), test::CaseName());

TEST(BriskVectors, UnsupportedMajorVersionThrows) {
  BriskDemodulatorVectorData v;
  try {
    testing::feed(v, testing::oneBlockTransfer(2, 4, std::vector<std::uint8_t>(52, 0), 0x20, {}));
    FAIL();
  } catch (const QXVersionException& e) {
    EXPECT_STREQ(e.what(),
                 "The extra header version sent by the device (1.0.0) is not supported. Consider to upgrade the "
                 "Tessra API.");
  }
}

TEST(BriskVectors, ShortExtraHeaderKeepsDefaults) {
  BriskScopeVectorData v;
  testing::feed(v, testing::oneBlockTransfer(2, 4, std::vector<std::uint8_t>(8, 0xFF), 0x02, {}));
  EXPECT_TRUE(v.decoded());
  EXPECT_EQ(v.decodedHeader().scaling, 1.0);
  EXPECT_EQ(v.decodedHeader().segments, 1u);
}

TEST(BriskVectors, SamplePairsAndDtInTicks) {
  auto v = demodVector(0x02, demodHeader(), {2, -4, 6, 8, 1});
  ASSERT_EQ(v.samplePairs().size(), 2u);
  EXPECT_EQ(v.samplePairs()[1].y, 8);
  v.convertDtToTicks(1 / 60e6, 14.0625e6);  // 4.266... ticks rounds to 4
  EXPECT_EQ(v.decodedHeader().dt, 64u);
  EXPECT_TRUE(v.dtInTicks());
  EXPECT_THROW(v.convertDtToTicks(0.0, 1e6), QXAPIException);
  EXPECT_THROW(v.convertDtToTicks(1e-9, 0.0), QXAPIException);
}

BriskScopeVectorData scopeVector(std::uint32_t format, double centerfreq, const std::vector<std::int32_t>& raw) {
  std::vector<std::uint8_t> h(48, 0);
  std::memcpy(h.data() + 12, &format, 4);
  const double scaling = 0.5;
  std::memcpy(h.data() + 16, &scaling, 8);
  std::memcpy(h.data() + 24, &centerfreq, 8);
  BriskScopeVectorData v;
  EXPECT_TRUE(testing::feed(v, testing::oneBlockTransfer(2, 4, h, 0x01, bytesOf(raw))));
  return v;
}

std::vector<double> doublesOf(const CoreVectorData& v) {
  std::vector<double> out(v.data()->size() / 8);
  std::memcpy(out.data(), v.data()->data(), out.size() * 8);
  return out;
}

TEST(BriskVectors, ScopeConversionByFormatAndDevice) {
  auto real = scopeVector(0, 0.0, {2, 4});
  real.convertSamples(DeviceTypeCode::BriskQA2);
  EXPECT_EQ(real.elementType, 5u);
  EXPECT_EQ(doublesOf(real), (std::vector<double>{1.0, 2.0}));

  auto li = scopeVector(0x10000, 0.0, {2, 4, 6, 8, 10});
  li.convertSamples(DeviceTypeCode::BriskLI);
  EXPECT_EQ(li.elementType, 5u);
  EXPECT_EQ(doublesOf(li), (std::vector<double>{1.0, 3.0}));

  auto other = scopeVector(0x10000, 0.0, {2, 4, 6, 8, 10});
  const SharedByteBuffer before = other.data();
  other.convertSamples(DeviceTypeCode::BriskQA2);
  EXPECT_EQ(other.elementType, 8u);
  EXPECT_EQ(doublesOf(other), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
  EXPECT_EQ(before->size(), 20u);  // holders of the old buffer keep the raw data
}

TEST(BriskVectors, WaveformConversion) {
  BriskWaveformVectorData v;
  testing::feed(v, testing::oneBlockTransfer(2, 4, {}, 0, bytesOf(std::vector<std::int32_t>{131071, -131071})));
  v.convertSamples();
  EXPECT_EQ(doublesOf(v), (std::vector<double>{1.0, -1.0}));
  EXPECT_EQ(v.elementType, 8u);
}

TEST(BriskWaveformPreprocessor, PacksUnitCircleValues) {
  const auto& p = briskWaveformPreprocessor();
  EXPECT_EQ(p.name(), "BriskWaveformPreprocessor");
  const std::vector<std::complex<double>> z{{0.5, -0.5}, {0.6, 0.8}};
  const ValuePreprocessor& base = p;
  const PreprocessedVector out = base.preprocess(z.data(), 8, z.size());
  EXPECT_EQ(out.elementType(), 2u);
  EXPECT_EQ(out.count(), 4u);
  std::vector<std::int32_t> words(4);
  std::memcpy(words.data(), out.data(), 16);
  EXPECT_EQ(words, (std::vector<std::int32_t>{65536, -65536, 78643, 104857}));

  const std::vector<std::complex<double>> outside{{0.8, 0.7}};
  EXPECT_THROW(p.validate(outside.data(), 8, 1), QXOutOfRangeException);
  EXPECT_THROW(p.validate(outside.data(), 5, 1), QXTypeMismatchException);
}

TEST(BriskVectors, RandomTransfersDecodeSafely) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < 5000; ++i) {
    std::vector<std::uint8_t> header((rng() % 20) * 4);
    for (auto& b : header) b = static_cast<std::uint8_t>(rng());
    std::vector<std::uint8_t> data((rng() % 12) * 4);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const auto t = testing::oneBlockTransfer(2, 4, header, static_cast<std::uint8_t>(rng() % 4), data);
    BriskDemodulatorVectorData d;
    BriskScopeVectorData s;
    BriskResultLoggerVectorData r;
    testing::feed(d, t);
    testing::feed(s, t);
    testing::feed(r, t);
    s.convertSamples(DeviceTypeCode::BriskLI);
    EXPECT_LE(d.samplePairs().size() * 16, d.data()->size());
  }
}

}  // namespace
}  // namespace qorvex
