#include "simserver/node_tree.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace qorvex::simserver {

bool isStreaming(NodeKind kind) {
  switch (kind) {
    case NodeKind::demodSample:
    case NodeKind::auxInSample:
    case NodeKind::dioSample:
    case NodeKind::counterSample:
    case NodeKind::impedanceSample:
    case NodeKind::scopeWave:
    case NodeKind::pidErrorSample:
      return true;
    default:
      return false;
  }
}

void NodeTree::add(NodeSpec spec, NodeValue initial) {
  std::string path = normalize(spec.path);  // looked up in lower case
  nodes_.insert_or_assign(path, Node{std::move(spec), std::move(initial)});
}

Node* NodeTree::find(std::string_view path) {
  auto it = nodes_.find(normalize(path));
  return it == nodes_.end() ? nullptr : &it->second;
}

const Node* NodeTree::find(std::string_view path) const {
  auto it = nodes_.find(normalize(path));
  return it == nodes_.end() ? nullptr : &it->second;
}

bool NodeTree::isBranch(std::string_view path) const {
  std::string prefix = normalize(path) + "/";
  auto it = nodes_.lower_bound(prefix);
  return it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

std::string NodeTree::normalize(std::string_view expression) {
  std::size_t b = 0, e = expression.size();
  while (b < e && std::isspace(static_cast<unsigned char>(expression[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(expression[e - 1]))) --e;
  std::string out;
  out.reserve(e - b + 1);
  for (std::size_t i = b; i < e; ++i) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(expression[i]))));
  while (!out.empty() && out.back() == '/') out.pop_back();
  if (!out.empty() && out.front() != '/') out.insert(out.begin(), '/');
  return out;
}

bool NodeTree::globMatch(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: linear for '*'-only patterns.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p, ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<Node*> NodeTree::leaves(std::string_view expression) {
  std::string expr = normalize(expression);
  std::vector<Node*> out;
  bool wildcard = expr.find('*') != std::string::npos;
  if (!wildcard && !expr.empty()) {
    // A plain path names itself and what lies below it: one ordered range
    // of the map, found without walking every node (a subscription per
    // path of a thousand stays cheap).
    for (auto it = nodes_.lower_bound(expr); it != nodes_.end(); ++it) {
      const std::string& path = it->first;
      if (path.compare(0, expr.size(), expr) != 0) break;
      if (path.size() == expr.size() || path[expr.size()] == '/') out.push_back(&it->second);
    }
    return out;
  }
  for (auto& [path, node] : nodes_) {
    bool selected;
    if (wildcard) {
      selected = globMatch(expr, path);
      // A pattern may also name branches: take what lies below them.
      for (std::size_t slash = path.find('/', 1); !selected && slash != std::string::npos; slash = path.find('/', slash + 1))
        selected = globMatch(expr, std::string_view(path).substr(0, slash));
    } else {
      selected = path == expr || expr.empty() || (path.size() > expr.size() && path.compare(0, expr.size(), expr) == 0 && path[expr.size()] == '/');
    }
    if (selected) out.push_back(&node);
  }
  return out;
}

namespace {

// Only channel 0 of numbered levels (for the base-channel flag).
bool isBaseChannel(const std::string& path) {
  std::size_t start = 1;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view level(path.data() + start, end - start);
    if (!level.empty() && std::all_of(level.begin(), level.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) && level != "0")
      return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::vector<std::string> NodeTree::list(std::string_view expression, std::uint32_t flags,
                                        const std::function<bool(const std::string&)>& isSubscribed) const {
  if (const auto comma = expression.find(','); comma != std::string_view::npos) {
    // Comma-joined expressions: each one's listing in turn, every path once.
    std::vector<std::string> all = list(expression.substr(0, comma), flags, isSubscribed);
    std::set<std::string> seen(all.begin(), all.end());
    for (auto& path : list(expression.substr(comma + 1), flags, isSubscribed))
      if (seen.insert(path).second) all.push_back(std::move(path));
    return all;
  }
  std::string expr = normalize(expression);
  bool wildcard = expr.find('*') != std::string::npos;
  bool recursive = flags & listflag::recursive;

  // Bases: the nodes (leaves or branches) that the expression names. Only a
  // wildcard needs the walk over every node; a plain path (the listing every
  // set makes) names a leaf or a branch found by lookup.
  std::set<std::string> bases;
  if (wildcard) {
    for (const auto& [path, node] : nodes_) {
      for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (globMatch(expr, path.substr(0, slash))) bases.insert(path.substr(0, slash));
      if (globMatch(expr, path)) bases.insert(path);
    }
  } else {
    const std::string branch = expr + "/";
    const auto below = nodes_.lower_bound(branch);
    if (nodes_.count(expr) || (below != nodes_.end() && below->first.compare(0, branch.size(), branch) == 0))
      bases.insert(expr);
  }
  if (expr.empty()) bases.insert("");

  auto leafPasses = [&](const Node& node) {
    bool streaming = isStreaming(node.spec.kind);
    if ((flags & listflag::settingsOnly) && !(node.spec.access & setting)) return false;
    if ((flags & listflag::streamingOnly) && !streaming) return false;
    if ((flags & listflag::excludeStreaming) && streaming) return false;
    if ((flags & listflag::excludeVectors) && node.spec.kind == NodeKind::vector) return false;
    if ((flags & listflag::getOnly) && (!(node.spec.access & readable) || streaming)) return false;
    if ((flags & listflag::subscribedOnly) && !(isSubscribed && isSubscribed(node.spec.path))) return false;
    if ((flags & listflag::baseChannel) && !isBaseChannel(node.spec.path)) return false;
    return true;
  };

  std::set<std::string> selected;  // absolute paths of leaves and branches
  std::map<std::string, std::string> baseOf;
  for (const auto& base : bases) {
    auto leaf = nodes_.find(base);
    if (leaf != nodes_.end()) {
      if (leafPasses(leaf->second)) selected.insert(base), baseOf.emplace(base, base.substr(0, base.rfind('/')));
      continue;
    }
    std::string prefix = base + "/";
    for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
      if (!leafPasses(it->second)) continue;
      const std::string& path = it->first;
      if (recursive) {
        selected.insert(path), baseOf.emplace(path, base);
        if (!(flags & listflag::leavesOnly))
          for (std::size_t slash = path.find('/', prefix.size()); slash != std::string::npos; slash = path.find('/', slash + 1))
            selected.insert(path.substr(0, slash)), baseOf.emplace(path.substr(0, slash), base);
      } else {
        std::size_t slash = path.find('/', prefix.size());
        if (slash == std::string::npos) {
          selected.insert(path), baseOf.emplace(path, base);
        } else if (!(flags & listflag::leavesOnly)) {
          selected.insert(path.substr(0, slash)), baseOf.emplace(path.substr(0, slash), base);
        }
      }
    }
  }

  std::vector<std::string> out;
  for (const auto& path : selected) {
    if (flags & listflag::absolute) {
      out.push_back(path);
    } else {
      const std::string& base = baseOf[path];
      std::string rel = path.size() > base.size() ? path.substr(base.size() + 1) : path.substr(path.rfind('/') + 1);
      out.push_back(rel);
    }
  }
  return out;
}

}  // namespace qorvex::simserver
