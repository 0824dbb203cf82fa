#include "io/protocol/session/binmsg/client/reply_path.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/path/wildcard_paths.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <string>

namespace qorvex {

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
  if (!boost::algorithm::istarts_with(path, expression_)) return false;
  return path.size() == expression_.size() || path[expression_.size()] == '/';
}

bool replyNamesRequestedPath(const NodePath& requested, std::string_view replied) {
  return PathCover(requested).covers(replied);
}

void checkReplyPath(const NodePath& requested, std::string_view replied) {
  if (replyNamesRequestedPath(requested, replied)) return;
  const std::string text = "The data server answered a request for node '" + requested.str() + "' with node '" +
                           std::string(replied) + "'.";
  QX_LOG(error) << text;
  QX_THROW(QXException(text));
}

}  // namespace qorvex
