// Evaluation results and the memory size of waveforms.
#include "qxAWG/qxAWGCompilerLib/core/eval_results.hpp"
#include "qxAWG/qxAWGCompilerLib/core/waveform_size.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace qorvex::awg {
namespace {

struct SetterCase {
  const char* name;
  std::function<void(EvalResults&)> set;
  EvalResultValue expected;
};
void PrintTo(const SetterCase& c, std::ostream* os) { *os << c.name; }

std::vector<SetterCase> setterCases() {
  return {
      {"Const", [](EvalResults& r) { r.setConstValue(Value(std::int32_t{3})); }, {vtCONST, akNONE, Value(std::int32_t{3}), -1}},
      {"ConstDouble", [](EvalResults& r) { r.setConstDouble(2.5); }, {vtCONST, akNONE, Value(2.5), -1}},
      {"VarType", [](EvalResults& r) { r.setVarType(vtCVAR); }, {vtCVAR, akNONE, Value(), -1}},
      {"String", [](EvalResults& r) { r.setStringValue(vtWAVE, "w"); }, {vtWAVE, akNONE, Value("w"), -1}},
      {"Typed", [](EvalResults& r) { r.setTypedValue(vtCVAR, Value(1.0)); }, {vtCVAR, akNONE, Value(1.0), -1}},
      {"Register", [](EvalResults& r) { r.setRegisterValue(vtVAR, 4); }, {vtVAR, akNONE, Value(), 4}},
      {"Kind", [](EvalResults& r) { r.setKindValue(vtWAVE, akARG, Value("")); }, {vtWAVE, akARG, Value(""), -1}},
      {"Full", [](EvalResults& r) { r.setFullValue(vtVAR, akBOOL, Value(), 9); }, {vtVAR, akBOOL, Value(), 9}},
  };
}

class EvalResultsSetterTest : public ::testing::TestWithParam<SetterCase> {};

TEST_P(EvalResultsSetterTest, ReplacesTheValuesByOne) {
  auto result = makeEvalResults();
  result->setConstDouble(1.0);
  result->values.push_back(result->values.front());
  GetParam().set(*result);
  ASSERT_EQ(result->values.size(), 1u);
  const auto& v = result->values.front();
  const auto& e = GetParam().expected;
  EXPECT_EQ(v.varType, e.varType);
  EXPECT_EQ(v.argKind, e.argKind);
  EXPECT_EQ(v.reg, e.reg);
  EXPECT_EQ(v.value.tag(), e.value.tag());
  if (e.value.tag() != tagNONE) {
    EXPECT_TRUE(v.value == e.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Core, EvalResultsSetterTest, ::testing::ValuesIn(setterCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EvalResults, SingleValueQueriesAndTheLastValue) {
  auto result = makeEvalResults();
  EXPECT_EQ(result->timingElementId, -1);
  EXPECT_TRUE(result->singleVarTypeIs(vtNONE));
  EXPECT_EQ(result->lastValue().tag(), tagNONE);
  result->values.push_back({vtCONST, akNONE, Value(1.0), -1});
  EXPECT_TRUE(result->singleVarTypeIsEither(vtCVAR, vtCONST));
  result->values.push_back({vtCVAR, akARG, Value(2.0), -1});
  EXPECT_EQ(result->singleVarType(), vtNONE);
  EXPECT_EQ(result->singleArgKind(), akNONE);
  EXPECT_FALSE(result->singleVarTypeIs(vtCONST));
  EXPECT_TRUE(result->singleVarTypeIs(vtNONE));
  EXPECT_EQ(result->lastValue().toDouble(), 2.0);
  const EvalResults voidResult(vtVOID);
  EXPECT_EQ(voidResult.singleVarType(), vtVOID);
}

TEST(EvalResults, TimingIdStampsEveryEntry) {
  auto result = makeEvalResults();
  result->appendAsmList(AsmList(3));
  result->appendAsm(AsmEntry{});
  result->setTimingId(12);
  EXPECT_EQ(result->timingElementId, 12);
  for (const auto& entry : result->asmList) EXPECT_EQ(entry.timingElement, 12);
}

// Moving a list in keeps the order whichever side is longer, and leaves the
// source empty so a second read of it cannot see moved-from entries.
struct MoveAppendCase {
  const char* name;
  int before;
  int appended;
};
void PrintTo(const MoveAppendCase& c, std::ostream* os) { *os << c.name; }

const MoveAppendCase moveAppendCases[] = {
    {"IntoEmpty", 0, 4}, {"EmptyList", 3, 0}, {"ShorterList", 5, 2},
    {"EqualLengths", 3, 3}, {"LongerList", 2, 7}, {"MuchLongerList", 1, 300},
};

AsmList numberedEntries(int from, int count) {
  AsmList list;
  for (int i = 0; i < count; ++i) {
    AsmEntry entry;
    entry.asmId = from + i;
    entry.instruction.label = "L" + std::to_string(from + i);
    entry.timingElement = from + i;
    list.push_back(entry);
  }
  return list;
}

class EvalResultsMoveAppendTest : public ::testing::TestWithParam<MoveAppendCase> {};

TEST_P(EvalResultsMoveAppendTest, KeepsTheOrderAndEmptiesTheSource) {
  const auto& c = GetParam();
  auto result = makeEvalResults();
  result->appendAsmList(numberedEntries(0, c.before));
  auto list = numberedEntries(c.before, c.appended);
  result->appendAsmList(std::move(list));
  EXPECT_TRUE(list.empty());
  result->appendAsm(numberedEntries(c.before + c.appended, 1).front());
  ASSERT_EQ(result->asmList.size(), static_cast<std::size_t>(c.before + c.appended + 1));
  for (std::size_t i = 0; i < result->asmList.size(); ++i) {
    const auto& entry = result->asmList[i];
    EXPECT_EQ(entry.asmId, static_cast<std::int32_t>(i));
    EXPECT_EQ(entry.instruction.label, "L" + std::to_string(i));
    EXPECT_EQ(entry.timingElement, static_cast<std::int32_t>(i));
  }
}

INSTANTIATE_TEST_SUITE_P(Core, EvalResultsMoveAppendTest, ::testing::ValuesIn(moveAppendCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EvalResults, LastNodeFollowsTheSuccessors) {
  const auto head = makeNode(Node::typePlay, 1);
  head->next = makeNode(Node::typeLoad, 2);
  head->next->next = makeNode(Node::typePlay, 3);
  EXPECT_EQ(lastNode(head)->asmID, 3);
  EXPECT_EQ(lastNode(head->next->next)->asmID, 3);
}

// NaN has no integer; it converts to the lowest int and to unsigned 0.
TEST(ValueConversions, NaNToIntegers) {
  const Value nan(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(nan.toInt(), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(nan.toUint(), 0u);
}

struct SizeCase {
  const char* name;
  std::uint16_t channels;
  std::uint64_t length;
  std::uint32_t bytes;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

const SizeCase sizeCases[] = {
    {"RoundedUpToTheGranularity", 2, 100, 448},
    {"RaisedToTheMinimum", 2, 10, 128},
    {"EmptyIsZero", 2, 0, 0},
    {"OneChannelExact", 1, 64, 128},
};

class WaveformBytesTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(WaveformBytesTest, OnBriskSG) {
  const auto constants = getDeviceConstants(deviceBriskSG);  // granularity 16, minimum 32, 16 bits
  ASSERT_EQ(constants.granularity, 16u);
  ASSERT_EQ(constants.bitsPerSample, 16u);
  EXPECT_EQ(waveformBytes(GetParam().channels, GetParam().length, 32, constants), GetParam().bytes);
  Waveform waveform(constants, "w", Waveform::kindComputed);
  waveform.signal = Signal(std::vector<double>(GetParam().channels * GetParam().length, 0.0), GetParam().channels);
  waveform.minLength = 32;
  EXPECT_EQ(waveformSizeInBytes(waveform), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Core, WaveformBytesTest, ::testing::ValuesIn(sizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex::awg
