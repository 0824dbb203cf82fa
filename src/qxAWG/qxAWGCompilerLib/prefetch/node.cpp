#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <new>

namespace qorvex::awg {

Node::Node(std::int32_t type_, std::int32_t asmId) : asmID(asmId), type(type_) {}

Node::~Node() {
  // An unrolled loop makes chains of 10^5 nodes: release them one by one
  // instead of through nested destructor calls.
  std::vector<std::shared_ptr<Node>> pending;
  auto take = [&pending](std::shared_ptr<Node>& link) noexcept {
    if (link && link.use_count() == 1) {
      try {
        pending.push_back(std::move(link));
        return;
      } catch (const std::bad_alloc&) {
        // No memory for the list: this link goes the nested way.
      }
    }
    link.reset();
  };
  take(next);
  take(body);
  for (auto& a : alternatives) take(a);
  while (!pending.empty()) {
    auto node = std::move(pending.back());
    pending.pop_back();
    take(node->next);
    take(node->body);
    for (auto& a : node->alternatives) take(a);
  }
}

namespace {
thread_local std::uint64_t nodeCounter = 0;
}

std::uint64_t nodesMade() { return nodeCounter; }

std::shared_ptr<Node> makeNode(std::int32_t type, std::int32_t asmId) {
  ++nodeCounter;
  auto node = std::make_shared<Node>(type, asmId);
  node->self_ = node;
  return node;
}

std::shared_ptr<Node> Node::clone() const {
  auto copy = makeNode(type, asmID);
  copy->waveform = waveform;
  copy->coreWaveforms = coreWaveforms;
  copy->parts = parts;
  copy->plays.insert(copy->plays.end(), plays.begin(), plays.end());
  copy->cacheRegister = cacheRegister;
  copy->addressRegister = addressRegister;
  copy->offsetRegister = offsetRegister;
  copy->lengthRegister = lengthRegister;
  copy->triggerValue = triggerValue;
  return copy;
}

void Node::replaceLink(const std::shared_ptr<Node>& parent, const std::shared_ptr<Node>& old,
                       const std::shared_ptr<Node>& replacement) {
  if (!parent) return;
  if (parent->next == old) {
    parent->next = replacement;
  } else if (parent->type == typeBranch) {
    auto& alts = parent->alternatives;
    const auto it = std::find(alts.begin(), alts.end(), old);
    if (it != alts.end()) {
      if (replacement) {
        *it = replacement;
      } else {
        alts.erase(it);
      }
    }
  } else if (parent->body == old) {
    parent->body = replacement;
  }
  if (replacement) replacement->prev = parent;
}

void Node::remove(std::shared_ptr<Node>& node) {
  if (!node) return;
  const auto keep = node;  // the links below may hold the last other owner
  const auto predecessor = node->prev.lock();
  if (node->next) {
    const auto successor = node->next;
    successor->prev = predecessor;
    replaceLink(predecessor, node, successor);
    node->next.reset();
  } else {
    replaceLink(predecessor, node, nullptr);
  }
  if (node->body) {
    auto head = node->body;
    remove(head);
  }
  for (auto& alternative : node->alternatives) {
    if (!alternative) continue;
    auto head = std::move(alternative);
    alternative.reset();
    remove(head);
  }
  node.reset();
}

void Node::insertBefore(const std::shared_ptr<Node>& newNode) {
  const std::shared_ptr<Node> me(self_);  // throws bad_weak_ptr without a shared owner
  const auto predecessor = prev.lock();
  newNode->next = me;
  newNode->prev = predecessor;
  replaceLink(predecessor, me, newNode);
  prev = newNode;
}

void Node::swapWithNext(const std::shared_ptr<Node>& follower) {
  const std::shared_ptr<Node> me(self_);
  if (!follower || follower->prev.lock() != me)
    QX_THROW(QXAWGCompilerException(formatMessageArgs(158, formatMessageArgs(160))));
  // The follower takes the position of the nearest node above that emits
  // instructions of its own.
  std::shared_ptr<Node> position = me;
  while (position && (position->type == typeBranch || position->type == typeLoop)) position = position->prev.lock();
  if (position && position->asmID > 0) follower->asmID = position->asmID;

  const auto predecessor = prev.lock();
  const auto after = follower->next;
  replaceLink(predecessor, me, follower);
  if (!predecessor) follower->prev.reset();
  replaceLink(follower, after, me);
  replaceLink(me, follower, after);
}

bool Node::sameLoad(const Node& a, const Node& b) {
  return a.waveform == b.waveform && a.parts == b.parts && a.offsetRegister == b.offsetRegister;
}

bool Node::setsPrecompBeforeNextPlay(const std::shared_ptr<Node>& node) {
  for (auto n = node; n; n = n->next) {
    if (n->type == typeSetPrecomp) return true;
    if (n->type == typePlay || n->type == typeBranch || n->type == typeLoop) return false;
  }
  return true;
}

std::shared_ptr<Node> Node::lastOfChain(std::shared_ptr<Node> node) {
  while (node && node->next) node = node->next;
  return node;
}

}  // namespace qorvex::awg
