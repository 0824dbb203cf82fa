#include <gtest/gtest.h>

#include "simserver/device_catalog.hpp"
#include "simserver/node_tree.hpp"
#include "support/param_names.hpp"

namespace qorvex::simserver {
namespace {

class NodeTreeTest : public ::testing::Test {
protected:
  NodeTreeTest() {
    auto add = [&](const char* p, NodeKind k, unsigned access) {
      NodeSpec s;
      s.path = p;
      s.kind = k;
      s.access = access;
      tree.add(s);
    };
    add("/dev1/demods/0/rate", NodeKind::doubleValue, readable | writable | setting);
    add("/dev1/demods/0/sample", NodeKind::demodSample, readable);
    add("/dev1/demods/1/rate", NodeKind::doubleValue, readable | writable | setting);
    add("/dev1/demods/1/sample", NodeKind::demodSample, readable);
    add("/dev1/awgs/0/wave", NodeKind::vector, readable | writable | setting);
    add("/dev1/status/time", NodeKind::integerValue, readable);
  }
  std::vector<std::string> list(const char* expr, std::uint32_t flags, std::function<bool(const std::string&)> sub = {}) {
    return tree.list(expr, flags, sub);
  }
  NodeTree tree;
};

TEST_F(NodeTreeTest, ListsChildrenRelativeOrAbsolute) {
  EXPECT_EQ(list("/dev1/demods", 0), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(list("/DEV1/demods/", listflag::absolute), (std::vector<std::string>{"/dev1/demods/0", "/dev1/demods/1"}));
  EXPECT_EQ(list("", 0), (std::vector<std::string>{"dev1"}));
  EXPECT_EQ(list("/dev1/demods/0/rate", listflag::absolute), (std::vector<std::string>{"/dev1/demods/0/rate"}));
  EXPECT_TRUE(list("/dev9", 0).empty());
}

struct FlagCase {
  const char* expr;
  std::uint32_t flags;
  std::vector<std::string> expected;
};
void PrintTo(const FlagCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }

class ListFlagsTest : public NodeTreeTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(ListFlagsTest, Filters) {
  std::uint32_t base = listflag::recursive | listflag::absolute | listflag::leavesOnly;
  EXPECT_EQ(list(GetParam().expr, base | GetParam().flags, [](const std::string& p) { return p == "/dev1/demods/1/sample"; }),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ListFlagsTest,
    ::testing::Values(
        FlagCase{"/dev1/demods", 0, {"/dev1/demods/0/rate", "/dev1/demods/0/sample", "/dev1/demods/1/rate", "/dev1/demods/1/sample"}},
        FlagCase{"/dev1", listflag::settingsOnly, {"/dev1/awgs/0/wave", "/dev1/demods/0/rate", "/dev1/demods/1/rate"}},
        FlagCase{"/dev1", listflag::streamingOnly, {"/dev1/demods/0/sample", "/dev1/demods/1/sample"}},
        FlagCase{"/dev1", listflag::subscribedOnly, {"/dev1/demods/1/sample"}},
        FlagCase{"/dev1/demods", listflag::baseChannel, {"/dev1/demods/0/rate", "/dev1/demods/0/sample"}},
        FlagCase{"/dev1", listflag::excludeStreaming | listflag::excludeVectors, {"/dev1/demods/0/rate", "/dev1/demods/1/rate", "/dev1/status/time"}},
        FlagCase{"/dev1/demods/*/sample", 0, {"/dev1/demods/0/sample", "/dev1/demods/1/sample"}},
        FlagCase{"/dev1/*s/0", 0, {"/dev1/awgs/0/wave", "/dev1/demods/0/rate", "/dev1/demods/0/sample"}}),
    qorvex::test::CaseName());

TEST_F(NodeTreeTest, RecursiveListingIncludesBranchesUnlessLeavesOnly) {
  auto names = list("/dev1/demods", listflag::recursive | listflag::absolute);
  EXPECT_EQ(names, (std::vector<std::string>{"/dev1/demods/0", "/dev1/demods/0/rate", "/dev1/demods/0/sample", "/dev1/demods/1",
                                             "/dev1/demods/1/rate", "/dev1/demods/1/sample"}));
}

TEST_F(NodeTreeTest, LeavesOfBranchLeafAndPattern) {
  EXPECT_EQ(tree.leaves("/dev1/demods").size(), 4u);
  EXPECT_EQ(tree.leaves("/dev1/demods/0/rate").size(), 1u);
  EXPECT_EQ(tree.leaves("/dev1/demods/*/rate").size(), 2u);
  EXPECT_EQ(tree.leaves("/dev1/demo").size(), 0u);
}

// Names that share a prefix without being below it ("1-b", "10" beside "1")
// sort around the branch; a plain path takes only itself and its branch.
TEST(NodeTreeLeaves, PlainPathTakesItselfAndWhatLiesBelow) {
  NodeTree tree;
  for (const char* p : {"/d/a/1", "/d/a/1-b", "/d/a/1.c/x", "/d/a/1/x", "/d/a/1/y/z", "/d/a/10/x", "/d/a/2/x", "/d/b"}) {
    NodeSpec s;
    s.path = p;
    s.kind = NodeKind::doubleValue;
    s.access = readable;
    tree.add(s);
  }
  auto paths = [&](const char* expr) {
    std::vector<std::string> out;
    for (const Node* n : tree.leaves(expr)) out.push_back(n->spec.path);
    return out;
  };
  EXPECT_EQ(paths("/d/a/1"), (std::vector<std::string>{"/d/a/1", "/d/a/1/x", "/d/a/1/y/z"}));
  EXPECT_EQ(paths("/D/A/1/"), (std::vector<std::string>{"/d/a/1", "/d/a/1/x", "/d/a/1/y/z"}));
  EXPECT_EQ(paths("/d/a/1/y"), (std::vector<std::string>{"/d/a/1/y/z"}));
  EXPECT_EQ(paths("/d/a/10"), (std::vector<std::string>{"/d/a/10/x"}));
  EXPECT_EQ(paths("/d/b"), (std::vector<std::string>{"/d/b"}));
  EXPECT_EQ(paths("/d/a/3"), (std::vector<std::string>{}));
  EXPECT_EQ(paths("/d").size(), 8u);
}

TEST(GlobTest, StarMatchesAnyText) {
  EXPECT_TRUE(NodeTree::globMatch("/dev*/a", "/dev12/x/a"));
  EXPECT_TRUE(NodeTree::globMatch("*", ""));
  EXPECT_FALSE(NodeTree::globMatch("/dev*/b", "/dev1/a"));
  EXPECT_TRUE(NodeTree::globMatch("**a*", "xxa"));
}

TEST(DeviceCatalogTest, DevicesCarryTheirClockAndLimits) {
  NodeTree tree;
  auto varn = makeDevice("VarnLI", "DEV2345");
  auto pell = makeDevice("PellLI", "dev3456");
  addDeviceNodes(tree, varn);
  addDeviceNodes(tree, pell);
  EXPECT_EQ(tree.find("/dev2345/features/devtype")->value.text, "VarnLI");
  EXPECT_DOUBLE_EQ(tree.find("/dev2345/system/properties/timebase")->value.number, 1 / 1.8e9);
  EXPECT_DOUBLE_EQ(tree.find("/dev3456/system/properties/timebase")->value.number, 1 / 60e6);
  EXPECT_NEAR(pell.minTimeConstant(), 336.633e-9, 1e-12);
  EXPECT_NEAR(pell.maxTimeConstant(), 250.540, 1e-3);
  EXPECT_TRUE(tree.find("/dev3456/imps/0/sample"));
  EXPECT_FALSE(tree.find("/dev2345/imps/0/sample"));
  EXPECT_THROW(makeDevice("Foo", "dev1"), std::invalid_argument);
}

TEST(DeviceCatalogTest, ImpedanceDevicesCarryRangeNodesAndFourTerminalLimits) {
  NodeTree tree;
  addDeviceNodes(tree, makeDevice("PellIA", "dev3456"));
  addDeviceNodes(tree, makeDevice("VarnLI", "dev2345"));
  // Found whatever the case of the request.
  EXPECT_DOUBLE_EQ(tree.find("/dev3456/system/impedance/freqlimit4t/2/freq")->value.number, 1e5);
  EXPECT_DOUBLE_EQ(tree.find("/DEV3456/system/impedance/freqlimit4T/2/range")->value.number, 1e-4);
  EXPECT_DOUBLE_EQ(tree.find("/dev3456/system/impedance/freqlimit4T/7/range")->value.number, 0);
  // The analyser publishes its two-terminal limits too; the lock-in type does not.
  EXPECT_DOUBLE_EQ(tree.find("/dev3456/system/impedance/freqlimit2T/2/freq")->value.number, 2e4);
  addDeviceNodes(tree, makeDevice("PellLI", "dev3457"));
  EXPECT_TRUE(tree.find("/dev3457/system/impedance/freqlimit4T/0/range"));
  EXPECT_FALSE(tree.find("/dev3457/system/impedance/freqlimit2T/0/range"));
  EXPECT_EQ(tree.find("/dev3456/imps/0/current/demodselect")->value.integer, 1);
  EXPECT_TRUE(tree.find("/dev3456/raw/currins/0/rangestep/minrange"));
  EXPECT_FALSE(tree.find("/dev2345/raw/currins/0/rangestep/minrange"));
  EXPECT_FALSE(tree.find("/dev2345/system/impedance/freqlimit4T/0/freq"));
}

TEST(DeviceCatalogTest, RfDevicesCarrySynthesizersAndPathSwitches) {
  NodeTree tree;
  addDeviceNodes(tree, makeDevice("BriskLI", "dev12000"));
  addDeviceNodes(tree, makeDevice("VarnLI", "dev2345"));
  for (const char* sub : {"synthesizers/1/centerfreq", "sigins/1/rfpath", "sigouts/0/rfpath"}) {
    EXPECT_TRUE(tree.find(std::string("/dev12000/") + sub)) << sub;
    EXPECT_FALSE(tree.find(std::string("/dev2345/") + sub)) << sub;
  }
  EXPECT_FALSE(tree.find("/dev12000/synthesizers/2/centerfreq"));
  EXPECT_DOUBLE_EQ(tree.find("/dev12000/synthesizers/0/centerfreq")->spec.maximum, 8.5e9);
  // The oscillators set offsets below and above the centre frequency.
  EXPECT_DOUBLE_EQ(tree.find("/dev12000/oscs/1/freq")->spec.minimum, -1e9);
  EXPECT_DOUBLE_EQ(tree.find("/dev12000/oscs/1/freq")->spec.maximum, 1e9);
  EXPECT_DOUBLE_EQ(tree.find("/dev2345/oscs/1/freq")->spec.minimum, 0);
}

}  // namespace
}  // namespace qorvex::simserver
