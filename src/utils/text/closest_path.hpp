#pragma once
// The existing path a mistyped one most likely meant, for messages to name.
#include <cstddef>
#include <string>
#include <vector>

namespace qorvex {

// The path of `paths` whose last levels (as many as `query` has) are fewest
// single-character edits away from `query`, case ignored; ties go to the
// shorter path, then to the first in order. Empty when `paths` is empty or
// the closest one is more than `maxEdits` edits away.
std::string closestNodePath(const std::string& query, const std::vector<std::string>& paths,
                            std::size_t maxEdits = static_cast<std::size_t>(-1));

}  // namespace qorvex
