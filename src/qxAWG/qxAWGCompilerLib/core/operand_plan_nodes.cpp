#include "qxAWG/qxAWGCompilerLib/core/operand_plan_nodes.hpp"

#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"

#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qorvex::awg {

namespace {

// Every node below the given ones (through loop bodies and branch paths,
// along each child chain); the given ones themselves only when below another.
void addDescendants(const std::vector<Node*>& roots, std::unordered_set<Node*>& below) {
  std::vector<Node*> pending;
  const auto push = [&](Node* chain) {
    for (Node* n = chain; n != nullptr; n = n->next.get())
      if (below.insert(n).second) pending.push_back(n);
  };
  const auto children = [&](Node* n) {
    push(n->body.get());
    for (const auto& a : n->alternatives) push(a.get());
  };
  for (Node* r : roots) children(r);
  while (!pending.empty()) {
    Node* n = pending.back();
    pending.pop_back();
    children(n);
  }
}

}  // namespace

std::shared_ptr<Node> joinPlanChains(const std::shared_ptr<Node>& first, const std::shared_ptr<Node>& then) {
  if (!first) return then;
  if (then) {
    const auto last = Node::lastOfChain(first);
    last->next = then;
    then->prev = last;
  }
  return first;
}

void keepOperandPlanNodes(EvalResults& result) {
  std::unordered_map<Node*, std::size_t> position;
  std::vector<std::shared_ptr<Node>> inList;
  for (std::size_t i = 0; i < result.asmList.size(); ++i) {
    const auto& node = result.asmList[i].node;
    // An assignment's marker of the register it sets is not part of the
    // plan (only an indexed play's own offset marker is): left as it is.
    if (node && node->type != Node::typeSetvar && position.emplace(node.get(), i).second) inList.push_back(node);
  }
  if (inList.empty()) return;
  std::vector<std::shared_ptr<Node>> chain;
  for (auto n = result.node; n; n = n->next) chain.push_back(n);
  std::unordered_set<Node*> reached;
  std::vector<Node*> chainRoots;
  for (const auto& n : chain) {
    reached.insert(n.get());
    chainRoots.push_back(n.get());
  }
  addDescendants(chainRoots, reached);
  std::vector<std::shared_ptr<Node>> dropped;
  std::vector<Node*> droppedRoots;
  for (const auto& n : inList) {
    if (reached.count(n.get()) == 0) {
      dropped.push_back(n);
      droppedRoots.push_back(n.get());
    }
  }
  if (dropped.empty()) return;
  std::unordered_set<Node*> belowDropped;
  addDescendants(droppedRoots, belowDropped);
  std::vector<std::shared_ptr<Node>> top;
  for (const auto& n : dropped)
    if (belowDropped.count(n.get()) == 0) top.push_back(n);
  // Merge by list position; a chain node without an entry keeps its place
  // behind its predecessor.
  std::vector<std::shared_ptr<Node>> merged;
  merged.reserve(chain.size() + top.size());
  std::size_t t = 0;
  std::size_t lastPosition = 0;
  for (const auto& n : chain) {
    const auto found = position.find(n.get());
    if (found != position.end()) {
      lastPosition = found->second;
      while (t < top.size() && position[top[t].get()] < lastPosition) merged.push_back(top[t++]);
    }
    merged.push_back(n);
  }
  while (t < top.size()) merged.push_back(top[t++]);
  for (std::size_t i = 0; i + 1 < merged.size(); ++i) {
    merged[i]->next = merged[i + 1];
    merged[i + 1]->prev = merged[i];
  }
  merged.back()->next = nullptr;
  result.node = merged.front();
}

}  // namespace qorvex::awg
