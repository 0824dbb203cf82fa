#include <qorvex/records.h>

#include "io/protocol/device/qxcom/value_types.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

TEST(RecordsLayout, EventHasTheFixedOffsetsAndSize) {
  EXPECT_EQ(sizeof(QXEvent), 4194576u);
  EXPECT_EQ(offsetof(QXEvent, valueType), 0u);
  EXPECT_EQ(offsetof(QXEvent, count), 4u);
  EXPECT_EQ(offsetof(QXEvent, path), 8u);
  EXPECT_EQ(offsetof(QXEvent, value), 264u);
  EXPECT_EQ(offsetof(QXEvent, data), 272u);
  EXPECT_EQ(alignof(QXEvent), 8u);
}

TEST(RecordsLayout, SampleRecordsHaveTheirWireSizes) {
  EXPECT_EQ(sizeof(QXDemodSample), 64u);
  EXPECT_EQ(offsetof(QXDemodSample, dioBits), 40u);
  EXPECT_EQ(offsetof(QXDemodSample, auxIn1), 56u);
  EXPECT_EQ(sizeof(QXAuxInSample), 24u);
  EXPECT_EQ(sizeof(QXDIOSample), 16u);
  EXPECT_EQ(sizeof(QXCompileResult), 24u);
  EXPECT_EQ(offsetof(QXCompileResult, messages), 16u);
}

TEST(RecordsLayout, ChunkHeaderRecordHasTheFixedOffsets) {
  EXPECT_EQ(sizeof(QXChunkHeader), 184u);
  EXPECT_EQ(offsetof(QXChunkHeader, status), 32u);
  EXPECT_EQ(offsetof(QXChunkHeader, chunkSizeBytes), 40u);
  EXPECT_EQ(offsetof(QXChunkHeader, triggerNumber), 48u);
  EXPECT_EQ(offsetof(QXChunkHeader, name), 56u);
  EXPECT_EQ(offsetof(QXChunkHeader, groupIndex), 88u);
  EXPECT_EQ(offsetof(QXChunkHeader, gridRepetitions), 120u);
  EXPECT_EQ(offsetof(QXChunkHeader, gridColDelta), 128u);
  EXPECT_EQ(offsetof(QXChunkHeader, nenbw), 176u);
}

TEST(ValueTypeTable, StridesAgreeWithThePublicRecords) {
  EXPECT_EQ(qorvex::findValueType(QX_VALUE_TYPE_DEMOD_SAMPLE)->recordSize, sizeof(QXDemodSample));
  EXPECT_EQ(qorvex::findValueType(QX_VALUE_TYPE_AUXIN_SAMPLE)->recordSize, sizeof(QXAuxInSample));
  EXPECT_EQ(qorvex::findValueType(QX_VALUE_TYPE_DIO_SAMPLE)->recordSize, sizeof(QXDIOSample));
}

TEST(ValueTypeTable, FindsKnownCodesOnly) {
  for (const auto& entry : qorvex::valueTypeTable()) EXPECT_EQ(qorvex::findValueType(entry.code), &entry);
  EXPECT_EQ(qorvex::findValueType(9), nullptr);
  EXPECT_EQ(qorvex::findValueType(73), nullptr);
  EXPECT_EQ(qorvex::findValueType(0xFFFFFFFFu), nullptr);
}

TEST(ValueTypeTable, BoundsRecordsByTheValueArea) {
  EXPECT_EQ(qorvex::recordsThatFit(10, 64), 10u);
  EXPECT_EQ(qorvex::recordsThatFit(0xFFFFFFFFu, 64), 0x400000u / 64);
  EXPECT_EQ(qorvex::recordsThatFit(0xFFFFFFFFu, 304), 0x400000u / 304);
}

}  // namespace
