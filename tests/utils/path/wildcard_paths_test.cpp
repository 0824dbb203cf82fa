#include "utils/path/wildcard_paths.hpp"

#include <gtest/gtest.h>

namespace qorvex {
namespace {

TEST(WildcardPaths, Classification) {
  EXPECT_TRUE(containsWildcard("/dev1/*/x"));
  EXPECT_FALSE(containsWildcard("/dev1/x"));
  EXPECT_TRUE(isSelectAllExpression("*"));
  EXPECT_TRUE(isSelectAllExpression("/*"));
  EXPECT_FALSE(isSelectAllExpression(" *"));
  EXPECT_FALSE(isSelectAllExpression("//*"));
  EXPECT_TRUE(isWildcardPathExpression("*"));
  EXPECT_TRUE(isWildcardPathExpression("/*"));
  EXPECT_TRUE(isWildcardPathExpression("/dev123/*/sample"));
  EXPECT_TRUE(isWildcardPathExpression("/dev*/demods/0"));
  EXPECT_FALSE(isWildcardPathExpression("/dev123/demods/*"));
  EXPECT_FALSE(isWildcardPathExpression("dev123/*/x"));
  EXPECT_FALSE(isWildcardPathExpression("/dev123/**/x"));
  EXPECT_FALSE(isWildcardPathExpression("/dev123/demods/0"));
}

TEST(WildcardPaths, Validity) {
  EXPECT_TRUE(isValidPathExpression(""));
  EXPECT_TRUE(isValidPathExpression(" \t "));
  EXPECT_TRUE(isValidPathExpression(" /dev123/demods/*/sample "));
  EXPECT_TRUE(isValidPathExpression("/a_b/C9"));
  EXPECT_FALSE(isValidPathExpression("/dev123/demods/0/sample.x"));
  EXPECT_FALSE(isValidPathExpression("/dev-1"));
  EXPECT_FALSE(isValidPathExpression("/a b"));
  EXPECT_FALSE(isValidPathExpression("/a\xC3\xA9"));
}

TEST(WildcardPaths, RegexText) {
  EXPECT_EQ(wildcardToRegexText("/dev123/demods/*/rate"), "/dev123/demods/[^/]+/rate");
  EXPECT_EQ(wildcardToRegexText("/dev123/demods/*"), "/dev123/demods/[^/]+");
  EXPECT_EQ(wildcardToRegexText("/dev123/sig*s/0"), "/dev123/sig[^/]*s/0");
  EXPECT_EQ(wildcardToRegexText("/dev123/demods/0"), "/dev123/demods/0");
  EXPECT_EQ(wildcardToRegexText(""), "");
}

TEST(WildcardPaths, SubtreeRegex) {
  const boost::regex demods = subtreePathRegex("/dev123/demods/*");
  EXPECT_TRUE(regexMatchString("/dev123/demods/0", demods));
  EXPECT_TRUE(regexMatchString("/dev123/demods/0/sample", demods));
  EXPECT_FALSE(regexMatchString("/dev123/demods", demods));
  EXPECT_FALSE(regexMatchString("/dev123/demodsx/0", demods));
  EXPECT_TRUE(regexMatchString("/dev123/demods/0/rate", subtreePathRegex("/DEV123/Demods/0")));
  const boost::regex all = subtreePathRegex("");
  EXPECT_TRUE(regexMatchString("", all));
  EXPECT_TRUE(regexMatchString("/anything/below", all));
  EXPECT_FALSE(regexMatchString("relative", all));
}

TEST(WildcardPaths, ParameterRegex) {
  EXPECT_TRUE(regexMatchString("/a/b", wildcardPathRegex("/a/*", false)));
  EXPECT_FALSE(regexMatchString("/a/b/c", wildcardPathRegex("/a/*", false)));
  EXPECT_TRUE(regexMatchString("/a/b", wildcardPathRegex("/a/*", true)));
  EXPECT_TRUE(regexMatchString("/a/b/c", wildcardPathRegex("/a/*", true)));
  EXPECT_TRUE(regexMatchString("/a/bc", wildcardPathRegex("/a/b", true)));
  EXPECT_TRUE(regexMatchString("/A/B", wildcardPathRegex("/a/b", false)));
  EXPECT_TRUE(regexMatchString("", wildcardPathRegex("", true)));
  EXPECT_TRUE(regexMatchString("/x/y/z", wildcardPathRegex("", true)));
  EXPECT_FALSE(regexMatchString("/x", wildcardPathRegex("", false)));
}

TEST(WildcardPaths, LongPaths) {
  const std::string longPath = "/dev1/" + std::string(30000, 'a') + "/b";
  EXPECT_TRUE(regexMatchString(longPath, subtreePathRegex("/dev1/*")));
  EXPECT_TRUE(regexMatchString(longPath, wildcardPathRegex("/dev1", true)));
  EXPECT_FALSE(isWildcardPathExpression("/" + std::string(30000, 'x') + "*"));
}

}  // namespace
}  // namespace qorvex
