#pragma once
// A node path of the data server's tree in canonical form:
// lower case, one leading '/', no trailing '/', only a-z 0-9 / . * _,
// no empty level and dots only in the last level. The constructor is the
// only place that validates; it throws QXIllegalPathException.
#include <compare>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qorvex {

class NodePath {
public:
  // The root "/" (the canonical form of the empty text).
  NodePath() : path_("/") {}
  // Validates and normalises the text; throws QXIllegalPathException.
  explicit NodePath(std::string path);
  explicit NodePath(const char* path) : NodePath(std::string(path)) {}
  explicit NodePath(std::string_view path) : NodePath(std::string(path)) {}

  const std::string& str() const noexcept { return path_; }
  const char* c_str() const noexcept { return path_.c_str(); }
  std::size_t size() const noexcept { return path_.size(); }
  operator const std::string&() const noexcept { return path_; }

  friend bool operator==(const NodePath&, const NodePath&) = default;
  friend std::strong_ordering operator<=>(const NodePath& a, const NodePath& b) noexcept {
    return a.path_.compare(b.path_) <=> 0;
  }

private:
  std::string path_;
};

using NodePaths = std::vector<NodePath>;

std::ostream& operator<<(std::ostream& out, const NodePath& path);

}  // namespace qorvex

template <>
struct std::hash<qorvex::NodePath> {
  std::size_t operator()(const qorvex::NodePath& p) const noexcept { return std::hash<std::string>{}(p.str()); }
};
