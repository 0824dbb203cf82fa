#include "utils/path/wildcard_paths.hpp"

#include <boost/algorithm/string/replace.hpp>

#include <cctype>

namespace qorvex {
namespace {

constexpr auto kPathRegexFlags = boost::regex::perl | boost::regex::icase;

}  // namespace

bool containsWildcard(const std::string& expression) { return expression.find('*') != std::string::npos; }

bool isSelectAllExpression(const std::string& expression) { return expression == "*" || expression == "/*"; }

bool isWildcardPathExpression(const std::string& expression) {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& re = *new boost::regex(R"(^\*$|^\/\*$|^\/[^\*]*\*[^\*]*\/)", boost::regex::perl);
  return boost::regex_search(expression, re);
}

bool isValidPathExpression(const std::string& expression) {
  auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::size_t begin = 0;
  std::size_t end = expression.size();
  while (begin < end && isSpace(expression[begin])) ++begin;
  while (end > begin && isSpace(expression[end - 1])) --end;
  for (std::size_t i = begin; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(expression[i]);
    if (!(std::isalnum(c) || c == '_' || c == '/' || c == '*')) return false;
  }
  return true;
}

std::string wildcardToRegexText(const std::string& expression) {
  std::string text = boost::algorithm::replace_all_copy(expression, "*/", "[^/]+/");
  boost::algorithm::replace_all(text, "*", "[^/]*");
  if (!text.empty() && text.back() == '*') text.back() = '+';
  return text;
}

boost::regex subtreePathRegex(const std::string& expression) {
  return boost::regex("^(" + wildcardToRegexText(expression) + ")(/.*)?", kPathRegexFlags);
}

boost::regex wildcardPathRegex(const std::string& expression, bool recursive) {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& level = *new std::string(R"([^\/]+)");
  std::string text = boost::algorithm::replace_all_copy(expression, "*", level);
  if (recursive) {
    if (text.ends_with(level))
      text.replace(text.size() - level.size(), level.size(), ".*");
    else
      text += ".*";
  }
  return boost::regex(text, kPathRegexFlags);
}

bool regexMatchString(const std::string& text, const boost::regex& re) { return boost::regex_match(text, re); }

}  // namespace qorvex
