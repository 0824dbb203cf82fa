#include "nodes/common/node_props.hpp"
#include "nodes/common/node_props_texts.hpp"
#include "node_props_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qorvex {
namespace {

using ::testing::HasSubstr;
using test::countIn;
using test::LogCapture;
using test::makeTextContext;
using test::rulesDocument;

class EmbeddedRulesMatchingTest : public ::testing::Test {
protected:
  NodeProps props{makeNodeRulesContext()};
};

TEST_F(EmbeddedRulesMatchingTest, LeafRuleWithIndexGroup) {
  const auto& item = props.getItem("/dev123/aucarts/0/sample");
  EXPECT_EQ(item.path, "/dev123/aucarts/0/sample");
  ASSERT_EQ(item.match.size(), 2u);
  EXPECT_EQ(item.match[1].str(), "0");
  EXPECT_EQ(item.values.at("unitattr"), "input");
}

TEST_F(EmbeddedRulesMatchingTest, PathWithoutLeadingSlashSelectsTheSameRuleWithoutMatch) {
  const auto& with = props.getItem("/dev123/aucarts/0/sample");
  const auto& without = props.getItem("dev123/aucarts/0/sample");
  EXPECT_NE(&with, &without);
  EXPECT_EQ(without.values, with.values);
  EXPECT_TRUE(without.match.empty());
}

TEST_F(EmbeddedRulesMatchingTest, BranchPathSelectsTheBranchRule) {
  EXPECT_EQ(props.getItemValue("dev123/demods", "desc"), "Demodulators.");
}

TEST_F(EmbeddedRulesMatchingTest, TrailingSlashFallsBackToTheDefaultRule) {
  EXPECT_EQ(props.getItemValue("/dev123/aucarts/", "desc"), "[empty]");
}

TEST_F(EmbeddedRulesMatchingTest, UnknownPathsWarnOnceAndAreCached) {
  LogCapture log;
  const auto& first = props.getItem("/foo/bar");
  const auto& deeper = props.getItem("/dev1/demods/0/rate/extra");
  const auto& again = props.getItem("/foo/bar");
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(first.values.at("desc"), "[empty]");
  ASSERT_EQ(first.match.size(), 1u);  // the default rule's ".*"
  EXPECT_EQ(deeper.values.at("desc"), "[empty]");
  EXPECT_EQ(countIn(log, "No entry for /foo/bar in \"node_props.xml\""), 1u);
  EXPECT_EQ(countIn(log, "No entry for /dev1/demods/0/rate/extra"), 1u);
}

TEST_F(EmbeddedRulesMatchingTest, RepeatedLookupReturnsTheCachedItemSilently) {
  const auto& first = props.getItem("/dev1/oscs/0/freq");
  LogCapture log;
  EXPECT_EQ(&props.getItem("/dev1/oscs/0/freq"), &first);
  EXPECT_EQ(log.text(), "");
}

TEST_F(EmbeddedRulesMatchingTest, CopiesShareCachedItems) {
  const auto& item = props.getItem("/dev1/oscs/0/freq");
  NodeProps copy(props);
  EXPECT_EQ(&copy.getItem("/dev1/oscs/0/freq"), &item);
  NodeProps assigned(makeTextContext(rulesDocument("")));
  assigned = props;
  EXPECT_EQ(&assigned.getItem("/dev1/oscs/0/freq"), &item);
  EXPECT_EQ(assigned.getItemValue("/dev1/oscs/0/freq", "unit"), "Hz");
}

// A rule set whose custom element "x" holds expressions over the path groups.
class CustomValuesTest : public ::testing::Test {
protected:
  NodeProps props{makeTextContext(rulesDocument(R"xml(
    <branchRule match="abc">
      <leafRule match="abc/([0-9]+)"><x>${p1 * 2}</x><desc>Indexed</desc></leafRule>
      <leafRule match="abc/bad"><x>${1 +}</x></leafRule>
      <leafRule match="abc/(t.*)"><x>${p1}</x><y>${"a" // "b"} and ${2+3}</y><desc>Text</desc></leafRule>
      <leafRule match="abc/(0x.*)"><x>${p1 + 1}</x><desc>Override</desc></leafRule>
      <leafRule match="abc/(s.*)"><x>${p1}</x></leafRule>
    </branchRule>)xml"),
                                  [](const std::string& name) { return name == "x" || name == "y" || name == "desc"; })};
};

TEST_F(CustomValuesTest, ExpressionsSeeThePathGroups) {
  EXPECT_EQ(props.getItemValue("abc/21", "x"), "42");
  EXPECT_EQ(props.getItemValue("abc/5", "x"), "10");
  EXPECT_EQ(props.getItemValue("abc/21", "desc"), "Indexed");
}

TEST_F(CustomValuesTest, RejectedExpressionGivesErrorText) {
  LogCapture log;
  EXPECT_EQ(props.getItemValue("abc/bad", "x"), "[ERROR]");
  EXPECT_THAT(log.text(), HasSubstr("Error evaluating '1 +': "));
}

TEST_F(CustomValuesTest, GroupsReadAsIntegersOnlyWhenWhollyNumeric) {
  EXPECT_EQ(props.getItemValue("abc/0x1A", "x"), "27");
  EXPECT_EQ(props.getItemValue("abc/t12ab", "x"), "t12ab");
  EXPECT_EQ(props.getItemValue("abc/t12ab", "y"), "ab and 5");
  // A text variable that held a string is replaced by a number and back.
  EXPECT_EQ(props.getItemValue("abc/7", "x"), "14");
  EXPECT_EQ(props.getItemValue("abc/tx", "x"), "tx");
}

TEST_F(CustomValuesTest, CustomValuesTakePrecedence) {
  EXPECT_EQ(props.getItemValue("abc/0x10", "desc"), "Override");
}

TEST_F(CustomValuesTest, SelfReproducingResultDoesNotLoop) {
  // Group 1 is the text "s${p1}", so every evaluation yields the expression again.
  LogCapture log;
  const auto value = props.getItemValue("abc/s${p1}", "x");
  EXPECT_THAT(value, HasSubstr("${p1}"));
  EXPECT_THAT(log.text(), HasSubstr("nested too deeply"));
}

TEST_F(CustomValuesTest, ConcurrentLookupsEachSeeTheirOwnGroups) {
  // The parser's variables are process-wide: without a guard, one thread's
  // groups leak into another thread's evaluation.
  constexpr int threads = 4;
  constexpr int perThread = 300;
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) {
        const int n = t * perThread + i;
        NodeProps own(props);  // a session's copy: shared context, own cache
        if (own.getItemValue("abc/" + std::to_string(n), "x") != std::to_string(2 * n)) ++wrong;
        if (props.getItemValue("abc/" + std::to_string(n), "x") != std::to_string(2 * n)) ++wrong;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(NodePropsConcurrencyTest, SharedObjectServesSeveralThreads) {
  // All threads walk the same new paths at once, so they insert into the
  // shared item cache concurrently.
  NodeProps props(makeNodeRulesContext());
  constexpr int threads = 4;
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 1500; ++i) {
        const auto dev = "/dev" + std::to_string(i);
        if (!props.existingNode(dev + "/demods/" + std::to_string(i % 8) + "/rate")) ++wrong;
        if (props.getProperty(dev + "/oscs/0/freq", "unit", "VarnLI") != "Hz") ++wrong;
        if (props.resolveKeywordValue(dev + "/aucarts/1/enable", "", "on", "") != 1) ++wrong;
        const auto& item = props.getItem(dev + "/sigins/" + std::to_string(i % 3) + "/range");
        if (item.values.at("unit") != "V") ++wrong;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace qorvex
