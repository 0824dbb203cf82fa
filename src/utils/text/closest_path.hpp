#pragma once
// The existing path a mistyped one most likely meant, for messages to name.
#include <string>
#include <vector>

namespace qorvex {

// The path of `paths` whose last levels (as many as `query` has) are fewest
// single-character edits away from `query`, case ignored; ties go to the
// shorter path, then to the first in order. Empty when `paths` is empty.
std::string closestNodePath(const std::string& query, const std::vector<std::string>& paths);

}  // namespace qorvex
