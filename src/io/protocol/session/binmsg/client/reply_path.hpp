#pragma once
// Whether a reply's value belongs to the request: the path the reply names
// must be the requested node or one below it, letter case aside, a wildcard
// of the request standing for its level. A value for another node is never
// handed out as the requested one.
#include "utils/node_path.hpp"

#include <boost/regex.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace qorvex {

// The nodes a path expression names and every node below them, letter case
// aside, a wildcard standing for its level. Made once for many paths.
class PathCover {
public:
  explicit PathCover(const NodePath& expression);
  bool covers(std::string_view path) const;
  // Whether some node lies under both expressions. Where two wildcards of
  // one level meet it answers as their patterns allow, erring towards yes.
  bool overlaps(const PathCover& other) const;

private:
  std::string expression_;
  std::optional<boost::regex> pattern_;
};

bool replyNamesRequestedPath(const NodePath& requested, std::string_view replied);

// Logs and raises a QXException naming both paths unless the reply names
// the requested one.
void checkReplyPath(const NodePath& requested, std::string_view replied);

}  // namespace qorvex
