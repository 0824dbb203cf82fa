#include "qxAWG/qxAWGCompilerLib/waveforms/raw_wave.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qorvex::awg {
namespace {

struct EncodeCase {
  const char* name;
  double sample;
  std::uint8_t marker;
  std::int16_t word16;
  std::uint16_t word15;
  std::uint16_t word14;
};

class SampleEncodingTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(SampleEncodingTest, EncodesIntoEachLayout) {
  const auto& c = GetParam();
  EXPECT_EQ(encodeSample16(c.sample), c.word16);
  EXPECT_EQ(encodeSample15Marker1(c.sample, c.marker), c.word15);
  EXPECT_EQ(encodeSample14Marker2(c.sample, c.marker), c.word14);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleEncodingTest,
    ::testing::Values(EncodeCase{"FullScale", 1.0, 0, 32767, 0x7FFE, 0x7FFC},
                      EncodeCase{"FullScaleMarkers", 1.0, 3, 32767, 0x7FFF, 0x7FFF},
                      EncodeCase{"NegativeFullScale", -1.0, 1, -32767, 0x8003, 0x8005},
                      EncodeCase{"ClampedAbove", 1.5, 0, 32767, 0x7FFE, 0x7FFC},
                      EncodeCase{"ClampedBelow", -7.0, 0, -32767, 0x8002, 0x8004},
                      // 0.5 x 8191 = 4095.5 rounds away from zero.
                      EncodeCase{"HalfRoundsAway", 0.5, 0, 16384, 8192 << 1, 4096 << 2},
                      EncodeCase{"NegativeHalf", -0.5, 0, -16384, static_cast<std::uint16_t>(-8192 * 2),
                                 static_cast<std::uint16_t>(-4096 * 4)},
                      EncodeCase{"MarkerWiderThanLayout", 0.0, 3, 0, 1, 3},
                      EncodeCase{"NaNIsZero", std::numeric_limits<double>::quiet_NaN(), 2, 0, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SampleDecodingTest, DecodesBothWordKinds) {
  EXPECT_DOUBLE_EQ(decodeSampleMasked(0x7FFF), 32764.0 / 32767.0);
  EXPECT_DOUBLE_EQ(decodeSampleShifted(0x3FFFC), -1.0 / 32767.0);
  EXPECT_DOUBLE_EQ(decodeSampleShifted(0x1FFFF), 1.0);
  EXPECT_EQ(sampleMarkerBits(0x7FFF), 3);
}

std::vector<std::uint16_t> words(RawWave& raw) {
  std::vector<std::uint16_t> out(raw.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint16_t>(raw.data()[2 * i] | raw.data()[2 * i + 1] << 8);
  return out;
}

TEST(RawWaveTest, MosketKeepsAsManySampleBitsAsTheMarkersLeave) {
  const Signal plain({1.0, -1.0}, 1);
  auto none = makeRawWave(plain, sampleFormatMosket);
  EXPECT_EQ(words(*none), (std::vector<std::uint16_t>{0x7FFF, 0x8001}));
  const Signal marker0({1.0, 0.0}, {1, 0}, {1});
  auto one = makeRawWave(marker0, sampleFormatMosket);
  EXPECT_EQ(words(*one), (std::vector<std::uint16_t>{0x7FFF, 0x0000}));
  const Signal marker1({1.0, 0.0}, {2, 2}, {2});
  auto two = makeRawWave(marker1, sampleFormatMosket);
  EXPECT_EQ(words(*two), (std::vector<std::uint16_t>{0x7FFE, 0x0002}));
  Signal noBits({1.0}, {3}, {});
  noBits.markerBits.clear();
  EXPECT_EQ(words(*makeRawWave(noBits, sampleFormatMosket)), std::vector<std::uint16_t>{0x7FFF});
  // Any other sample format is the Vornik layout.
  EXPECT_EQ(words(*makeRawWave(plain, 0)), (std::vector<std::uint16_t>{0x7FFC, 0x8004}));
}

TEST(RawWaveTest, PlaceholderBytesAreMadeOnlyWhenAskedFor) {
  Signal placeholder;
  placeholder.channels = 2;
  placeholder.markerBits = {0, 0};
  placeholder.length = 1000;
  placeholder.isPlaceholder = true;
  auto raw = makeRawWave(placeholder, sampleFormatMosket);
  EXPECT_EQ(raw->size(), 4000u);
  const std::uint8_t* bytes = raw->data();
  for (std::size_t i = 0; i < 4000; ++i) ASSERT_EQ(bytes[i], 0);
}

}  // namespace
}  // namespace qorvex::awg
