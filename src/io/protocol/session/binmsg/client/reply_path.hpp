#pragma once
// Whether a reply's value belongs to the request: the path the reply names
// must be the requested node or one below it, letter case aside, a wildcard
// of the request standing for its level. A value for another node is never
// handed out as the requested one.
#include "utils/node_path.hpp"

#include <string_view>

namespace qorvex {

bool replyNamesRequestedPath(const NodePath& requested, std::string_view replied);

// Logs and raises a QXException naming both paths unless the reply names
// the requested one.
void checkReplyPath(const NodePath& requested, std::string_view replied);

}  // namespace qorvex
