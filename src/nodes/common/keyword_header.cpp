#include "nodes/common/keyword_header.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

namespace qorvex {

std::string formatKeywordHeader(const std::string& text, const std::vector<std::string>& keywords) {
  if (keywords.empty()) return text;
  std::string out;
  for (const auto& k : keywords) {
    if (!out.empty()) out += ", ";
    out += '"';
    out += k;
    out += '"';
  }
  out += ": ";
  out += text;
  return out;
}

namespace {
// Length of the header ("a", "b": ) at the start of `s`, or 0 when there is
// none. A hand-written scanner: descriptions can be long, and a backtracking
// regular expression engine recurses once per repetition.
std::size_t headerLength(const std::string& s) {
  std::size_t pos = 0;
  for (;;) {
    if (pos >= s.size() || s[pos] != '"') return 0;
    const auto close = s.find('"', pos + 1);
    if (close == std::string::npos || close == pos + 1) return 0;  // keywords are non-empty
    pos = close + 1;
    if (s.compare(pos, 2, ": ") == 0) return pos + 2;
    if (s.compare(pos, 2, ", ") != 0) return 0;
    pos += 2;
  }
}
}  // namespace

KeywordHeader parseKeywordHeader(const std::string& description) {
  const auto header = headerLength(description);
  // The text after the header runs to the end of a single line.
  if (header == 0 || description.find_first_of("\r\n", header) != std::string::npos) {
    return KeywordHeader{description, {}};
  }
  KeywordHeader result;
  result.text = description.substr(header);
  // The keyword list without the trailing ": ".
  const std::string list = description.substr(0, header - 2);
  boost::split(result.keywords, list, [](char c) { return c == ','; });
  for (auto& k : result.keywords) boost::trim_if(k, boost::is_any_of(" \""));
  return result;
}

}  // namespace qorvex
