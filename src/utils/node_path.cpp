#include "utils/node_path.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/ascii_case.hpp"
#include "utils/text/utf8_text.hpp"

#include <fmt/format.h>

#include <ostream>
#include <utility>

namespace qorvex {
namespace {

bool allowedChar(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '*' || c == '_';
}

// First match of "[^a-z0-9\/\.\*_]|//" (leftmost; the character class is
// tried before "//" at each position). A plain scan instead of std::regex:
// same result, no recursion on long inputs.
std::string_view firstDisallowed(std::string_view s) noexcept {
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The whole character, so that the message stays readable text.
    if (!allowedChar(s[i])) return utf8CharacterAt(s, i);
    if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/') return s.substr(i, 2);
  }
  return {};
}

}  // namespace

NodePath::NodePath(std::string path) : path_(std::move(path)) {
  // 1. Lower case, ASCII letters only: a host program's locale must not
  // turn "I" into another letter than "i".
  asciiLowerInPlace(path_);
  // 2. Disallowed characters and empty levels.
  if (const std::string_view bad = firstDisallowed(path_); !bad.empty()) {
    QX_THROW(QXIllegalPathException(
        fmt::format("Path: '{}' is an illegal node path. '{}' is disallowed.", path_, bad)));
  }
  // 3. Leading '/'.
  if (path_ != "*" && (path_.empty() || path_.front() != '/')) {
    QX_LOG(debug) << "Paths should start with leading '/': " << path_;
    path_.insert(path_.begin(), '/');
  }
  // 4. Trailing '/'.
  if (path_.size() > 1 && path_.back() == '/') {
    QX_LOG(debug) << "Paths should not end with a trailing '/': " << path_;
    path_.pop_back();
  }
  // 5. Dots only in the last level.
  if (const auto dot = path_.find('.'); dot != std::string::npos && path_.find('/', dot) != std::string::npos) {
    QX_THROW(QXIllegalPathException(
        fmt::format("Path: '{}' is an illegal node path: Dots are only allowed in leaf nodes", path_)));
  }
}

std::ostream& operator<<(std::ostream& out, const NodePath& path) { return out << path.str(); }

}  // namespace qorvex
