#include "modules/common/module_param_factory.hpp"
#include "qxInterface/qxCore/nodes/node_element_types.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

namespace qorvex {
namespace {

struct Params : ::testing::Test {
  ModuleParamMap map;
  std::mutex mutex;
  ModuleParamFactory factory{&map, &mutex};
  int calls = 0;
  ModuleParamFactory::Callback counter() {
    return [this] { ++calls; };
  }
};

TEST_F(Params, IntegerAboveUpperBoundIsClampedWithWarningAndMarked) {
  test::LogCapture log;
  auto p = factory.makeIntParam("count", makeValueRange(0, 10), 10, makeVoidInt64ValueRef(), counter(), 1);
  CoreNodeTree tree;
  p->collectUpdate(tree);  // first read takes the new parameter
  ASSERT_FALSE(p->hasUpdate());
  p->setInt(12);
  EXPECT_EQ(p->getInt(), 10);
  EXPECT_TRUE(log.contains("Module parameter /count clamped from 12 to 10"));
  EXPECT_TRUE(p->hasUpdate());
  EXPECT_EQ(calls, 1);  // a void reference always reports a change
}

TEST_F(Params, OwnClampMessageIsUsed) {
  test::LogCapture log;
  auto p = factory.makeIntParam("n", makeValueRange(1, 5, "%s too low: %s < %s", nullptr), 3,
                                makeVoidInt64ValueRef(), nullptr, 1);
  p->setInt(-4);
  EXPECT_EQ(p->getInt(), 1);
  EXPECT_TRUE(log.contains("/n too low: -4 < 1"));
}

TEST_F(Params, DoubleChangesWithinRelativeToleranceAreNotChanges) {
  auto p = factory.makeDoubleParam("x", unlimitedDoubleRange(), 1.0, newVoidDoubleRef(), counter(), 1);
  CoreNodeTree tree;
  p->collectUpdate(tree);
  p->setDouble(1.0 + 1e-14);
  EXPECT_DOUBLE_EQ(p->getDouble(), 1.0 + 1e-14);
  EXPECT_FALSE(p->hasUpdate());
  EXPECT_EQ(calls, 0);
}

TEST_F(Params, DoubleAtBoundSetBeyondItIsMarkedButStays) {
  double member = 5.0;
  auto p = factory.makeDoubleParam("x", makeDoubleRange(0, 5), 5.0, makeDoubleValueRef(&member), counter(), 1);
  CoreNodeTree tree;
  p->collectUpdate(tree);
  p->setDouble(7.0);
  EXPECT_EQ(p->getDouble(), 5.0);
  EXPECT_TRUE(p->hasUpdate());
  EXPECT_EQ(calls, 0);  // the member did not move
}

TEST_F(Params, NanIsStoredUnclamped) {
  auto p = factory.makeDoubleParam("x", makeDoubleRange(0, 5), 1.0, newVoidDoubleRef(), counter(), 1);
  p->setDouble(std::nan(""));
  EXPECT_TRUE(std::isnan(p->getDouble()));
  EXPECT_EQ(calls, 1);
  p->setDouble(std::nan(""));
  EXPECT_EQ(calls, 1);
}

TEST_F(Params, UnsignedReferencesClampSilentlyInPlace) {
  std::uint32_t u32 = 7;
  auto p32 = factory.bindUInt32("u32", makeValueRange(std::numeric_limits<std::int64_t>::min(),
                                                      std::numeric_limits<std::int64_t>::max()),
                                &u32, 1);
  EXPECT_EQ(p32->getInt(), 7);  // default from the member
  p32->setInt(-5);
  EXPECT_EQ(p32->getInt(), 0);
  EXPECT_EQ(u32, 0u);
  p32->setInt(5000000000);
  EXPECT_EQ(p32->getInt(), 4294967295);
  EXPECT_EQ(u32, 4294967295u);

  std::uint64_t u64 = 0;
  auto p64 = factory.makeIntParam("u64", makeValueRange(-10, 6000000000), 0, makeUInt64ValueRef(&u64), nullptr, 1);
  p64->setInt(5000000000);
  EXPECT_EQ(p64->getInt(), 4294967295);
  EXPECT_EQ(u64, 4294967295u);
}

TEST_F(Params, BoolReferenceKeepsTheIntegerButReportsOnlyBoolChanges) {
  bool flag = false;
  auto p = factory.bindBoolWithCallback("b", makeValueRange(0, 10), &flag, counter(), 1);
  p->setInt(5);
  EXPECT_EQ(p->getInt(), 5);
  EXPECT_TRUE(flag);
  EXPECT_EQ(calls, 1);
  CoreNodeTree tree;
  p->collectUpdate(tree);
  p->setInt(3);
  EXPECT_TRUE(p->hasUpdate());
  EXPECT_EQ(calls, 1);
}

TEST_F(Params, StringBoundKeepsMemberUntilFirstChange) {
  std::string member = "old";
  auto p = factory.bindString("s", "new", &member, 1);
  EXPECT_EQ(p->getString(), "new");
  EXPECT_EQ(member, "old");
  p->setString("newer");
  EXPECT_EQ(member, "newer");
}

TEST_F(Params, SameStringChangesNothingButDeprecationStillWarns) {
  test::LogCapture log;
  auto p = factory.makeStringParam("s", "a", makeVoidStringValueRef(), counter(), 1 | 4);
  CoreNodeTree tree;
  p->collectUpdate(tree);
  p->assign("a", true);
  EXPECT_FALSE(p->hasUpdate());
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(log.contains("Module parameter /s is deprecated. See the Tessra Programming Manual"));
}

TEST_F(Params, StringNumericSetsWriteText) {
  auto p = factory.makeUnboundStringParam("s", "", 1);
  p->set(std::int64_t{-12}, false);
  EXPECT_EQ(p->getString(), "-12");
  p->set(3.14159265, false);
  EXPECT_EQ(p->getString(), "3.14159");
}

TEST_F(Params, IntegerSetFromDoubleTruncatesAndNanGivesLowerBound) {
  auto p = factory.makeUnboundIntParam("i", makeValueRange(-100, 100), 0, 1);
  p->set(2.9, false);
  EXPECT_EQ(p->getInt(), 2);
  p->set(-2.9, false);
  EXPECT_EQ(p->getInt(), -2);
  p->set(std::nan(""), false);
  EXPECT_EQ(p->getInt(), -100);
}

TEST_F(Params, IntegerSetFromADoubleBeyondInt64TakesTheBoundOnItsSide) {
  auto p = factory.makeUnboundIntParam("i", makeValueRange(-100, 100), 0, 1);
  for (const auto& [value, expected] : std::initializer_list<std::pair<double, std::int64_t>>{
           {9223372036854775808.0, 100}, {1e19, 100}, {1e308, 100}, {HUGE_VAL, 100},
           {-9223372036854775808.0, -100}, {-1e19, -100}, {-1e308, -100}, {-HUGE_VAL, -100},
           {9223372036854774784.0, 100}, {-0.0, 0}}) {
    p->set(std::int64_t{7}, false);
    p->set(value, false);
    EXPECT_EQ(p->getInt(), expected) << value;
  }
}

TEST_F(Params, VectorNanAlwaysDiffers) {
  auto p = factory.makeDoubleVectorParam("v", {1.0, 2.0}, counter(), 1);
  p->set(std::vector<double>{1.0, 2.0});
  EXPECT_EQ(calls, 0);
  p->set(std::vector<double>{1.0, std::nan("")});
  EXPECT_EQ(calls, 1);
  p->set(std::vector<double>{1.0, std::nan("")});
  EXPECT_EQ(calls, 2);
  p->set(std::int64_t{4}, false);
  EXPECT_EQ(p->getVector(), (std::vector<double>{4.0, 4.0}));
  EXPECT_EQ(calls, 2);
}

TEST_F(Params, ReadsReturnNewParametersOnceAndOnlySubscribedOnes) {
  auto a = factory.makeUnboundIntParam("a", makeValueRange(0, 9), 1, 1);
  auto b = factory.makeUnboundIntParam("b", makeValueRange(0, 9), 1, 1);
  b->clearSubscribed();
  CoreNodeTree first;
  a->collectUpdate(first);
  b->collectUpdate(first);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first.count("/a"), 1u);
  EXPECT_EQ(first["/a"]->lastChunkTimestamp(), 1u);
  EXPECT_EQ(b->readCount(), 0u);
  CoreNodeTree second;
  a->collectUpdate(second);
  EXPECT_TRUE(second.empty());
  a->setInt(5);
  a->collectUpdate(second);
  EXPECT_EQ(second.count("/a"), 1u);
}

TEST_F(Params, DeclarationsKeepDefaultsOutsideTheRangeAndReplaceDuplicates) {
  auto first = factory.makeUnboundIntParam("d", makeValueRange(0, 5), 9, 1);
  EXPECT_EQ(first->getInt(), 9);
  auto second = factory.makeUnboundIntParam("d", makeValueRange(0, 5), 1, 1);
  EXPECT_EQ(map.at("/d"), second);
  EXPECT_TRUE(second->isSubscribed());
}

TEST_F(Params, ValueNodesCarryTheirKinds) {
  auto i = factory.makeUnboundIntParam("i", makeValueRange(0, 9), 3, 1);
  auto v = factory.makeDoubleVectorParam("v", {1.5}, nullptr, 1);
  auto w = factory.makeAdvisorWaveParam("w", 1);
  auto ni = std::dynamic_pointer_cast<qxData<CoreInteger>>(i->valueAsNode());
  ASSERT_TRUE(ni);
  EXPECT_EQ(ni->lastDataChunk().data.back().value, 3);
  auto nv = std::dynamic_pointer_cast<qxData<CoreVectorData>>(v->valueAsNode());
  ASSERT_TRUE(nv);
  EXPECT_EQ(nv->lastDataChunk().data.back().elementType, 5u);
  auto nw = w->valueAsNode();
  EXPECT_TRUE(w->isReadOnly());
  EXPECT_TRUE((nw->lastChunkHeader()->flags & 0x10) != 0);
}

struct PathCase {
  const char* module;
  const char* user;
  const char* expected;
};
void PrintTo(const PathCase& c, std::ostream* os) { test::printFields(c, os); }
class ModuleParamPathTest : public ::testing::TestWithParam<PathCase> {};
TEST_P(ModuleParamPathTest, Maps) {
  EXPECT_EQ(moduleParamPath(GetParam().module, GetParam().user), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, ModuleParamPathTest,
                         ::testing::Values(PathCase{"sweep", "sweep/start", "/start"},
                                           PathCase{"sweep", "/sweep/Start", "/start"},
                                           PathCase{"sweep", "START", "/start"}, PathCase{"sweep", "sweep", "/sweep"},
                                           PathCase{"sweep", "", "/"},
                                           PathCase{"zoomFFT", "zoomFFT/Mode", "/mode"},
                                           PathCase{"zoomFFT", "zoomfft/mode", "/zoomfft/mode"}), test::CaseName());

}  // namespace
}  // namespace qorvex
