#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_sizing.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace qorvex::awg {
namespace {

using ::testing::HasSubstr;

std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

// A used computed waveform of channels x length samples.
std::shared_ptr<Waveform> used(Wavetable& table, const std::string& name, std::uint64_t length, std::uint16_t channels = 1) {
  auto w = table.newGeneratedWaveform(name, Signal(std::vector<double>(length * channels, 0.0), channels), name, {});
  w->used = true;
  return w;
}

TEST(WavetableTest, NamesLookupsAndDuplicates) {
  const auto constants = getDeviceConstants(deviceVarnLI);
  Wavetable table(constants, 0, 0, "");
  table.scope = 7;
  const auto a = table.newFileWaveform("file", "/x/file.csv");
  const auto b = table.newFileWaveform("file", "/y/file.csv");
  EXPECT_TRUE(a->duplicateName && b->duplicateName);
  EXPECT_EQ(table.findWaveform("file"), a);
  EXPECT_EQ(table.newEmptyWaveform("w")->name, "__w_7_0");
  EXPECT_EQ(table.newUniqueGeneratedWaveform(Signal(4), "gauss", {Value(4)})->name, "__gauss_7_1");
  EXPECT_EQ(errorOf([&] { table.checkWaveform("none"); }), "no waveform with the name 'none' found");
  EXPECT_EQ(errorOf([&] { table.checkWaveform("__w_7_0"); }), "tried to access uninitialized waveform");
  const auto g = table.findGeneratedWaveform("gauss", {Value(4)});
  ASSERT_TRUE(g);
  EXPECT_FALSE(table.findGeneratedWaveform("gauss", {Value(4), Value(1)}));
  EXPECT_FALSE(table.findGeneratedWaveform("gauss", {Value(5)}));
  EXPECT_EQ(table.waveformLength(g->name), 4u);
  EXPECT_TRUE(g->used) << "length() relies on the waveform being marked used";
  const auto copy = table.copyWaveform(g);
  EXPECT_EQ(copy->counter, 1);
  EXPECT_EQ(copy->text, "gauss");
}

// Reuse finds a call with equal arguments among many calls of the same
// function; doubles count as equal within 2^-52, as the comparison says.
TEST(WavetableTest, ReuseMatchesArgumentsAsTheyCompare) {
  const auto constants = getDeviceConstants(deviceVarnLI);
  Wavetable table(constants, 0, 0, "");
  for (int n = 1; n <= 1000; ++n) table.newUniqueGeneratedWaveform(Signal(4), "rect", {Value(n), Value(0.5)});
  const auto tiny = table.newUniqueGeneratedWaveform(Signal(4), "rect", {Value(1), Value(1.0 - 0x1p-53)});
  const auto large = table.newUniqueGeneratedWaveform(Signal(4), "rect", {Value(1), Value(3.0)});
  const std::vector<Value> samples = {Value(0.1), Value(0.2), Value(0.3), Value(0.4), Value(0.5), Value(0.6)};
  const auto list = table.newUniqueGeneratedWaveform(Signal(6), "rect", samples);
  auto nearSamples = samples;
  nearSamples[4] = Value(0.5 - 0x1p-54);
  struct Case {
    std::vector<Value> args;
    std::string expected;  // name of the reused waveform, "" for none
  };
  const Case cases[] = {
      {{Value(700), Value(0.5)}, "__rect_0_699"},
      {{Value(700), Value(0.5 + 0x1p-54)}, "__rect_0_699"},
      {{Value(700), Value(0.5 - 0x1p-54)}, "__rect_0_699"},
      {nearSamples, list->name},
      {{Value(1), Value(1.0)}, tiny->name},
      {{Value(1), Value(3.0)}, large->name},
      {{Value(1), Value(3.0 + 0x1p-51)}, ""},
      {{Value(700u), Value(0.5)}, ""},
      {{Value(1001), Value(0.5)}, ""},
  };
  for (const auto& c : cases) {
    const auto found = table.findGeneratedWaveform("rect", c.args);
    EXPECT_EQ(found ? found->name : "", c.expected) << c.args.size() << " arguments, " << c.args[1].toString();
  }
}

TEST(WavetableTest, ImplicitIndicesFillGapsWithFillers) {
  const auto constants = getDeviceConstants(deviceVarnLI);
  Wavetable table(constants, 0, 0, "");
  const auto a = used(table, "a", 16), b = used(table, "b", 16), c = used(table, "c", 16);
  table.assignWaveIndex(a, 0);
  table.assignWaveIndex(c, 3);
  table.assignWaveIndex(c, 3);  // its own index again: nothing
  table.setUsedWaveforms({a, b, c});
  table.assignWaveIndexImplicit();
  EXPECT_EQ(b->index, 1);
  ASSERT_EQ(table.usedWaveforms().size(), 4u);
  const auto filler = table.usedWaveforms().back();
  EXPECT_EQ(filler->index, 2);
  EXPECT_EQ(filler->text, "filler");
  EXPECT_TRUE(filler->signal.isPlaceholder);
  EXPECT_EQ(filler->signal.length, constants.minWaveformLength);
  EXPECT_EQ(errorOf([&] { table.assignWaveIndex(b, 5); }), "waveform b has already assigned index");
  EXPECT_EQ(errorOf([&] { table.assignWaveIndex(used(table, "d", 1), 3); }), "waveform index already used");
  EXPECT_EQ(errorOf([&] { table.assignWaveIndex(used(table, "e", 1), 16000); }),
            "waveform index exceeds wavetable size - index 16000, wavetable size " +
                std::to_string(constants.maxWaveforms));
}

TEST(WavetableTest, StandardLayoutPagesAndHeader) {
  const auto constants = getDeviceConstants(deviceVarnLI);
  Wavetable table(constants, 0x10000, 0, "");
  // 64, 128, 5000 (5056 stored) and 64 bytes: 32, 64, 2500 and 32 samples.
  const auto a = used(table, "a", 32), b = used(table, "b", 64), c = used(table, "c", 2500), d = used(table, "d", 32);
  table.setUsedWaveforms({a, b, c, d});
  table.assignWaveIndexImplicit();
  table.alignWaveformSizes();
  table.allocate(false, false);
  const std::uint32_t header = 4096;  // 32 x 4 + 84, rounded to a page
  EXPECT_EQ(a->address, 0x10000 + header + 0);
  EXPECT_EQ(b->address, 0x10000 + header + 64);
  EXPECT_EQ(c->address, 0x10000 + header + 4096);
  EXPECT_EQ(d->address, 0x10000 + header + 12288);
  EXPECT_EQ(a->alignment, 4096u);
  EXPECT_EQ(b->alignment, 64u);
  EXPECT_EQ(c->alignment, 4096u);
  EXPECT_EQ(d->alignment, 4096u);
  EXPECT_EQ(table.placementStart(), 0x10000 + header);
  EXPECT_EQ(table.nextAddress(), 0x10000 + header + 12288 + 64);
  EXPECT_TRUE(a->inCache);
}

TEST(WavetableTest, StoredLengthsFollowMinimumAndGranularity) {
  const auto constants = getDeviceConstants(deviceVarnLI);
  Wavetable table(constants, 0, 0, "");
  const auto one = used(table, "one", 1), odd = used(table, "odd", 17, 2);
  table.setUsedWaveforms({one, odd});
  table.alignWaveformSizes();
  EXPECT_EQ(one->signal.length, 16u);
  EXPECT_EQ(odd->signal.length, 24u);
  EXPECT_EQ(odd->signal.samples.size(), 48u);
  EXPECT_EQ(lengthToBytes(2, 17, 16, constants), 96u);
}

TEST(WavetableTest, ByIndexHasNoHeaderAndKeepsListOrder) {
  const auto constants = getDeviceConstants(deviceBriskSG);
  Wavetable table(constants, 0, 0, "");
  const auto a = used(table, "a", 32), b = used(table, "b", 32);
  table.setUsedWaveforms({b, a});
  table.assignWaveIndexImplicit();
  table.allocate(false, true);
  EXPECT_EQ(b->address, 0u);
  EXPECT_EQ(a->address, 64u);
}

TEST(WavetableTest, AddressesPastFourGigabytesAreOutOfMemory) {
  const auto constants = getDeviceConstants(deviceBriskSG);
  Wavetable table(constants, 0xFFFFF000u, 0, "");
  const auto a = used(table, "a", 32), b = used(table, "b", 4096);
  table.setUsedWaveforms({a, b});
  EXPECT_EQ(errorOf([&] { table.allocate(false, true); }), "Waveform allocation error: Out of memory");
}

TEST(WavetableTest, UnmarkedUsedWaveformIsRefused) {
  const auto constants = getDeviceConstants(deviceVarnLI);
  Wavetable table(constants, 0, 0, "");
  const auto a = used(table, "a", 16);
  a->used = false;
  table.setUsedWaveforms({a});
  EXPECT_EQ(errorOf([&] { table.allocate(false, true); }),
            "waveform a is in the used waveforms list but is not marked for load");
}

TEST(WavetableTest, FifoSmallWaveformsShareAMappedPage) {
  const auto constants = getDeviceConstants(deviceCorvan);
  Wavetable table(constants, 0, 0, "");
  const auto a = used(table, "a", 32), b = used(table, "b", 32), big = used(table, "big", 4096);
  table.setUsedWaveforms({a, b, big});
  table.assignWaveformAllocationSizes();
  EXPECT_EQ(a->allocSize, 64u);
  table.allocate(true, true);
  EXPECT_EQ(a->address, 0u) << "no page mapped yet: a fresh page";
  EXPECT_EQ(b->address, 64u) << "next to the earlier waveform in its mapped page";
  EXPECT_EQ(big->address, 8192u) << "a multi-page waveform starts on a fifoMaxPages boundary";
  EXPECT_TRUE(a->inCache && b->inCache && big->inCache);
}

TEST(WavetableTest, FifoFixedWaveformsThatDoNotFitAreReported) {
  const auto constants = getDeviceConstants(deviceCorvan);
  Wavetable table(constants, 0, 0, "");
  std::vector<std::shared_ptr<Waveform>> list;
  // 255 one-page waveforms leave one of the 256 cache pages free; a
  // two-page waveform then finds no free span while free pages remain.
  for (int i = 0; i < 255; ++i) {
    auto w = used(table, "w" + std::to_string(i), 2048);
    w->fixed = true;
    list.push_back(w);
  }
  auto wide = used(table, "wide", 4096);
  wide->fixed = true;
  list.push_back(wide);
  table.setUsedWaveforms(list);
  table.assignWaveformAllocationSizes();
  EXPECT_EQ(errorOf([&] { table.allocate(true, true); }),
            "Waveform allocation error: Waveforms requiring fixed allocation exceed cache memory size");
}

TEST(WavetableTest, JsonIndexListsUsedWaveformsByIndex) {
  const auto constants = getDeviceConstants(deviceBriskSG);
  Wavetable table(constants, 0, 0, "");
  EXPECT_EQ(table.getJsonIndex(1), "{\"waveforms\":\"\"}\n");
  auto two = table.newGeneratedWaveform("two.ch", Signal({0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1}), "t", {});
  two->used = true;
  two->function = "vect(1)";
  two->playConfig = 5;
  auto file = table.newFileWaveformWithSignal("file", Signal({0, 0, 0}, {0, 2, 0}, {2}), "/w/file.csv");
  file->used = true;
  auto empty = used(table, "empty", 0);
  auto unused = table.newGeneratedWaveform("unused", Signal({0.0}, 1), "t", {});
  table.setUsedWaveforms({two, file, empty, unused});
  table.assignWaveIndex(file, 0);
  table.assignWaveIndexImplicit();
  EXPECT_EQ(table.getJsonIndex(1),
            "{\"waveforms\":[{\"name\":\"file\",\"filename\":\"\\/w\\/file.csv\",\"function\":\"\",\"channels\":\"1\","
            "\"marker_bits\":\"2\",\"length\":\"3\",\"timestamp\":\"0000000000000000\",\"play_config\":\"0\"},"
            "{\"name\":\"two.ch\",\"filename\":\"\",\"function\":\"vect(1)\",\"channels\":\"2\",\"marker_bits\":\"1;1\","
            "\"length\":\"2\",\"timestamp\":\"0000000000000000\",\"play_config\":\"5\"}]}\n");
}

}  // namespace
}  // namespace qorvex::awg
