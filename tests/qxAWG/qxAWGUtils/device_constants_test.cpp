#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include "utils/exception/qx_exception.hpp"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <cstring>

namespace qorvex::awg {
namespace {

TEST(DeviceConstantsTest, RowsThatTellTheTypesApart) {
  const auto li = getDeviceConstants(deviceVarnLI);
  const auto corvan = getDeviceConstants(deviceCorvan);
  const auto qa = getDeviceConstants(deviceBriskQA);
  const auto sg = getDeviceConstants(deviceBriskSG);
  EXPECT_EQ(li.deviceType, 1u);
  EXPECT_FALSE(li.fifoPlayMode);
  EXPECT_TRUE(corvan.fifoPlayMode);
  EXPECT_EQ(li.minBitstreamRevision, 38322u);
  EXPECT_EQ(corvan.minBitstreamRevision, 68841u);
  EXPECT_EQ(qa.minBitstreamRevision, 68491u);
  EXPECT_EQ(sg.minBitstreamRevision, 69072u);
  EXPECT_EQ(li.cacheSize, 0x20000u);
  EXPECT_EQ(corvan.cacheSize, 0x100000u);
  EXPECT_EQ(sg.cacheSize, 0x60000u);
  EXPECT_EQ(sg.maxCachedPages, 104u);
  EXPECT_EQ(corvan.maxCachedPages, 4u);
  EXPECT_EQ(li.cyclePeriodPs, 4444u);
  EXPECT_EQ(corvan.cyclePeriodPs, 3333u);
  EXPECT_EQ(sg.minWaveformLength, 32u);
  EXPECT_EQ(sg.minIndexedWaveformLength, 16u);
  EXPECT_EQ(qa.minIndexedWaveformLength, 32u);
  EXPECT_EQ(li.maxInstructions, 1024u);
  EXPECT_EQ(qa.maxInstructions, 16384u);
  EXPECT_EQ(sg.maxInstructions, 32768u);
  EXPECT_DOUBLE_EQ(corvan.sampleClock, 2.4e9);
  EXPECT_DOUBLE_EQ(qa.sampleClock, 2.0e9);
  EXPECT_DOUBLE_EQ(li.sampleClock, 1.8e9);
  EXPECT_EQ(corvan.triggerBitShift, 10u);
  EXPECT_EQ(sg.triggerBitShift, 12u);
  EXPECT_EQ(corvan.oscPhaseResetWait, 5u);
  EXPECT_EQ(qa.oscPhaseResetWait, 0u);
  EXPECT_EQ(sg.oscPhaseResetWait, 3u);
  EXPECT_EQ(qa.oscillatorCount, 1u);
  EXPECT_EQ(sg.oscillatorCount, 8u);
  EXPECT_TRUE(corvan.noLoadPlays);
  EXPECT_FALSE(qa.noLoadPlays);
  EXPECT_TRUE(qa.waveformsByIndex);
  EXPECT_FALSE(li.waveformsByIndex);
  for (const auto t : {1u, 2u, 4u, 8u, 16u, 32u}) {
    const auto c = getDeviceConstants(t);
    EXPECT_EQ(c.registerCount, 16u);
    EXPECT_EQ(c.userRegLimit, 1024u);
    EXPECT_EQ(c.pageSize, 4096u);
    EXPECT_EQ(c.waveformAlignment, 64u);
    EXPECT_EQ(c.maxWaveforms, 16000u);
  }
}

bool sameExceptType(DeviceConstants a, DeviceConstants b) {
  a.deviceType = b.deviceType = 0;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(DeviceConstantsTest, TwinTypesDifferOnlyInTheirCode) {
  EXPECT_TRUE(sameExceptType(getDeviceConstants(deviceVarnLI), getDeviceConstants(deviceVarnQA)));
  EXPECT_TRUE(sameExceptType(getDeviceConstants(deviceBriskSG), getDeviceConstants(deviceBriskQC)));
  EXPECT_EQ(getDeviceConstants(deviceVarnQA).deviceType, 4u);
  EXPECT_EQ(getDeviceConstants(deviceBriskQC).deviceType, 32u);
}

TEST(DeviceConstantsTest, CodesOutsideTheTableAreRefusedExactly) {
  for (const auto t : {0u, 3u, 5u, 6u, 7u, 64u, 0xffffffffu}) {
    try {
      getDeviceConstants(t);
      FAIL() << t;
    } catch (const QXAWGCompilerException& e) {
      EXPECT_STREQ(e.what(), "Instantiated compiler for unsupported device type");
      const auto* function = boost::get_error_info<boost::throw_function>(e);
      ASSERT_NE(function, nullptr);
      EXPECT_STREQ(*function, "getDeviceConstants");
    }
  }
}

}  // namespace
}  // namespace qorvex::awg
