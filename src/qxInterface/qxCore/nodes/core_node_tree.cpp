#include "qxInterface/qxCore/nodes/core_node_tree.hpp"

#include "qxInterface/qxCore/nodes/node_errors.hpp"
#include "utils/exception/qx_exception.hpp"

#include <typeinfo>

namespace qorvex {

namespace {

bool isNone(const QxNode& node) { return dynamic_cast<const QxNodeNone*>(&node) != nullptr; }

bool sameElementType(const QxNode& a, const QxNode& b) { return typeid(a) == typeid(b); }

[[noreturn]] void throwCannotGrow() { QX_THROW(QXException("qxNodeNone cannot grow.")); }

[[noreturn]] void throwDifferentTypes() {
  QX_THROW(QXAPIException("Nodes of different types cannot be transferred."));
}

// Calls onBoth(path, source node, target node or null) for every source entry
// and onTargetOnly(target node) for every target entry the source lacks, in
// path order. Null nodes are skipped.
template <typename SourceTree, typename Both, typename TargetOnly>
void walkSideBySide(SourceTree& source, const CoreNodeTree& target, Both onBoth, TargetOnly onTargetOnly) {
  auto t = target.begin();
  for (auto& [path, s] : source) {
    for (; t != target.end() && t->first < path; ++t) {
      if (t->second) onTargetOnly(*t->second);
    }
    const QxNode* match = nullptr;
    if (t != target.end() && t->first == path) {
      match = t->second.get();
      ++t;
    }
    if (s) onBoth(*s, match);
  }
  for (; t != target.end(); ++t) {
    if (t->second) onTargetOnly(*t->second);
  }
}

}  // namespace

void growAllNodesByOne(CoreNodeTree& tree) {
  for (const auto& [path, node] : tree) {
    if (node && isNone(*node)) throwCannotGrow();
  }
  for (const auto& [path, node] : tree) {
    if (node) node->growBy(1);
  }
}

void shiftAllNodeBuffers(CoreNodeTree& tree) {
  for (const auto& [path, node] : tree) {
    if (!node) continue;
    if (isNone(*node)) throwNoneHasNoChunks();
    if (node->chunkCount() < 2) throwLastDataChunkNotFound();
  }
  for (const auto& [path, node] : tree) {
    if (node) node->shiftBuffer();
  }
}

std::uint64_t firstNodeChunkCount(const CoreNodeTree& tree) {
  if (tree.empty() || !tree.begin()->second) return 0;
  return tree.begin()->second->chunkCount();
}

void mergeNodeMaps(const CoreNodeTree& source, CoreNodeTree& target) {
  const std::uint64_t n = firstNodeChunkCount(source);
  walkSideBySide(
      source, target,
      [n](const QxNode& s, const QxNode* t) {
        if (isNone(s)) throwNoneHasNoChunks();
        if (s.chunkCount() != n) QX_THROW(QXAPIException("Not enough or too many chunks available to copy."));
        if (t && !sameElementType(s, *t)) throwDifferentTypes();
      },
      [](const QxNode& t) {
        if (isNone(t)) throwCannotGrow();
      });
  if (n == 0) return;

  auto t = target.begin();
  for (const auto& [path, s] : source) {
    for (; t != target.end() && t->first < path; ++t) {
      if (t->second) t->second->growBy(n);
    }
    if (!s) continue;
    if (t == target.end() || t->first != path) {
      t = target.emplace_hint(t, path, s->makeEmptyCopy());
    } else if (!t->second) {
      t->second = s->makeEmptyCopy();
    }
    s->copyTo(t->second, n);
    ++t;
  }
  for (; t != target.end(); ++t) {
    if (t->second) t->second->growBy(n);
  }
}

void transferNodeMap(CoreNodeTree& source, CoreNodeTree& target, std::uint64_t count) {
  walkSideBySide(
      source, target,
      [count](const QxNode& s, const QxNode* t) {
        if (isNone(s)) throwNoneHasNoChunks();
        if (t && !sameElementType(s, *t)) throwDifferentTypes();
        if (s.chunkCount() < count) QX_THROW(QXAPIException("Not enough chunks available to transfer."));
      },
      [](const QxNode&) {});

  // Target-only nodes: dropped when they hold nothing, else kept in step.
  auto settle = [count, &target](CoreNodeTree::iterator it) {
    if (!it->second || it->second->empty()) return target.erase(it);
    it->second->growBy(count);
    return std::next(it);
  };
  auto t = target.begin();
  for (auto& [path, s] : source) {
    while (t != target.end() && t->first < path) t = settle(t);
    if (!s) continue;
    if (t == target.end() || t->first != path) {
      t = target.emplace_hint(t, path, s->makeEmptyCopy());
    } else if (!t->second) {
      t->second = s->makeEmptyCopy();
    }
    s->transfer(t->second, count);
    ++t;
  }
  while (t != target.end()) t = settle(t);
}

}  // namespace qorvex
