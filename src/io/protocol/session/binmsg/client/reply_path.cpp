#include "io/protocol/session/binmsg/client/reply_path.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/path/wildcard_paths.hpp"
#include "utils/text/ascii_case.hpp"
#include "utils/text/quoted_input.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace qorvex {
namespace {

std::vector<std::string_view> levels(std::string_view expression) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= expression.size()) {
    const std::size_t slash = std::min(expression.find('/', start), expression.size());
    if (slash > start) out.push_back(expression.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// Letter case aside; '.' keeps its pattern meaning of any character.
bool sameCharacter(char a, char b) {
  return a == '.' || b == '.' || asciiLower(a) == asciiLower(b);
}

// One of the two texts starts (or, reversed, ends) with the other.
bool onePrefixOfOther(std::string_view a, std::string_view b, bool fromEnd) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = fromEnd ? a[a.size() - 1 - i] : a[i];
    const char y = fromEnd ? b[b.size() - 1 - i] : b[i];
    if (!sameCharacter(x, y)) return false;
  }
  return true;
}

// Whether some level name matches both level patterns. Two patterns that
// each hold a '*' meet exactly when the text before their first '*' and the
// text after their last '*' agree as far as both go: the gap of each takes
// the middle of the other.
bool levelsMeet(std::string_view a, std::string_view b) {
  const bool wildA = a.find('*') != std::string_view::npos;
  const bool wildB = b.find('*') != std::string_view::npos;
  if (!wildA && !wildB) return a.size() == b.size() && onePrefixOfOther(a, b, false);
  if (wildA != wildB) {
    const std::string pattern(wildA ? a : b);
    return regexMatchString(std::string(wildA ? b : a), subtreePathRegex(pattern));
  }
  return onePrefixOfOther(a.substr(0, a.find('*')), b.substr(0, b.find('*')), false) &&
         onePrefixOfOther(a.substr(a.rfind('*') + 1), b.substr(b.rfind('*') + 1), true);
}

}  // namespace

PathCover::PathCover(const NodePath& expression) : expression_(expression.str()) {
  // "*" and "/*" name every node, as the root does.
  if (isSelectAllExpression(expression_))
    expression_ = "/";
  else if (containsWildcard(expression_))
    pattern_ = subtreePathRegex(expression_);
}

bool PathCover::covers(std::string_view path) const {
  if (pattern_) return regexMatchString(std::string(path), *pattern_);
  if (expression_ == "/") return true;
  if (!asciiStartsWithIgnoringCase(path, expression_)) return false;
  return path.size() == expression_.size() || path[expression_.size()] == '/';
}

bool PathCover::overlaps(const PathCover& other) const {
  // A cover holds whole subtrees: the shorter expression needs to meet the
  // longer one only in the levels it has.
  const std::vector<std::string_view> mine = levels(expression_);
  const std::vector<std::string_view> theirs = levels(other.expression_);
  const std::size_t n = std::min(mine.size(), theirs.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!levelsMeet(mine[i], theirs[i])) return false;
  return true;
}

bool replyNamesRequestedPath(const NodePath& requested, std::string_view replied) {
  return PathCover(requested).covers(replied);
}

void checkReplyPath(const NodePath& requested, std::string_view replied) {
  if (replyNamesRequestedPath(requested, replied)) return;
  const std::string text = "The data server answered a request for node " + quotedInput(requested.str()) + " with node " +
                           quotedInput(replied) + ".";
  QX_LOG(error) << text;
  QX_THROW(QXException(text));
}

}  // namespace qorvex
