#include "qxAWG/qxAWGCompilerLib/front-end/scope_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qorvex::awg {
namespace {

struct ScopeNameCase {
  const char* name;
  std::string root;
  std::vector<std::string> parts;
  std::string text;
};
void PrintTo(const ScopeNameCase& c, std::ostream* os) { *os << c.name; }

const ScopeNameCase scopeNameCases[] = {
    {"RootAlone", "global", {}, "global"},
    {"OneChild", "global", {"if"}, "global:if"},
    {"Nested", "global", {"if", "if-body", "while"}, "global:if:if-body:while"},
    {"EmptyRootKeepsTheSeparator", "", {"loop"}, ":loop"},
    {"EmptyParts", "g", {"", ""}, "g::"},
    {"RootWithColons", "a:b", {"f(var, const)"}, "a:b:f(var, const)"},
};

class ScopeNameTest : public ::testing::TestWithParam<ScopeNameCase> {};

TEST_P(ScopeNameTest, RendersAsTheJoinedText) {
  ScopeName name(GetParam().root);
  for (const auto& part : GetParam().parts) name = name.child(part);
  EXPECT_EQ(name.str(), GetParam().text);
  EXPECT_EQ(name.size(), GetParam().text.size());
  EXPECT_EQ(name, ScopeName(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(FrontEnd, ScopeNameTest, ::testing::ValuesIn(scopeNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScopeName, ChildrenShareTheirParentWithoutChangingIt) {
  const ScopeName global("global");
  const auto loop = global.child("while");
  const auto first = loop.child("unroll");
  const auto second = loop.child("unroll").child("if");
  EXPECT_EQ(global.str(), "global");
  EXPECT_EQ(loop.str(), "global:while");
  EXPECT_EQ(first.str(), "global:while:unroll");
  EXPECT_EQ(second.str(), "global:while:unroll:if");
}

TEST(ScopeName, ContainsFindsTextAcrossParts) {
  const auto name = ScopeName("global").child("if-args").child("x");
  EXPECT_TRUE(name.contains("-args"));
  EXPECT_TRUE(name.contains("args:x"));
  EXPECT_TRUE(name.contains("global:if"));
  EXPECT_FALSE(name.contains("x:"));
  EXPECT_FALSE(ScopeName().contains("a"));
  EXPECT_TRUE(ScopeName().empty());
  EXPECT_EQ(ScopeName().str(), "");
}

// Thousands of levels: each name keeps only its own part.
TEST(ScopeName, DeepNamesRenderInFull) {
  ScopeName name("global");
  std::string expected = "global";
  for (int i = 0; i < 3000; ++i) {
    name = name.child("if-body");
    expected += ":if-body";
  }
  EXPECT_EQ(name.str(), expected);
}

}  // namespace
}  // namespace qorvex::awg
