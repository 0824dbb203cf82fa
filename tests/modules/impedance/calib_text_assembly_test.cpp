#include "modules/impedance/calib_text_assembly.hpp"
#include "qxInterface/qxCore/waves/transfer_block_builder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace qorvex {
namespace {

using testing::TransferBlock;

// The text in blocks of at most `size` bytes, as the server sends a vector.
std::vector<TransferBlock> blocksOf(const std::string& text, std::size_t size) {
  std::vector<TransferBlock> blocks;
  for (std::size_t offset = 0; offset < text.size() || blocks.empty(); offset += size) {
    TransferBlock b;
    b.timestamp = 1000;
    b.blockNumber = static_cast<std::uint32_t>(blocks.size());
    b.total = text.size();
    b.offset = offset;
    const std::size_t n = std::min(size, text.size() - std::min(offset, text.size()));
    b.payload.assign(text.begin() + static_cast<std::ptrdiff_t>(offset), text.begin() + static_cast<std::ptrdiff_t>(offset + n));
    b.elements = static_cast<std::uint32_t>(n);
    blocks.push_back(b);
  }
  return blocks;
}

// Hands out one event per block, then nothing.
struct EventSource {
  std::deque<std::vector<std::uint8_t>> records;
  void operator()(QXEvent& e) {
    if (records.empty()) return;
    const auto r = records.front();
    records.pop_front();
    e.valueType = QX_VALUE_TYPE_VECTOR_DATA;
    e.count = 1;
    std::strcpy(e.path, "/dev3100/system/impedance/calib/user/data");
    std::memcpy(e.data, r.data(), std::min(r.size(), sizeof e.data));
  }
};

EventSource sourceOf(const std::vector<TransferBlock>& blocks) {
  EventSource s;
  for (const auto& b : blocks) s.records.push_back(b.bytes());
  return s;
}

const std::string kText = R"({"HEADER": {"MODE": "SOL"}, "TRACES": []})";

TEST(CalibTextAssembly, JoinsContiguousBlocks) {
  std::string text;
  EXPECT_TRUE(assembleCalibText(sourceOf(blocksOf(kText, 7)), text));
  EXPECT_EQ(text, kText);
}

TEST(CalibTextAssembly, RefusesGapsOverrunsOtherTypesAndSilence) {
  std::string text;
  auto gap = blocksOf(kText, 7);
  gap[2].offset += 1;
  EXPECT_FALSE(assembleCalibText(sourceOf(gap), text));
  auto overrun = blocksOf(kText, 7);
  overrun.back().payload.resize(overrun.back().payload.size() + 5, 'x');
  overrun.back().elements += 5;
  EXPECT_FALSE(assembleCalibText(sourceOf(overrun), text));
  auto doubles = blocksOf(std::string(16, 'x'), 16);
  doubles[0].elementType = 5;
  doubles[0].total = 2;
  doubles[0].elements = 2;
  EXPECT_FALSE(assembleCalibText(sourceOf(doubles), text));
  EXPECT_FALSE(assembleCalibText(sourceOf({}), text));
  auto huge = blocksOf(kText, 64);
  huge[0].total = std::uint64_t{1} << 40;
  EXPECT_FALSE(assembleCalibText(sourceOf(huge), text));
}

// Random damage to the block headers: the assembly refuses or completes,
// never reads beyond a record.
TEST(CalibTextAssembly, DamagedBlocksNeverCrash) {
  std::mt19937 random(1214);
  for (int round = 0; round < 2000; ++round) {
    auto blocks = blocksOf(kText, 1 + random() % 16);
    auto& b = blocks[random() % blocks.size()];
    switch (random() % 6) {
      case 0: b.offset = random(); break;
      case 1: b.total = random() % 100; break;
      case 2: b.elements = static_cast<std::uint32_t>(random() % 400); break;
      case 3: b.blockNumber = static_cast<std::uint32_t>(random() % 8); break;
      case 4: b.elementType = static_cast<std::uint8_t>(random() % 10); break;
      default: b.sequence = static_cast<std::uint32_t>(random()); break;
    }
    std::string text;
    if (assembleCalibText(sourceOf(blocks), text)) {
      EXPECT_LE(text.size(), 400U);
    }
  }
}

}  // namespace
}  // namespace qorvex
