#include "qxInterface/qxCore/save/mat/mattree.hpp"

#include <gtest/gtest.h>

#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

std::string describe(const Branch& b) {
  std::string s;
  for (const auto& e : b) s += e.name + ":" + std::to_string(e.index) + " ";
  return s;
}

struct BranchCase {
  std::string path;
  bool numeric;
  bool dots;
  std::string expected;
};
void PrintTo(const BranchCase& c, std::ostream* os) { test::printFields(c, os); }

class PathToBranchTest : public ::testing::TestWithParam<BranchCase> {};

TEST_P(PathToBranchTest, Splits) {
  const BranchCase& c = GetParam();
  EXPECT_EQ(describe(pathToBranch(c.path, c.numeric, c.dots)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathToBranchTest,
    ::testing::Values(BranchCase{"/dev8/sigouts/0/enables/3", true, true, "dev8:0 sigouts:0 enables:0 value:3 "},
                      BranchCase{"/dev8/demods/1/sample", true, false, "dev8:0 demods:0 sample:1 "},
                      BranchCase{"/dev8/demods/1/sample", false, false, "dev8:0 demods:0 1:0 sample:0 "},
                      BranchCase{"//a//b.c/", false, true, "a:0 b_c:0 "},
                      BranchCase{"/a b/c.d", false, false, "a b:0 c.d:0 "},
                      BranchCase{"", false, false, ""},
                      BranchCase{"/", true, false, ""}), test::CaseName());

TEST(PathToBranch, IndexAbove32BitsIsOutOfRange) {
  EXPECT_THROW(pathToBranch("/a/4294967296/b", true, false), std::out_of_range);
  EXPECT_NO_THROW(pathToBranch("/a/4294967295/b", true, false));
}

TEST(Mattree, NewNode) {
  Mattree t;
  EXPECT_EQ(t.name(), "root");
  EXPECT_EQ(t.flags(), 0u);
  EXPECT_EQ(t.parent(), nullptr);
  EXPECT_TRUE(t.children().empty());
}

TEST(Mattree, AccessCreatesPlaceholdersUpToTheIndex) {
  Mattree t;
  Mattree& c = t("field", 2);
  EXPECT_TRUE(c.isPlaceholder());
  EXPECT_EQ(c.name(), "field");
  EXPECT_EQ(c.parent(), &t);
  ASSERT_EQ(t.children().size(), 1u);
  EXPECT_EQ(t.children()[0].second, 3u);
  EXPECT_THROW(c.children(), QXException);
  // An existing child comes back unchanged.
  EXPECT_EQ(&t("field", 2), &c);
  Mattree& d = t("field", 4);
  EXPECT_TRUE(d.isPlaceholder());
  EXPECT_EQ(t.children()[0].second, 5u);
}

TEST(Mattree, BranchCreatesLevelsAndClearingMarksStopsAtUnmarkedAncestor) {
  Mattree t;
  Mattree& leaf = t[pathToBranch("/a/b/c", false, false)];
  EXPECT_TRUE(leaf.isPlaceholder());
  leaf.clearPlaceholder();
  EXPECT_FALSE(leaf.isPlaceholder());
  EXPECT_FALSE(t("a", 0).isPlaceholder());
  EXPECT_EQ(&t[{}], &t);
}

TEST(Mattree, FieldsInNaturalOrderAndLeadingZerosAreOneField) {
  Mattree t;
  t("10", 0);
  t("2", 0);
  t("b", 0);
  t("01", 0);
  t("1", 0);
  std::vector<std::string> names;
  for (const auto& [name, count] : t.children()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"01", "2", "10", "b"}));
}

TEST(Mattree, CellFieldRefusesFieldAccess) {
  Mattree t;
  t.setFlags(Mattree::kCell);
  try {
    t("x", 0);
    FAIL();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Field access to a cell field. Field access is not allowed for cell fields.");
  }
}

TEST(Mattree, MakeFieldReplacesChildren) {
  Mattree t;
  t("x", 3);
  t.makeField("x", 1);
  EXPECT_EQ(t.children()[0].second, 1u);
  EXPECT_FALSE(t("x", 0).isPlaceholder());
}

TEST(Mattree, GetValueRefusesPlaceholdersAndEmptyPayloads) {
  Mattree t;
  Mattree& c = t("x", 0);
  EXPECT_THROW(c.get_value(), QXException);
  c.clearPlaceholder();
  try {
    c.get_value();
    FAIL();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Empty field. Tried to read from an empty field.");
  }
  auto node = std::make_shared<qxData<CoreDouble>>(true, CoreDouble{1, 2.0});
  c.setValue(node);
  EXPECT_EQ(c.get_value(), node);
}

}  // namespace
}  // namespace qorvex
