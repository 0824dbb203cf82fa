#pragma once
// The existing node a mistyped path most likely meant, for help() to name.
#include <string>
#include <vector>

namespace qorvex::python {

// The path of `paths` whose last levels (as many as `query` has) are fewest
// single-character edits away from `query`, case ignored; ties go to the
// shorter path, then to the first in order. Empty when `paths` is empty.
std::string closestNodePath(const std::string& query, const std::vector<std::string>& paths);

}  // namespace qorvex::python
