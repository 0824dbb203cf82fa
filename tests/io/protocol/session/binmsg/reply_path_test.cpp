#include "io/protocol/session/binmsg/client/reply_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qorvex {
namespace {

struct ReplyPathCase {
  const char* name;
  const char* requested;
  const char* replied;
  bool accepted;
};
void PrintTo(const ReplyPathCase& c, std::ostream* os) { *os << c.name; }

class ReplyPath : public ::testing::TestWithParam<ReplyPathCase> {};

TEST_P(ReplyPath, NamesTheRequestedNodeOrOneBelowIt) {
  const auto& c = GetParam();
  EXPECT_EQ(replyNamesRequestedPath(NodePath(c.requested), c.replied), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyPath,
    ::testing::Values(ReplyPathCase{"Same", "/dev2345/system/sim/double", "/dev2345/system/sim/double", true},
                      ReplyPathCase{"UpperCase", "/dev2345/system/sim/double", "/DEV2345/System/SIM/double", true},
                      ReplyPathCase{"Below", "/dev2345/system/sim", "/dev2345/system/sim/double", true},
                      ReplyPathCase{"WildcardLevel", "/dev2345/demods/*/rate", "/DEV2345/DEMODS/3/RATE", true},
                      ReplyPathCase{"Root", "/", "/dev1/x", true},
                      ReplyPathCase{"WildcardLastLevel", "/dev2345/demods/*", "/dev2345/demods/3/sample", true},
                      ReplyPathCase{"WildcardLevels", "/dev2345/*/*/sample", "/dev2345/auxins/0/sample", true},
                      ReplyPathCase{"SelectAll", "*", "/dev1/x", true},
                      ReplyPathCase{"WildcardOtherBranch", "/dev2345/demods/*", "/dev2345/auxins/0/sample", false},
                      ReplyPathCase{"OtherDevice", "/dev2345/system/sim/double", "/dev9999/other/node", false},
                      ReplyPathCase{"Sibling", "/dev2345/system/sim/double", "/dev2345/system/sim/int", false},
                      ReplyPathCase{"LongerName", "/dev2345/system/sim/double", "/dev2345/system/sim/doublex", false},
                      ReplyPathCase{"Above", "/dev2345/system/sim/double", "/dev2345/system/sim", false},
                      ReplyPathCase{"Empty", "/dev2345/system/sim/double", "", false},
                      ReplyPathCase{"WildcardOtherLeaf", "/dev2345/demods/*/rate", "/dev2345/demods/3/order", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct OverlapCase {
  const char* name;
  const char* a;
  const char* b;
  bool overlap;
};
void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

class PathCoverOverlap : public ::testing::TestWithParam<OverlapCase> {};

// Some node lies under both expressions, whichever is asked.
TEST_P(PathCoverOverlap, WhenSomeNodeLiesUnderBoth) {
  const auto& c = GetParam();
  EXPECT_EQ(PathCover(NodePath(c.a)).overlaps(PathCover(NodePath(c.b))), c.overlap);
  EXPECT_EQ(PathCover(NodePath(c.b)).overlaps(PathCover(NodePath(c.a))), c.overlap);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathCoverOverlap,
    ::testing::Values(OverlapCase{"Same", "/dev1/demods/0/sample", "/dev1/demods/0/sample", true},
                      OverlapCase{"Subtree", "/dev1/demods/0", "/dev1/demods/0/sample", true},
                      OverlapCase{"Siblings", "/dev1/demods/0/sample", "/dev1/demods/1/sample", false},
                      OverlapCase{"LongerName", "/dev1/demods/0/rate", "/dev1/demods/0/rate2", false},
                      OverlapCase{"CrossedWildcards", "/dev1/demods/*/sample", "/dev1/demods/0/*", true},
                      OverlapCase{"CrossedWildcardsOtherLeaf", "/dev1/demods/*/sample", "/dev1/demods/0/*rate", false},
                      OverlapCase{"WildcardsInOtherBranches", "/dev1/demods/*/sample", "/dev1/auxins/*", false},
                      OverlapCase{"WildcardAndSubtree", "/dev1/*/0/sample", "/dev1/demods", true},
                      OverlapCase{"PartialLevels", "/dev1/demods/1*/sample", "/dev1/demods/*0/sample", true},
                      OverlapCase{"PartialLevelsApart", "/dev1/demods/1*/sample", "/dev1/demods/2*/sample", false},
                      OverlapCase{"PartialLevelAndName", "/dev1/dem*/0", "/dev1/demods/*", true},
                      OverlapCase{"PartialLevelMissesName", "/dev1/aux*/0", "/dev1/demods/*", false},
                      OverlapCase{"SelectAll", "*", "/dev9/x", true},
                      OverlapCase{"OtherDevices", "/dev1/*/*/sample", "/dev2/*/*/sample", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex
