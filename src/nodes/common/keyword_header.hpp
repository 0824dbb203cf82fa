#pragma once
// Option descriptions carry their keywords in front of the text:
//   "on", "enable": Switch the output on.
// These two functions write and take apart that form.
#include <string>
#include <vector>

namespace qorvex {

struct KeywordHeader {
  std::string text;
  std::vector<std::string> keywords;
};

// The text itself without keywords; otherwise each keyword in double quotes,
// joined by ", ", then ": " and the text.
std::string formatKeywordHeader(const std::string& text, const std::vector<std::string>& keywords);

// The inverse of formatKeywordHeader. The header is recognised only when the
// rest of the description holds no line end; otherwise the whole description
// is the text and there are no keywords.
KeywordHeader parseKeywordHeader(const std::string& description);

}  // namespace qorvex
