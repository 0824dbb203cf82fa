#include "qxInterface/qxCore/waves/qx_trigger.hpp"

#include <gtest/gtest.h>

#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

constexpr double kTimebase = 1 / 210e6;

TEST(TriggerSettings, Defaults) {
  TriggerSettings s(0);
  EXPECT_EQ(s.type, 1u);
  EXPECT_EQ(s.source, 2u);
  EXPECT_EQ(s.holdoffTime, 0.2);
  EXPECT_EQ(s.delay, -0.001);
  EXPECT_EQ(s.gridCols, 512u);
  EXPECT_EQ(s.hwTriggerBits, 4u);
}

struct HysteresisCase {
  std::uint64_t edge;
  double lower;
  double upper;
};
void PrintTo(const HysteresisCase& c, std::ostream* os) { test::printFields(c, os); }

class Hysteresis : public ::testing::TestWithParam<HysteresisCase> {};

TEST_P(Hysteresis, ArmOffsetsFollowTheEdge) {
  TriggerSettings s(0);
  s.edge = GetParam().edge;
  s.setHysteresis(0.5);
  EXPECT_EQ(s.lowerArmOffset, GetParam().lower);
  EXPECT_EQ(s.upperArmOffset, GetParam().upper);
}

INSTANTIATE_TEST_SUITE_P(Edges, Hysteresis,
                         ::testing::Values(HysteresisCase{1, -0.5, 0}, HysteresisCase{3, -0.5, 0.5},
                                           HysteresisCase{2, 0, 0.5}), test::CaseName());

TEST(QxTrigger, HoldoffTimeTestIsStrict) {
  TriggerSettings s(0);
  s.holdoffTime = 0;
  qxTrigger t(kTimebase, &s);
  EXPECT_TRUE(t.holdoffExpired(100));
  t.hasTriggered = true;
  t.lastTriggerTimestamp = 100;
  EXPECT_FALSE(t.holdoffExpired(100));
  EXPECT_TRUE(t.holdoffExpired(101));
  s.holdoffCount = 2;
  EXPECT_FALSE(t.holdoffExpired(1000));
}

TEST(QxTrigger, PretriggerWait) {
  TriggerSettings s(0);
  qxTrigger t(kTimebase, &s);
  EXPECT_TRUE(t.pendingPretrigger(0));
  EXPECT_TRUE(t.pendingPretrigger(210000));
  EXPECT_FALSE(t.pendingPretrigger(210001));
  EXPECT_FALSE(t.pendingPretrigger(5));

  s.delay = 0;
  qxTrigger u(kTimebase, &s);
  EXPECT_FALSE(u.pendingPretrigger(0));
}

TEST(QxTrigger, LevelSearch) {
  TriggerSettings s(0);
  s.edge = 3;
  s.findLevel = true;
  qxTrigger t(kTimebase, &s);
  t.updateAutoLevel(0, -1);
  EXPECT_EQ(t.searchWindow, 21000000u);
  t.updateAutoLevel(100, 3);
  EXPECT_FALSE(t.takeFoundLevel());
  t.updateAutoLevel(21000001, 0);
  ASSERT_TRUE(t.takeFoundLevel());
  EXPECT_EQ(t.level(), 1.0);
  EXPECT_DOUBLE_EQ(t.hysteresis(), 0.8);
  EXPECT_EQ(t.searchCount, 0u);

  s.type = 4;
  qxTrigger tracking(kTimebase, &s);
  tracking.updateAutoLevel(0, -1);
  tracking.updateAutoLevel(21000001, 3);
  ASSERT_TRUE(tracking.takeFoundLevel());
  EXPECT_EQ(tracking.level(), 0.0);
}

TEST(QxTrigger, SampleValuesBySource) {
  TriggerSettings s(0);
  qxTrigger t(kTimebase, &s);
  auto d = CoreDemodSample::makeDefault();
  d.x = 3;
  d.y = 4;
  d.dio = 0xFFFFFFFF;
  EXPECT_EQ(t.getDemodSampleValue(d), 5.0);
  s.source = 8;
  EXPECT_EQ(t.getDemodSampleValue(d), 4294967295.0);
  try {
    t.getImpedanceSampleValue(CoreImpedanceSample::makeDefault());
    FAIL();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Illegal source for impedance trigger.");
  }
  EXPECT_THROW(t.getAuxInSampleValue(CoreAuxInSample::makeDefault()), QXAPIException);
  s.source = 7;
  auto a = CoreAuxInSample::makeDefault();
  a.ch1 = 2.5;
  EXPECT_EQ(t.getAuxInSampleValue(a), 2.5);
}

TEST(QxTrigger, MovesBufferedValues) {
  TriggerSettings s(0);
  qxTrigger t(kTimebase, &s);
  qxDataChunk<CoreDouble> chunk;
  t.moveBufferedValuesToChunk(chunk);
  EXPECT_TRUE(chunk.data.empty());
  t.bufferedValues.push_back(CoreDouble{5, 1.5});
  t.moveBufferedValuesToChunk(chunk);
  ASSERT_EQ(chunk.data.size(), 1u);
  EXPECT_EQ(chunk.data[0].timestamp, 5u);
  EXPECT_TRUE(t.bufferedValues.empty());
}

struct NodeCase {
  const char* spec;
  std::uint64_t source;
  std::uint64_t hwBit;  // 0: none
};
void PrintTo(const NodeCase& c, std::ostream* os) { test::printFields(c, os); }

class TriggerNodes : public ::testing::TestWithParam<NodeCase> {};

TEST_P(TriggerNodes, SourceAndHardwareBit) {
  const PathSignalPair node(GetParam().spec);
  EXPECT_EQ(signalIndexFromNode(node), GetParam().source);
  if (GetParam().hwBit != 0) {
    EXPECT_EQ(hwTriggerIndexFromNode(node), GetParam().hwBit);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerNodes,
    ::testing::Values(NodeCase{"/dev8/demods/0/sample.R", 2, 0}, NodeCase{"/dev8/demods/0/sample.Frequency", 4, 0},
                      NodeCase{"/dev8/demods/0/sample.trigin3", 254, 1}, NodeCase{"/dev8/cnts/0/sample.trigin1", 254, 4},
                      NodeCase{"/dev8/triggers/streams/0/sample.trigin1", 254, 1},
                      NodeCase{"/dev8/triggers/streams/0/sample.trigmiss8", 254, 128},
                      NodeCase{"/dev8/imps/0/sample.trigawgmarker4", 254, 131072},
                      NodeCase{"/dev8/cnts/0/sample.value", 9, 0}, NodeCase{"/dev8/auxins/0/sample.auxin1", 7, 0}),
    test::CaseName());

TEST(TriggerNodes, IllegalSources) {
  try {
    signalIndexFromNode(PathSignalPair("/dev8/auxins/0/sample.x"));
    FAIL();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Illegal source path/signal for trigger: /dev8/auxins/0/sample.x.");
  }
  EXPECT_THROW(signalIndexFromNode(PathSignalPair("/dev8/foo/0/sample.x")), QXAPIException);
  try {
    hwTriggerIndexFromNode(PathSignalPair("/dev8/cnts/0/sample.trigout1"));
    FAIL();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Illegal source path/signal for HW trigger: /dev8/cnts/0/sample.trigout1.");
  }
}

}  // namespace
}  // namespace qorvex
