#pragma once
// The position of a tree node in the node-path hierarchy.
#include <cstdint>
#include <string>
#include <string_view>

namespace qorvex {

struct PathElement {
  std::uint64_t depth = 0;  // levels from the root (root 0)
  std::string name;         // the level name, empty for the root
  std::string path;         // "/a/b" for a node two levels down; empty for the root

  // The element one level below, named `childName`.
  PathElement child(std::string_view childName) const {
    PathElement c;
    c.depth = depth + 1;
    c.name = std::string(childName);
    c.path.reserve(path.size() + 1 + childName.size());
    c.path.append(path).append("/").append(childName);
    return c;
  }
};

}  // namespace qorvex
