#include "io/protocol/session/binmsg/client/stream_value_types.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "io/protocol/device/qxcom/value_types.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

constexpr std::uint16_t kDemod = QX_VALUE_TYPE_DEMOD_SAMPLE;

// Paths are numbered in the order they first arrive, one number per path
// whatever case it arrives in; acknowledgements get none.
TEST(StreamValueTypes, NumbersEachPathOnceInArrivalOrder) {
  StreamValueTypes types;
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/0/sample"), 0u);
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/1/sample"), 1u);
  EXPECT_EQ(types.check(kDemod, "/DEV1/DEMODS/0/SAMPLE"), 0u);
  EXPECT_EQ(types.check(QX_VALUE_TYPE_ASYNC_REPLY, "/dev1/demods/0/sample"), StreamValueTypes::kNoNumber);
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/1/sample"), 1u);
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/2/sample"), 2u);
}

// After clear() the numbers start again at 0 and may go to other paths: the
// generation tells the numberings apart, also those of other connections.
TEST(StreamValueTypes, ClearStartsANumberingOfAnotherGeneration) {
  StreamValueTypes types;
  StreamValueTypes other;
  EXPECT_NE(types.generation(), other.generation());
  const std::uint64_t first = types.generation();
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/0/sample"), 0u);
  types.clear();
  EXPECT_NE(types.generation(), first);
  EXPECT_NE(types.generation(), other.generation());
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/1/sample"), 0u);
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/0/sample"), 1u);
}

// A message of another type than its path's is refused and numbers nothing.
TEST(StreamValueTypes, AnotherTypeForANumberedPathIsRefused) {
  StreamValueTypes types;
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/0/sample"), 0u);
  EXPECT_THROW(types.check(QX_VALUE_TYPE_DOUBLE_TS, "/dev1/demods/0/sample"), QXException);
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/3/sample"), 1u);
}

