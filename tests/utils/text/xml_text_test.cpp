#include "utils/text/xml_text.hpp"

#include <gtest/gtest.h>

namespace qorvex {
namespace {

std::string escaped(std::string s) {
  escapeXml(s);
  return s;
}
std::string decoded(std::string s) {
  decodeNumericEntities(s);
  return s;
}
std::string neutralised(std::string s) {
  escapeBadCharRefs(s);
  return s;
}
std::string stripped(std::string s) {
  stripPathSeparators(s);
  return s;
}

TEST(EscapeXml, EscapesSpecialCharacters) {
  EXPECT_EQ(escaped("a & b < c"), "a &amp; b &lt; c");
  EXPECT_EQ(escaped("x > y"), "x &gt; y");
  EXPECT_EQ(escaped("\"quoted\" 'single'"), "\"quoted\" 'single'");
  EXPECT_EQ(escaped(""), "");
  EXPECT_EQ(escaped("&"), "&amp;");
  EXPECT_EQ(escaped("a&"), "a&amp;");
}

TEST(EscapeXml, LeavesEntitiesAlone) {
  const std::string kept = "&lt;&gt;&amp;&quot;&#65;&#x4a;&#X4A;&apos;&#;&#x;&#12a;";
  EXPECT_EQ(escaped(kept), "&lt;&gt;&amp;&quot;&#65;&#x4a;&amp;#X4A;&amp;apos;&amp;#;&amp;#x;&amp;#12a;");
  EXPECT_EQ(escaped("&amp"), "&amp;amp");
}

TEST(EscapeXml, IsIdempotent) {
  for (std::string s : {"a & b < c > d", "&#65; & &amp; &x;", "<<&>>"}) {
    const std::string once = escaped(s);
    EXPECT_EQ(escaped(once), once) << s;
  }
}

TEST(EscapeXml, LongInput) {
  std::string s(100000, '&');
  const std::string e = escaped(s);
  EXPECT_EQ(e.size(), 500000u);
}

TEST(DecodeNumericEntities, DecimalAndHex) {
  EXPECT_EQ(decoded("&#65;&#x42;"), "AB");
  EXPECT_EQ(decoded("x&#65;y&#x42;z"), "xAyBz");
  EXPECT_EQ(decoded("&#x3bc;V"), "\xce\xbcV");
  EXPECT_EQ(decoded("&#8486;"), "\xe2\x84\xa6");
  EXPECT_EQ(decoded("no references & such"), "no references & such");
  EXPECT_EQ(decoded("&#X41;"), "&#X41;");
  EXPECT_EQ(decoded("&&#65;"), "&A");
}

TEST(DecodeNumericEntities, SurrogatePairs) {
  EXPECT_EQ(decoded("&#xD83D;&#xDE00;"), "\xf0\x9f\x98\x80");
  EXPECT_EQ(decoded("&#55357;&#56832;!"), "\xf0\x9f\x98\x80!");
  // A lone surrogate stays as text with its '&' neutralised.
  EXPECT_EQ(decoded("&#xD83D;"), "&amp;#xD83D;");
  EXPECT_EQ(decoded("a&#xD83D;b"), "a&amp;#xD83D;b");
  // Two adjacent surrogates in the wrong order form no pair and are dropped.
  EXPECT_EQ(decoded("&#xDE00;&#xD83D;x"), "x");
  // Surrogates apart: both stay, with the text between.
  EXPECT_EQ(decoded("&#xD83D; &#xDE00;&#65;"), "&amp;#xD83D; &amp;#xDE00;A");
  // A surrogate followed by an ordinary reference.
  EXPECT_EQ(decoded("&#xD83D;-&#66;"), "&amp;#xD83D;-B");
}

TEST(DecodeNumericEntities, ControlCharactersAreDecoded) {
  EXPECT_EQ(decoded("a&#10;b"), "a\nb");
  EXPECT_EQ(decoded("&#9;"), "\t");
}

TEST(DecodeNumericEntities, ValuesBeyond16Bits) {
  // Implementer's choice: a Unicode scalar value decodes to its character,
  // anything beyond U+10FFFF stays as neutralised text.
  EXPECT_EQ(decoded("&#x1F600;"), "\xf0\x9f\x98\x80");
  EXPECT_EQ(decoded("&#x110000;"), "&amp;#x110000;");
  EXPECT_EQ(decoded("&#99999999999999999999;"), "&amp;#99999999999999999999;");
}

TEST(EscapeBadCharRefs, NeutralisesWhatXmlCannotHold) {
  EXPECT_EQ(neutralised("&#9;"), "&amp;#9;");
  EXPECT_EQ(neutralised("&#32;"), "&#32;");
  EXPECT_EQ(neutralised("&#31;&#x1f;&#x20;"), "&amp;#31;&amp;#x1f;&#x20;");
  EXPECT_EQ(neutralised("&#xD800;&#xDFFF;&#xE000;"), "&amp;#xD800;&amp;#xDFFF;&#xE000;");
  EXPECT_EQ(neutralised("plain"), "plain");
}

TEST(UnitToPlainText, ReplacesUnitReferences) {
  EXPECT_EQ(unitToPlainText("V&#8201;/&#8201;&#8730;Hz"), "V / &#8730;Hz");
  EXPECT_EQ(unitToPlainText("m&#178; m&#179; &#956;s"), "m^2 m^3 us");
  EXPECT_EQ(unitToPlainText("&#60;&#62;&#38;&#8486;&#43;&#8722;&#215;"), "<>&Ohm+-x");
  // In order: "&#38;" turns into '&' after the earlier ones were replaced.
  EXPECT_EQ(unitToPlainText("&#38;#178;"), "&#178;");
}

TEST(StripPathSeparators, RemovesSeparators) {
  EXPECT_EQ(stripped("../../etc/x"), "etcx");
  EXPECT_EQ(stripped("..\\..\\win\\sys"), "winsys");
  EXPECT_EQ(stripped("a/b\\c"), "abc");
  EXPECT_EQ(stripped("name..txt"), "name..txt");
  EXPECT_EQ(stripped("my.file"), "my.file");
}

// Mended: no empty, "." or ".." component.
TEST(StripPathSeparators, NeverYieldsASpecialComponent) {
  for (const char* s : {"", ".", "..", "../", "./", "/..", "..\\", "\\.\\", "/", "....//", ".../"}) {
    const std::string r = stripped(s);
    EXPECT_NE(r, "") << s;
    EXPECT_NE(r, ".") << s;
    EXPECT_NE(r, "..") << s;
    EXPECT_EQ(r.find('/'), std::string::npos) << s;
    EXPECT_EQ(r.find('\\'), std::string::npos) << s;
    EXPECT_EQ(stripped(r), r) << "idempotent for " << s;
  }
  EXPECT_EQ(stripped(".."), "_");
  EXPECT_EQ(stripped("/./"), "_");
  EXPECT_EQ(stripped("..."), "...");
}

}  // namespace
}  // namespace qorvex
