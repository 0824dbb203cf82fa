#include "qxInterface/qxCore/waves/core_vector_data.hpp"

#include <gtest/gtest.h>

#include <random>

#include "log_count.hpp"
#include "support/param_names.hpp"
#include "transfer_block_builder.hpp"

namespace qorvex {
namespace {

using testing::feed;
using testing::TransferBlock;

TransferBlock block(std::uint32_t number, std::uint64_t total, std::uint64_t offset, std::uint32_t elements,
                    std::uint8_t firstByte = 0) {
  TransferBlock b;
  b.timestamp = 5000 + number;
  b.sequence = 7;
  b.blockNumber = number;
  b.total = total;
  b.offset = offset;
  b.elementType = 1;  // uint16
  b.elements = elements;
  for (std::uint32_t i = 0; i < elements * 2; ++i) b.payload.push_back(static_cast<std::uint8_t>(firstByte + i));
  return b;
}

TEST(CoreVectorData, DefaultsAndCopiesShareBuffers) {
  CoreVectorData v;
  EXPECT_EQ(v.timestamp, 0u);
  EXPECT_EQ(v.elementCount(), 0u);
  ASSERT_TRUE(v.data());
  CoreVectorData copy(v);
  EXPECT_EQ(copy.data().get(), v.data().get());
  EXPECT_FALSE(v.hasValidData());
}

TEST(CoreVectorData, OneBlockTransferSplitsExtraHeaderAndData) {
  CoreVectorData v;
  const auto t = testing::oneBlockTransfer(2, 4, {1, 2, 3, 4, 5, 6, 7, 8}, 0x21, {9, 9, 9, 9, 10, 10, 10, 10});
  EXPECT_TRUE(feed(v, t));
  EXPECT_EQ(v.flags, 0);
  EXPECT_EQ(v.timestamp, 1000u);
  EXPECT_EQ(v.elementType, 2u);
  EXPECT_EQ(*v.extraHeader(), (ByteBuffer{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(*v.data(), (ByteBuffer{9, 9, 9, 9, 10, 10, 10, 10}));
  EXPECT_EQ(v.elementCount(), 2u);
  EXPECT_EQ(v.extraHeaderVersion(), (ExtraHeaderVersion{1, 1, 0}));
  EXPECT_EQ(packedExtraHeaderVersion(v.extraHeaderVersion()), 0x21);
  EXPECT_TRUE(v.hasValidData());
}

TEST(CoreVectorData, ExtraHeaderContinuesIntoSecondBlock) {
  CoreVectorData v;
  TransferBlock b0 = block(0, 4, 0, 2);  // 4 bytes, all extra header
  b0.extraHeaderInfo = 2;                // 8 bytes of extra header
  TransferBlock b1 = block(1, 4, 2, 2, 100);
  b1.extraHeaderInfo = 2;
  EXPECT_FALSE(feed(v, b0));
  EXPECT_TRUE(feed(v, b1));
  EXPECT_EQ(v.extraHeader()->size(), 8u);
  EXPECT_TRUE(v.data()->empty());
  EXPECT_EQ(v.timestamp, 5000u);
}

TEST(CoreVectorData, CompletedVectorDoesNotChangeEarlierCopies) {
  CoreVectorData v;
  ASSERT_TRUE(feed(v, block(0, 2, 0, 2, 1)));
  const CoreVectorData first(v);
  ASSERT_TRUE(feed(v, block(0, 2, 0, 2, 50)));
  EXPECT_EQ((*first.data())[0], 1);
  EXPECT_EQ((*v.data())[0], 50);
}

struct BadSequenceCase {
  const char* name;
  std::vector<TransferBlock> blocks;
  bool lastReturns;
  std::uint8_t flags;
};
void PrintTo(const BadSequenceCase& c, std::ostream* os) { test::printFields(c, os); }

class TransferErrors : public ::testing::TestWithParam<BadSequenceCase> {};

TEST_P(TransferErrors, AreLoggedAndNeverComplete) {
  testing::LogCount log;
  CoreVectorData v;
  bool last = false;
  for (const auto& b : GetParam().blocks) last = feed(v, b);
  EXPECT_EQ(last, GetParam().lastReturns);
  EXPECT_EQ(v.flags, GetParam().flags);
  EXPECT_GE(log.errors(), 1u);
}

TransferBlock failed(TransferBlock b) {
  b.flags = 2;
  return b;
}
TransferBlock withSequence(TransferBlock b, std::uint32_t s) {
  b.sequence = s;
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransferErrors,
    ::testing::Values(
        BadSequenceCase{"FirstBlockFailed", {failed(block(0, 4, 0, 2))}, true, 2},
        BadSequenceCase{"SkippedAfterFailure", {failed(block(0, 4, 0, 2)), block(1, 4, 2, 2)}, false, 2},
        BadSequenceCase{"LostBlock", {block(0, 6, 0, 2), block(1, 6, 2, 2), block(3, 6, 4, 2)}, false, 0},
        BadSequenceCase{"SequenceChanged", {block(0, 4, 0, 2), withSequence(block(1, 4, 2, 2), 8)}, false, 0},
        BadSequenceCase{"OffsetInconsistent", {block(0, 6, 0, 2), block(1, 6, 3, 2)}, false, 0},
        BadSequenceCase{"TotalInconsistent", {block(0, 6, 0, 2), block(1, 7, 2, 2)}, false, 0},
        BadSequenceCase{"MoreThanTotal", {block(0, 3, 0, 2), block(1, 3, 2, 2)}, false, 0},
        BadSequenceCase{"FirstOffsetNotZero", {block(0, 4, 1, 2)}, false, 0},
        // A consistent continuation block flagged as failed fails the transfer.
        BadSequenceCase{"ContinuationFailed", {block(0, 6, 0, 2), failed(block(1, 6, 2, 2))}, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoreVectorData, NewTransferAfterFailureCompletesOnLastElement) {
  CoreVectorData v;
  EXPECT_TRUE(feed(v, failed(block(0, 4, 0, 2))));
  EXPECT_FALSE(feed(v, block(0, 4, 0, 2)));
  EXPECT_TRUE(feed(v, block(1, 4, 2, 2)));
  EXPECT_EQ(v.flags, 0);
  EXPECT_EQ(v.elementCount(), 4u);
}

TEST(CoreVectorData, HugeOrWrappingTotalIsRejectedBeforeAllocation) {
  CoreVectorData v;
  TransferBlock b = block(0, UINT64_MAX / 2 + 1, 0, 2);  // total * 2 bytes wraps
  EXPECT_FALSE(feed(v, b));
  EXPECT_EQ(v.transferState().valid, 0);
  b.total = UINT64_MAX / 4;  // no wrap, but far beyond any vector: reserve stays bounded
  EXPECT_FALSE(feed(v, b));
  EXPECT_EQ(v.transferState().valid, 1);
  EXPECT_LE(v.transferState().data.capacity(), 64u << 20);
}

TEST(CoreVectorData, PayloadBeyondReceivedBytesIsRejected) {
  CoreVectorData v;
  TransferBlock b = block(0, 100, 0, 2);
  b.elements = 100;  // claims 200 payload bytes, carries 4
  EXPECT_FALSE(feed(v, b));
  EXPECT_EQ(v.transferState().valid, 0);
  EXPECT_FALSE(v.addTransferBlock(b.bytes().data(), 10));  // shorter than a header
}

TEST(CoreVectorData, RandomBlocksNeverOverread) {
  std::mt19937_64 rng(12345);
  CoreVectorData v;
  for (int i = 0; i < 20000; ++i) {
    const std::size_t size = rng() % 600;
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    if (size >= 40 && rng() % 2) {  // plausible headers: small counts, known types
      bytes[12] = static_cast<std::uint8_t>(rng() % 3);
      for (int k = 13; k < 16; ++k) bytes[k] = 0;
      for (int k = 19; k < 24; ++k) bytes[k] = 0;
      for (int k = 25; k < 32; ++k) bytes[k] = 0;
      bytes[32] = static_cast<std::uint8_t>(rng() % 40);
      if (size > 35) bytes[33] = bytes[34] = bytes[35] = 0;
      if (size > 37) bytes[37] = static_cast<std::uint8_t>(rng() % 10);
    }
    v.addTransferBlock(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    EXPECT_LE(v.elementCount() * 16, (std::uint64_t{1} << 32));
  }
}

TEST(ToInt32Vector, ConvertsEveryElementType) {
  auto buffer = [](auto values) { return std::make_shared<ByteBuffer>(testing::bytesOf(values)); };
  EXPECT_EQ(toInt32Vector(4, buffer(std::vector<float>{-1.7f, 2.9f})), (std::vector<std::int32_t>{-1, 2}));
  EXPECT_EQ(toInt32Vector(3, buffer(std::vector<std::uint64_t>{(1ull << 32) + 5})), (std::vector<std::int32_t>{5}));
  EXPECT_EQ(toInt32Vector(0, buffer(std::vector<std::uint8_t>{255})), (std::vector<std::int32_t>{255}));
  EXPECT_EQ(toInt32Vector(6, buffer(std::vector<std::uint8_t>{255})), (std::vector<std::int32_t>{-1}));
  EXPECT_EQ(toInt32Vector(1, buffer(std::vector<std::uint16_t>{65535})), (std::vector<std::int32_t>{65535}));
  EXPECT_EQ(toInt32Vector(5, buffer(std::vector<double>{-3.99})), (std::vector<std::int32_t>{-3}));
  EXPECT_TRUE(toInt32Vector(8, buffer(std::vector<double>{1.0, 2.0})).empty());
  EXPECT_TRUE(toInt32Vector(2, nullptr).empty());
}

TEST(VersionTriple, Prints) { EXPECT_EQ(printVersionTriple({1, 0, 0}), "1.0.0"); }

}  // namespace
}  // namespace qorvex