// The refusal is raised once per path, naming it and both types; the path's
// later refused messages are only dropped, and the other paths go on.
struct RefusalCase {
  const char* name;
  std::vector<std::pair<std::uint16_t, const char*>> before;  // accepted first
  std::uint16_t refused;
  const char* path;
  std::vector<const char*> named;  // in the raised text
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class StreamValueTypeRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(StreamValueTypeRefusal, IsRaisedOnceNamingThePathAndBothTypes) {
  const RefusalCase& c = GetParam();
  StreamValueTypes types;
  for (const auto& [type, path] : c.before) ASSERT_NE(types.check(type, path), StreamValueTypes::kRefused);
  std::string text;
  try {
    types.check(c.refused, c.path);
    ADD_FAILURE() << "not refused";
  } catch (const QXException& e) {
    text = e.message();
  }
  for (const char* part : c.named) EXPECT_NE(text.find(part), std::string::npos) << part << " not in: " << text;
  EXPECT_EQ(types.check(c.refused, c.path), StreamValueTypes::kRefused);
  EXPECT_EQ(types.check(c.refused, c.path), StreamValueTypes::kRefused);
  EXPECT_EQ(types.check(kDemod, "/dev9/demods/7/sample"), c.before.size());
  // A new connection raises again.
  types.clear();
  EXPECT_NE(types.check(kDemod, "/dev9/demods/7/sample"), StreamValueTypes::kRefused);
  if (c.before.empty()) {
    EXPECT_THROW(types.check(c.refused, c.path), QXException);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamValueTypeRefusal,
    ::testing::Values(
        RefusalCase{"TypeChangesMidStream",
                    {{kDemod, "/dev1/demods/0/sample"}},
                    QX_VALUE_TYPE_DOUBLE_TS,
                    "/dev1/demods/0/sample",
                    {"/dev1/demods/0/sample", "32 (double with timestamp)", "3 (demodulator sample)"}},
        RefusalCase{"UpperCasePathNamedLowerCase",
                    {{QX_VALUE_TYPE_DOUBLE_TS, "/dev1/pids/0/stream/value"}},
                    QX_VALUE_TYPE_INTEGER_TS,
                    "/DEV1/PIDS/0/STREAM/VALUE",
                    {"/dev1/pids/0/stream/value", "33 (integer with timestamp)", "32 (double with timestamp)"}},
        RefusalCase{"FirstMessageOfATypeTheNodeNeverDelivers",
                    {},
                    QX_VALUE_TYPE_DOUBLE_TS,
                    "/dev1/demods/2/sample",
                    {"/dev1/demods/2/sample", "32 (double with timestamp)", "3 (demodulator sample) or 72"}},
        RefusalCase{"FirstAuxInMessageAsDemodulatorSamples",
                    {},
                    kDemod,
                    "/dev4/auxins/1/sample",
                    {"/dev4/auxins/1/sample", "3 (demodulator sample)", "5 (auxiliary-input sample)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A path refused from its first message keeps its verdict: its later
// messages, in the same or another case, are not matched by name again,
// and a message of a type the name allows is still adopted.
TEST(StreamValueTypes, ARefusedPathIsMatchedByNameOnce) {
  StreamValueTypes types;
  EXPECT_THROW(types.check(QX_VALUE_TYPE_DOUBLE_TS, "/dev1/demods/2/sample"), QXException);
  const std::uint64_t matched = types.nameMatches();
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(types.check(QX_VALUE_TYPE_DOUBLE_TS, "/dev1/demods/2/sample"), StreamValueTypes::kRefused);
    ASSERT_EQ(types.check(QX_VALUE_TYPE_INTEGER_TS, "/dev1/demods/2/sample"), StreamValueTypes::kRefused);
    ASSERT_EQ(types.check(kDemod, "/dev1/demods/0/sample"), 0u);
  }
  EXPECT_EQ(types.nameMatches(), matched + 1);
  EXPECT_EQ(types.check(kDemod, "/dev1/demods/2/sample"), 1u);
  EXPECT_EQ(types.check(QX_VALUE_TYPE_DOUBLE_TS, "/dev1/demods/2/sample"), StreamValueTypes::kRefused);
  types.clear();
  EXPECT_THROW(types.check(QX_VALUE_TYPE_DOUBLE_TS, "/dev1/demods/2/sample"), QXException);
}

// A first message of a type its node delivers is adopted, whatever the
// node; only sample nodes known by name refuse a first message.
// Every kind of sample node of the instruments' table, and names it must
// not take for one.
TEST(StreamValueTypes, SampleNodesDeliverTheirOwnTypes) {
  const std::vector<std::pair<std::string, std::vector<std::uint16_t>>> cases{
      {"/dev2345/demods/0/sample", {QX_VALUE_TYPE_DEMOD_SAMPLE, QX_VALUE_TYPE_BRISK_DEMODULATOR_VECTOR}},
      {"/dev12/auxins/1/sample", {QX_VALUE_TYPE_AUXIN_SAMPLE}},
      {"/dev3/cnts/3/sample", {QX_VALUE_TYPE_COUNTER_SAMPLE}},
      {"/dev4/imps/0/sample", {QX_VALUE_TYPE_IMPEDANCE_SAMPLE}},
      {"/dev5/triggers/streams/2/sample", {QX_VALUE_TYPE_TRIGGER_SAMPLE}},
      {"/dev2345/demods/0/samplex", {}},
      {"/dev2345/demods/0/rate", {}},
      {"/devx/demods/0/sample", {}},
      {"/dev2345/scopes/0/wave", {}},
  };
  for (const auto& [path, types] : cases) {
    const auto delivered = StreamValueTypes::typesDeliveredBy(path);
    EXPECT_EQ(std::vector<std::uint16_t>(delivered.begin(), delivered.end()), types) << path;
  }
}

TEST(StreamValueTypes, FirstMessageAdoptedWhereTheNameAllowsIt) {
  StreamValueTypes types;
  EXPECT_EQ(types.check(QX_VALUE_TYPE_BRISK_DEMODULATOR_VECTOR, "/dev1/demods/0/sample"), 0u);
  EXPECT_EQ(types.check(QX_VALUE_TYPE_DOUBLE_TS, "/dev1/demods/0/sample/extra"), 1u);
  EXPECT_EQ(types.check(QX_VALUE_TYPE_DOUBLE_TS, "/dev1/boxcars/0/sample"), 2u);
  EXPECT_EQ(types.check(QX_VALUE_TYPE_AUXIN_SAMPLE, "/DEV1/AUXINS/0/SAMPLE"), 3u);
}

// Paths arrive in a repeating order (which the numbering predicts), now and
// then out of it, in either case, with another type, mixed with
// acknowledgements and numberings cleared: every number and every refusal
// (raised the first time per path, quiet after) is the one a plain map of
// the lower-cased paths gives.
TEST(StreamValueTypes, PredictedOrderGivesTheNumbersAndRefusalsOfAPlainMap) {
  const std::vector<std::string> pool = {"/dev1/demods/0/sample", "/dev1/demods/1/sample", "/dev1/demods/10/sample",
                                         "/dev2/demods/0/sample", "/dev2/pids/0/stream/value", "/dev1/demods/0/sampl",
                                         "/dev1/demods/0/sample/x", "/dev3/boxcars/0/sample",
                                         // longer than a numbered path keeps beside its number
                                         "/dev2/pids/0/stream/value/of/a/rather/long/name",
                                         "/dev2/pids/0/stream/value/of/a/rather/long/namf"};
  constexpr std::uint16_t kDoubles = QX_VALUE_TYPE_DOUBLE_TS;
  const std::vector<std::uint16_t> typesOf = {kDemod, kDemod, kDemod, kDemod, kDoubles, kDemod, kDemod,
                                              kDoubles, kDoubles, kDoubles};
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    StreamValueTypes types;
    std::map<std::string, std::pair<std::uint32_t, std::uint16_t>> model;
    std::set<std::string> raised;  // paths whose refusal was raised
    std::vector<std::size_t> order(pool.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::size_t at = 0;
    for (int step = 0; step < 400; ++step) {
      const unsigned pick = random() % 100;
      if (pick < 2) {
        types.clear();
        model.clear();
        raised.clear();
        continue;
      }
      if (pick < 5) std::shuffle(order.begin(), order.end(), random);
      if (pick < 8) order.resize(1 + random() % pool.size());
      if (pick < 8 && order.size() < pool.size()) order.push_back(random() % pool.size());
      std::size_t index = order[at++ % order.size()];
      if (pick >= 8 && pick < 14) index = random() % pool.size();
      std::string path = pool[index];
      if (pick >= 14 && pick < 20)
        for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      std::uint16_t type = typesOf[index];
      if (pick >= 20 && pick < 23) type = type == kDemod ? kDoubles : kDemod;
      if (pick >= 23 && pick < 26) type = QX_VALUE_TYPE_ASYNC_REPLY;
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + path);
      if (type == QX_VALUE_TYPE_ASYNC_REPLY) {
        EXPECT_EQ(types.check(type, path), StreamValueTypes::kNoNumber);
        continue;
      }
      std::string key = pool[index];
      const auto known = model.find(key);
      // The first four are demodulator sample nodes by name: they never adopt another type.
      const bool refused = known != model.end() ? known->second.second != type : index < 4 && type != kDemod;
      if (refused) {
        if (raised.insert(key).second) {
          EXPECT_THROW(types.check(type, path), QXException);
        } else {
          EXPECT_EQ(types.check(type, path), StreamValueTypes::kRefused);
        }
        continue;
      }
      const std::uint32_t expected = known != model.end() ? known->second.first : static_cast<std::uint32_t>(model.size());
      if (known == model.end()) model.emplace(key, std::make_pair(expected, type));
      ASSERT_EQ(types.check(type, path), expected);
    }
  }
}

}  // namespace
}  // namespace qorvex
