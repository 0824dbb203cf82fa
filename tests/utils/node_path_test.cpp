#include "utils/node_path.hpp"

#include "support/log_capture.hpp"
#include "utils/exception/qx_exception.hpp"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <sstream>
#include <unordered_set>

namespace qorvex {
namespace {

using test::LogCapture;

std::string illegalMessage(const std::string& text) {
  try {
    NodePath p(text);
  } catch (const QXIllegalPathException& e) {
    EXPECT_EQ(e.code(), 0x8000);
    return e.message();
  }
  ADD_FAILURE() << "no exception for " << text;
  return {};
}

TEST(NodePath, LowerCasesWithoutLogging) {
  LogCapture log(0);
  EXPECT_EQ(NodePath("/DEV123/Demods/0/Sample").str(), "/dev123/demods/0/sample");
  EXPECT_EQ(log.text(), "");
}

TEST(NodePath, AddsTheLeadingSlashWithADebugLine) {
  LogCapture log(0);
  EXPECT_EQ(NodePath("dev123/demods").str(), "/dev123/demods");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u) << log.text();
  EXPECT_NE(lines[0].find("[debug] Paths should start with leading '/': dev123/demods"), std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - 13), "dev123/demods");
}

TEST(NodePath, RemovesTheTrailingSlashWithADebugLine) {
  LogCapture log(0);
  EXPECT_EQ(NodePath("/dev123/demods/").str(), "/dev123/demods");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.text().find("[debug] Paths should not end with a trailing '/': /dev123/demods/\n"),
            std::string::npos);
}

TEST(NodePath, DebugLinesOnlyWhenDebugIsAccepted) {
  LogCapture log(2);
  EXPECT_EQ(NodePath("dev123/").str(), "/dev123");
  EXPECT_EQ(log.text(), "");
}

TEST(NodePath, BothSlashesAreFixedInOrder) {
  LogCapture log(0);
  EXPECT_EQ(NodePath("dev123/").str(), "/dev123");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Paths should start with leading '/': dev123/"), std::string::npos);
  EXPECT_NE(lines[1].find("Paths should not end with a trailing '/': /dev123/"), std::string::npos);
}

TEST(NodePath, RootEmptyAndWildcard) {
  EXPECT_EQ(NodePath("/").str(), "/");
  EXPECT_EQ(NodePath("").str(), "/");
  EXPECT_EQ(NodePath("*").str(), "*");
  EXPECT_EQ(NodePath().str(), "/");
  EXPECT_EQ(NodePath("/dev123/*/x*").str(), "/dev123/*/x*");
  EXPECT_EQ(NodePath("*/x").str(), "/*/x");
}

TEST(NodePath, DisallowedCharacters) {
  EXPECT_EQ(illegalMessage("/dev123//demods"),
            "Path: '/dev123//demods' is an illegal node path. '//' is disallowed.");
  EXPECT_EQ(illegalMessage("/dev123/demods-0"),
            "Path: '/dev123/demods-0' is an illegal node path. '-' is disallowed.");
  EXPECT_EQ(illegalMessage("/dev123/a b"), "Path: '/dev123/a b' is an illegal node path. ' ' is disallowed.");
  // A character beyond ASCII is named whole, so that the message stays valid UTF-8.
  EXPECT_EQ(illegalMessage("/DEV/\xc3\xa4"),
            "Path: '/dev/\xc3\xa4' is an illegal node path. '\xc3\xa4' is disallowed.");
  EXPECT_EQ(illegalMessage("/fr\xe2\x82\xacq"),
            "Path: '/fr\xe2\x82\xacq' is an illegal node path. '\xe2\x82\xac' is disallowed.");
  // The first match wins; at one position a character is tested before "//".
  EXPECT_EQ(illegalMessage("//a-b"), "Path: '//a-b' is an illegal node path. '//' is disallowed.");
  EXPECT_EQ(illegalMessage("/a-//"), "Path: '/a-//' is an illegal node path. '-' is disallowed.");
  EXPECT_EQ(illegalMessage("//"), "Path: '//' is an illegal node path. '//' is disallowed.");
  EXPECT_EQ(illegalMessage(std::string("/a\0b", 4)),
            "Path: '" + std::string("/a\0b", 4) + "' is an illegal node path. '" + std::string(1, '\0') +
                "' is disallowed.");
}

TEST(NodePath, DotsOnlyInTheLastLevel) {
  EXPECT_EQ(NodePath("/dev123/system/fw.version").str(), "/dev123/system/fw.version");
  EXPECT_EQ(NodePath("a.b/").str(), "/a.b");
  EXPECT_EQ(illegalMessage("/dev123/a.b/c"),
            "Path: '/dev123/a.b/c' is an illegal node path: Dots are only allowed in leaf nodes");
  EXPECT_EQ(illegalMessage("A.b/C"), "Path: '/a.b/c' is an illegal node path: Dots are only allowed in leaf nodes");
}

TEST(NodePath, ThrownWithTheSourceLocation) {
  try {
    NodePath p("/a-b");
    FAIL();
  } catch (const QXIllegalPathException& e) {
    const char* const* file = boost::get_error_info<boost::throw_file>(e);
    ASSERT_NE(file, nullptr);
    EXPECT_NE(std::string(*file).find("utils/node_path"), std::string::npos) << *file;
  }
}

TEST(NodePath, LongInputsAreHandled) {
  std::string longPath;
  for (int i = 0; i < 20000; ++i) longPath += "/ab";
  EXPECT_EQ(NodePath(longPath).size(), longPath.size());
  EXPECT_THROW(NodePath(longPath + "/-"), QXIllegalPathException);
}

TEST(NodePath, ValueSemantics) {
  const NodePath a("/A/b");
  NodePath b = a;
  EXPECT_EQ(a, b);
  EXPECT_LT(NodePath("/a"), NodePath("/b"));
  std::ostringstream out;
  out << a;
  EXPECT_EQ(out.str(), "/a/b");
  const std::string& s = a;
  EXPECT_EQ(s, "/a/b");
  std::unordered_set<NodePath> set{a, b, NodePath("/c")};
  EXPECT_EQ(set.size(), 2u);
  NodePaths paths{a, NodePath("x")};
  EXPECT_EQ(paths[1].str(), "/x");
}

}  // namespace
}  // namespace qorvex
