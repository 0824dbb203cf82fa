#pragma once
// A tree that mirrors the node-path hierarchy: one node per path level, a
// value of type T in every node, children sorted by level name. It finds the
// entry of an exact path (creating it on demand) and the entries that match a
// path expression whose levels may hold '*'. No locks: one thread at a time.
#include "device/types/path_levels.hpp"
#include "utils/path_index/level_pattern.hpp"
#include "utils/path_index/path_element.hpp"
#include "utils/typed_value.hpp"

#include <boost/range/adaptor/filtered.hpp>
#include <boost/range/adaptor/indirected.hpp>
#include <boost/range/any_range.hpp>
#include <boost/range/iterator_range.hpp>
#include <boost/container/vector.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace qorvex {

struct IncludeHiddenTag {};
struct PathTokenViewTag {};
using IncludeHidden = utils::TypedValue<bool, IncludeHiddenTag>;
using PathTokenView = utils::TypedValue<std::string_view, PathTokenViewTag>;

// Turns a range of owning child pointers into a range of child references.
inline constexpr auto derefRange = boost::adaptors::indirected;

template <typename T>
class PathIndexNode {
public:
  using ChildRange = boost::any_range<PathIndexNode&, boost::forward_traversal_tag, PathIndexNode&, std::ptrdiff_t>;

  // The root: id 0, depth 0, empty name and path.
  PathIndexNode() = default;
  PathIndexNode(PathIndexNode* parent, std::int32_t id, PathElement element)
      : parent_(parent), id_(id), element_(std::move(element)) {}
  PathIndexNode(const PathIndexNode&) = delete;
  PathIndexNode& operator=(const PathIndexNode&) = delete;

  PathIndexNode* parent() const noexcept { return parent_; }
  std::int32_t id() const noexcept { return id_; }
  const PathElement& element() const noexcept { return element_; }
  std::uint64_t depth() const noexcept { return element_.depth; }
  const std::string& name() const noexcept { return element_.name; }
  const std::string& path() const noexcept { return element_.path; }
  bool hidden() const noexcept { return hidden_; }
  void setHidden(bool hidden) noexcept { hidden_ = hidden; }
  T& value() noexcept { return value_; }
  const T& value() const noexcept { return value_; }
  std::size_t childCount() const noexcept { return children_.size(); }

  // All children in name order; hidden ones only when asked for.
  ChildRange allChildren(IncludeHidden includeHidden) {
    const bool all = *includeHidden;
    return children_ | derefRange |
           boost::adaptors::filtered([all](const PathIndexNode& c) { return all || !c.hidden_; });
  }

  // The children (see allChildren) whose name matches the token's pattern.
  ChildRange wildcardMatching(PathTokenView token, IncludeHidden includeHidden) {
    const bool all = *includeHidden;
    const std::string_view pattern = *token;
    return children_ | derefRange | boost::adaptors::filtered([all, pattern](const PathIndexNode& c) {
             return (all || !c.hidden_) && levelPatternMatches(pattern, c.element_.name);
           });
  }

  // Pattern matches for a token holding '*' when wildcards are allowed;
  // otherwise the child of exactly that name, hidden or not.
  ChildRange matchingChildren(PathTokenView token, IncludeHidden includeHidden, bool allowWildcards) {
    if (isPattern(*token, allowWildcards)) return wildcardMatching(token, includeHidden);
    auto [first, last] = exactRange(*token);
    return boost::make_iterator_range(first, last) | derefRange;
  }

  PathIndexNode* findChild(std::string_view name) noexcept {
    auto [first, last] = exactRange(name);
    return first == last ? nullptr : first->get();
  }

  // The child of that name, inserted at its sorted place (with `id`) when
  // absent; the flag tells whether it was created.
  std::pair<PathIndexNode&, bool> getOrCreateChild(std::string_view name, std::int32_t id) {
    auto it = lowerBound(name);
    if (it != children_.end() && (*it)->element_.name == name) return {**it, false};
    it = children_.insert(it, std::make_unique<PathIndexNode>(this, id, element_.child(name)));
    return {**it, true};
  }

  // Walks the children matching the levels one by one; the visitor (bool(PathIndexNode&))
  // answers whether to descend. At the end of the levels, `recursive` visits
  // everything below. The start node itself is never visited.
  template <typename Visitor>
  void visitMatching(PathLevelRange levels, Visitor&& visitor, IncludeHidden includeHidden, bool recursive,
                     bool allowWildcards) {
    if (levels.empty()) {
      if (recursive) visitDescendants(visitor, includeHidden);
      return;
    }
    const auto [level, rest] = levels.splitFront();
    auto descend = [&](PathIndexNode& child) {
      if (visitor(child)) child.visitMatching(rest, visitor, includeHidden, recursive, allowWildcards);
    };
    if (isPattern(level, allowWildcards)) {
      for (auto& child : children_)
        if ((*includeHidden || !child->hidden_) && levelPatternMatches(level, child->element_.name)) descend(*child);
    } else if (PathIndexNode* child = findChild(level)) {
      descend(*child);
    }
  }

  // Depth first in name order; the visitor answers whether to descend.
  template <typename Visitor>
  void visitDescendants(Visitor&& visitor, IncludeHidden includeHidden) {
    for (auto& child : children_)
      if ((*includeHidden || !child->hidden_) && visitor(*child)) child->visitDescendants(visitor, includeHidden);
  }

private:
  using Children = boost::container::vector<std::unique_ptr<PathIndexNode>>;

  static bool isPattern(std::string_view token, bool allowWildcards) noexcept {
    return allowWildcards && token.find('*') != std::string_view::npos;
  }
  typename Children::iterator lowerBound(std::string_view name) {
    return std::lower_bound(children_.begin(), children_.end(), name,
                            [](const std::unique_ptr<PathIndexNode>& c, std::string_view n) {
                              return std::string_view(c->element_.name) < n;
                            });
  }
  std::pair<typename Children::iterator, typename Children::iterator> exactRange(std::string_view name) {
    auto first = lowerBound(name);
    auto last = first;
    if (last != children_.end() && (*last)->element_.name == name) ++last;
    return {first, last};
  }

  // Declaration order is destruction order in reverse: the value goes first,
  // then the element, then the children.
  PathIndexNode* parent_ = nullptr;
  Children children_;
  std::int32_t id_ = 0;
  PathElement element_;
  bool hidden_ = false;
  T value_{};
};

// A tree with its root and the id counter for new nodes.
template <typename T>
class PathIndex {
public:
  // The node of the path, created level by level where missing; the flag
  // tells whether the last level was created. A path without levels gives
  // the root. Every visited level takes an id, so ids are unique but not
  // consecutive.
  std::pair<PathIndexNode<T>&, bool> getOrCreate(std::string_view path) {
    PathIndexNode<T>* node = &root_;
    bool created = false;
    for (std::string_view level : pathLevels(path)) {
      auto [child, isNew] = node->getOrCreateChild(level, nextId_++);
      node = &child;
      created = isNew;
    }
    return {*node, created};
  }

  PathIndexNode<T>& root() noexcept { return root_; }
  std::int32_t nextId() const noexcept { return nextId_; }

private:
  std::int32_t nextId_ = 1;
  PathIndexNode<T> root_;
};

}  // namespace qorvex
