#include "qxAWG/qxAWGCompilerLib/front-end/parse_context.hpp"

#include "support/log_capture.hpp"

#include <gtest/gtest.h>

namespace qorvex::awg {
namespace {

TEST(ParseContextTest, ResetClearsTheFlagsAndStartsAtLineOne) {
  ParseContext c;
  c.startBlockComment();
  c.setError();
  c.nextLine();
  c.reset();
  EXPECT_FALSE(c.isSkipping());
  EXPECT_FALSE(c.inBlockComment());
  EXPECT_FALSE(c.hasError());
  EXPECT_EQ(c.line(), 1);
}

TEST(ParseContextTest, CommentKindsDoNotEndEachOther) {
  ParseContext c;
  c.reset();
  c.startLineComment();
  c.startBlockComment();  // "/*" inside a line comment is text
  EXPECT_FALSE(c.inBlockComment());
  c.endBlockComment();  // "*/" inside a line comment is ignored
  EXPECT_TRUE(c.isSkipping());
  c.endLineComment();
  EXPECT_FALSE(c.isSkipping());
  c.startBlockComment();
  c.startLineComment();  // "//" inside a block comment is text
  c.endLineComment();    // a line end does not end a block comment
  EXPECT_TRUE(c.isSkipping());
  c.endBlockComment();
  EXPECT_FALSE(c.isSkipping());
}

TEST(ParseContextTest, WarningGoesToTheCallbackWithTheLine) {
  ParseContext c;
  c.reset();
  c.nextLine();
  std::pair<int, std::string> seen;
  c.setWarningCallback([&](std::int32_t line, const std::string& text) { seen = {line, text}; });
  c.warning("Unexpected character");
  EXPECT_EQ(seen, (std::pair<int, std::string>{2, "Unexpected character"}));
  EXPECT_FALSE(c.hasError());  // the callback decides
}

TEST(ParseContextTest, WarningWithoutCallbackIsLogged) {
  test::LogCapture log;
  ParseContext c;
  c.reset();
  c.warning("unterminated comment");
  EXPECT_TRUE(log.contains("Line 1: Warning not tracked: unterminated comment")) << log.text();
}

}  // namespace
}  // namespace qorvex::awg
