#include "qxAWG/qxAWGCompilerLib/waveforms/signal.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qorvex::awg {
namespace {

TEST(SignalTest, ConstructorsSetChannelsLengthAndMarkers) {
  const Signal fromSamples({1, 2, 3, 4, 5, 6}, 2);
  EXPECT_EQ(fromSamples.channels, 2);
  EXPECT_EQ(fromSamples.length, 3u);
  EXPECT_EQ(fromSamples.markerBits, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(fromSamples.markers, std::vector<std::uint8_t>(6, 0));
  const Signal empty;
  EXPECT_EQ(empty.channels, 0);
  EXPECT_EQ(empty.length, 0u);
  const Signal reserved(10);
  EXPECT_EQ(reserved.channels, 1);
  EXPECT_EQ(reserved.length, 10u);
  EXPECT_TRUE(reserved.samples.empty());
  const Signal withMarkers({0.5, -0.5, 1.0, 0.0}, {1, 0, 2, 0}, {3, 0});
  EXPECT_EQ(withMarkers.channels, 2);
  EXPECT_EQ(withMarkers.length, 2u);
}

TEST(SignalTest, AppendOrsMarkersIntoTheChannelWhoseTurnItIs) {
  Signal one(0);
  one.appendSample(0.1, 3);
  EXPECT_EQ(one.markerBits, std::vector<std::uint8_t>{3});
  EXPECT_EQ(one.length, 1u);
  Signal two(0, {0, 0});
  two.appendSample(0.1, 1);
  two.appendSample(0.2, 2);
  two.appendSample(0.3, 0);
  EXPECT_EQ(two.markerBits, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(two.length, 1u) << "a time step counts once all its channels are there";
  two.appendSample(0.4, 1);
  EXPECT_EQ(two.length, 2u);
  EXPECT_EQ(two.markerBits, (std::vector<std::uint8_t>{1, 3}));
}

// The bulk forms leave a signal exactly as the same values appended one by one.
void expectSameSignal(const Signal& a, const Signal& b) {
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_EQ(a.markers, b.markers);
  EXPECT_EQ(a.markerBits, b.markerBits);
  EXPECT_EQ(a.channels, b.channels);
  EXPECT_EQ(a.length, b.length);
  EXPECT_EQ(a.isPlaceholder, b.isPlaceholder);
}

// The poll runs before every pollInterval values, told how many follow.
TEST(SignalTest, GenerateEqualsAppendingEachValue) {
  for (const std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{7}, 2 * Signal::pollInterval + 3}) {
    Signal oneByOne(n);
    for (std::uint64_t i = 0; i < n; ++i) oneByOne.appendSample(0.5 * static_cast<double>(i) - 1, 0);
    std::vector<std::uint64_t> polls;
    expectSameSignal(Signal::generate(
                         n, [](std::uint64_t i) { return 0.5 * static_cast<double>(i) - 1; },
                         [&polls](std::uint64_t values) { polls.push_back(values); }),
                     oneByOne);
    std::vector<std::uint64_t> expected;
    for (std::uint64_t left = n; left > 0; left -= std::min(left, Signal::pollInterval))
      expected.push_back(std::min(left, Signal::pollInterval));
    EXPECT_EQ(polls, expected) << n;
  }
}

TEST(SignalTest, AppendSamplesEqualsAppendingEachValue) {
  const std::vector<double> values{0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  const std::vector<std::uint8_t> marks{1, 0, 2, 0, 0, 1};
  const std::vector<std::vector<std::uint8_t>> markerBitSets{{0}, {0, 0}, {0, 0, 0}};
  for (const auto& bits : markerBitSets) {
    Signal bulk(4, bits);
    Signal oneByOne(4, bits);
    for (int pass = 0; pass < 2; ++pass) {
      bulk.appendSamples(values, marks);
      for (std::size_t k = 0; k < values.size(); ++k) oneByOne.appendSample(values[k], marks[k]);
    }
    bulk.appendSamples({}, {});
    expectSameSignal(bulk, oneByOne);
  }
}

TEST(SignalTest, AllocateGivesAPlaceholderItsZerosOnly) {
  Signal placeholder(5, {0, 0});
  placeholder.isPlaceholder = true;
  placeholder.allocate();
  EXPECT_EQ(placeholder.samples, std::vector<double>(10, 0.0));
  EXPECT_EQ(placeholder.markers, std::vector<std::uint8_t>(10, 0));
  EXPECT_TRUE(placeholder.isPlaceholder);
  Signal plain({1, 2}, 1);
  plain.allocate();
  EXPECT_EQ(plain.samples, (std::vector<double>{1, 2}));
}

}  // namespace
}  // namespace qorvex::awg
