#include "modules/precomp-advisor/awg_wave_decoding.hpp"
#include "support/param_names.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qorvex::precomp {
namespace {

std::vector<std::uint8_t> words(const std::vector<std::int16_t>& values) {
  std::vector<std::uint8_t> bytes;
  for (std::int16_t v : values) {
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
  }
  return bytes;
}

struct MarkerCase {
  std::string name;
  std::string text;
  bool markers;
};
void PrintTo(const MarkerCase& c, std::ostream* os) { test::printFields(c, os); }

class MarkerBits : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerBits, SayWhetherASampleCarriesAMarkerWord) {
  EXPECT_EQ(markerBitsMeanMarkers(GetParam().text), GetParam().markers);
}

INSTANTIATE_TEST_SUITE_P(Texts, MarkerBits,
                         ::testing::Values(MarkerCase{"twoZeros", "0;0", false}, MarkerCase{"oneZero", "0", false},
                                           MarkerCase{"ones", "1;1", true}, MarkerCase{"empty", "", true},
                                           MarkerCase{"zeroOne", "0;1", true}),
                         [](const auto& info) { return info.param.name; });

TEST(AwgWave, TakesOneChannelOfTheInterleavedWords) {
  // Two channels and a marker: stride 3; channel 1 is every third word from word 1.
  const auto bytes = words({0, 32767, 1, 100, -32767, 0, 200, 16384, 1});
  const auto stride = awgWaveStride({2, 3, true});
  ASSERT_EQ(stride, 3u);
  const auto wave = decodeAwgChannel(bytes.data(), bytes.size(), 1, stride);
  ASSERT_EQ(wave.size(), 3u);
  EXPECT_DOUBLE_EQ(wave[0], 1.0);
  EXPECT_DOUBLE_EQ(wave[1], -1.0);
  EXPECT_DOUBLE_EQ(wave[2], 16384 / 32767.0);
}

TEST(AwgWave, DropsAnIncompleteLastSample) {
  const auto bytes = words({1, 2, 3, 4, 5});
  EXPECT_EQ(decodeAwgChannel(bytes.data(), bytes.size(), 0, 2).size(), 2u);
}

TEST(AwgWave, StrideOfTheWidestChannelCountWithMarkersDoesNotWrap) {
  // 2^32 - 1 channels and a marker word: in 32 bits the stride would be 0.
  const auto stride = awgWaveStride({4294967295u, 10, true});
  EXPECT_EQ(stride, 4294967296ull);
  const auto bytes = words({1, 2, 3, 4});
  EXPECT_TRUE(decodeAwgChannel(bytes.data(), bytes.size(), 0, stride).empty());
  EXPECT_TRUE(decodeAwgChannel(bytes.data(), bytes.size(), 0, 0).empty());
}

}  // namespace
}  // namespace qorvex::precomp
