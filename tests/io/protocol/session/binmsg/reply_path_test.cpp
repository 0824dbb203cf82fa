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

}  // namespace
}  // namespace qorvex
