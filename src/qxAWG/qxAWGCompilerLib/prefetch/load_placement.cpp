// Where each load happens: all up front when everything fits the cache (or
// prefetch is explicit), otherwise next to its plays, moved earlier where
// the plan allows and merged with an earlier load of the same waveform.
#include "qxAWG/qxAWGCompilerLib/prefetch/prefetch.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace qorvex::awg {
namespace {

// Bytes a load or play moves through the cache, per part.
std::uint32_t transferBytes(const Node& node) {
  const std::uint32_t parts = std::max<std::uint32_t>(node.parts, 1);
  const std::uint64_t bytes = node.sampleCount != 0
                                  ? static_cast<std::uint64_t>(node.sampleCount) * node.waveform->signal.channels
                                  : Prefetch::sizeInBytes(*node.waveform);
  return static_cast<std::uint32_t>(bytes / parts);
}

}  // namespace

std::uint32_t Prefetch::ownBalance(const Node& node) {
  if (!node.waveform) return 0;
  if (node.type == Node::typeLoad) return transferBytes(node);
  if (node.type == Node::typePlay && node.slotRelease != 0) return 0u - transferBytes(node);
  return 0;
}

std::uint32_t Prefetch::maxCoreBytes() const {
  auto sum = [this](std::size_t index) {
    std::uint64_t total = 0;
    for (const auto& w : coreWaveformLists_.at(index)) total += sizeInBytes(*w);
    return total;
  };
  std::uint64_t most = 0;
  if (isCorvanMultiCore()) {
    for (std::size_t i = 0; i < coreWaveformLists_.size(); ++i) most = std::max(most, sum(i));
  } else if (settings_.coreIndex != std::numeric_limits<std::uint64_t>::max()) {
    most = sum(settings_.coreIndex);
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(most, std::numeric_limits<std::uint32_t>::max()));
}

void Prefetch::insertAfter(const NodePtr& anchor, const NodePtr& node) {
  if (anchor->next) {
    anchor->next->insertBefore(node);
  } else {
    anchor->next = node;
    node->prev = anchor;
  }
}

void Prefetch::place() {
  const bool fits = maxCoreBytes() <= constants_.cacheSize;
  const bool brisk = settings_.deviceType == deviceBriskSG || settings_.deviceType == deviceBriskQC;
  if (brisk && !fits) QX_THROW(QXAWGCompilerException(formatMessage(49)));

  NodePtr anchor = root_;
  if (settings_.explicitPrefetch || fits) {
    upFront_ = true;
    anchor = loadAllUpFront(root_);
  }
  if (anchor) {
    if (isCorvanMultiCore()) {
      insertAfter(anchor, makeNode(Node::typeSyncMosket, anchor->asmID));
    } else if (brisk) {
      insertAfter(anchor, makeNode(Node::typeAwgReady, anchor->asmID));
    }
  }
  if (!upFront_) {
    if (warn_) warn_(formatMessage(isCorvanMultiCore() ? 47 : 48));
    hoistLoads(root_);
  }
  moveLoadsBeforeSync(root_);
  root_->effectiveConfig = root_->config;
  propagate(root_);
  allocateWalk(root_, cache_);
}

Prefetch::NodePtr Prefetch::loadAllUpFront(const NodePtr& root) {
  if (!root || !root->next) return root;
  auto& list = coreWaveformLists_.at(settings_.coreIndex);

  // The loads of each waveform in the order one search from the start finds
  // them. Unlinking a load leaves the order of the others unchanged, so one
  // walk serves every waveform.
  std::unordered_map<const Waveform*, std::vector<NodePtr>> loadsOf;
  {
    std::vector<NodePtr> stack{root->next};
    while (!stack.empty()) {
      const auto node = std::move(stack.back());
      stack.pop_back();
      if (node->type == Node::typeLoad && node->waveform) loadsOf[node->waveform.get()].push_back(node);
      if (node->next) stack.push_back(node->next);
      for (auto it = node->alternatives.rbegin(); it != node->alternatives.rend(); ++it)
        if (*it) stack.push_back(*it);
      if (node->body) stack.push_back(node->body);
    }
  }

  NodePtr anchor = root;
  for (const auto& waveform : list) {
    if (waveform->loadFlags == 0) continue;
    auto load = makeNode(Node::typeLoad, anchor->asmID);
    load->waveform = waveform;
    if (settings_.explicitPrefetch) {
      load->addressRegister = nextRegisterId();
      load->emitPrefetch = waveform->inCache ? 1 : 0;
    } else {
      load->cacheRegister = nextRegisterId();
    }
    insertAfter(anchor, load);
    anchor = load;

    const auto found = loadsOf.find(waveform.get());
    if (found == loadsOf.end()) continue;
    for (const auto& u : found->second) {
      load->plays.insert(load->plays.end(), u->plays.begin(), u->plays.end());
      for (const auto& weakPlay : u->plays) {
        if (const auto play = weakPlay.lock()) {
          play->load = load;
          regOf(*play) = regOf(*load);
        }
      }
      Node::replaceLink(u->prev.lock(), u, u->next);
    }
  }
  return anchor;
}

void Prefetch::mergeLoads(NodePtr a, const NodePtr& b) {
  if (!a || !b || a->type != Node::typeLoad || b->type != Node::typeLoad) return;
  if (!b->lockedLoad()) {
    for (const auto& weakPlay : a->plays) {
      const auto play = weakPlay.lock();
      if (!play) continue;
      // A play linked to b is in b's list already (every path that links a
      // play also lists it); only the others need the search.
      const bool listed = play->lockedLoad() == b ||
                          std::any_of(b->plays.begin(), b->plays.end(),
                                      [&](const std::weak_ptr<Node>& p) { return p.lock() == play; });
      play->load = b;
      regOf(*play) = regOf(*b);
      if (!listed) b->plays.push_back(play);
    }
  }
  Node::remove(a);
}

std::int32_t Prefetch::balance(const NodePtr& node) const {
  std::uint32_t total = 0;
  std::vector<const Node*> stack;
  if (node) stack.push_back(node.get());
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    total += ownBalance(*n);
    if (n->next) stack.push_back(n->next.get());
    if (n->body) stack.push_back(n->body.get());
    for (const auto& a : n->alternatives)
      if (a) stack.push_back(a.get());
  }
  return static_cast<std::int32_t>(total);
}

void Prefetch::hoistLoads(const NodePtr& root) {
  // Moving or merging a load can only change what the walk decides for
  // nodes at or behind the load's new place: a load's fate depends on its
  // predecessors alone. Instead of walking again from the root, the walk
  // resumes where the change happened, with the stack the walk from the root
  // would have there. Each item remembers the node that pushed it.
  struct Item {
    NodePtr node;
    const Node* pusher;
  };
  std::vector<Item> stack{{root, nullptr}};
  auto push = [&stack](const NodePtr& node, const Node* pusher) {
    if (node) stack.push_back({node, pusher});
  };
  // g now stands in front of container d: drop what d pushed, resume at g.
  auto resumeBefore = [&](const NodePtr& g, const Node* container) {
    if (restartFromRoot_) return push(root, nullptr);
    while (!stack.empty() && stack.back().pusher == container) stack.pop_back();
    push(g, nullptr);
  };
  // A merged load is gone: resume at the node that took its place.
  auto resumeAt = [&](const NodePtr& successor) { push(restartFromRoot_ ? root : successor, nullptr); };
  const auto explicitPrefetch = settings_.explicitPrefetch;

  while (!stack.empty()) {
    const auto g = std::move(stack.back().node);
    stack.pop_back();
    const auto d = g->prev.lock();
    if (restartFromRoot_ && d && d->next != g && d->body != g &&
        std::find(d->alternatives.begin(), d->alternatives.end(), g) == d->alternatives.end())
      continue;  // left the plan while it waited on the stack

    if (d && g->freeBytes > 0) {
      const auto b = static_cast<std::uint32_t>(balance(g));
      if (g->freeBytes >= b) g->freeBytes -= b;
    }
    if (g->type == Node::typeBranch) {
      push(g->next, g.get());
      for (const auto& a : g->alternatives) push(a, g.get());
      continue;
    }
    if (g->type == Node::typeLoop) {
      push(g->next, g.get());
      push(g->body, g.get());
      continue;
    }
    if (g->type != Node::typeLoad || !d) {
      push(g->next, g.get());
      continue;
    }
    // A load of nothing needs no cache room: every move test passes for it,
    // and moved into a loop and out again it would cycle for ever.
    const std::uint32_t size = g->waveform ? sizeInBytes(*g->waveform) / std::max<std::uint32_t>(g->parts, 1) : 0;
    if (size == 0) {
      push(g->next, g.get());
      continue;
    }

    if (d->type == Node::typeSetvar && d->offsetRegister == g->offsetRegister) {
      const auto dd = d->prev.lock();
      if (dd && dd->type != Node::typeLoop) g->asmID = d->asmID;
      push(g->next, g.get());
      continue;
    }

    if (d->type == Node::typePlay) {
      if (Node::sameLoad(*g, *d)) {
        const auto target = d->lockedLoad();
        if (g->parts < 2 && target && target != g) {
          d->slotRelease = 0;
          const auto after = g->next;
          mergeLoads(g, target);
          resumeAt(after);
        } else {
          push(g->next, g.get());
        }
        continue;
      }
      const auto dd = d->prev.lock();
      const std::uint32_t f = dd ? dd->freeBytes : 0;
      if (f >= size) {
        d->swapWithNext(g);
        g->asmID = d->asmID;
        resumeBefore(g, d.get());
      } else {
        push(g->next, g.get());
      }
      continue;
    }

    if (d->type == Node::typeLoad) {
      g->asmID = d->asmID;
      bool merged = false;
      for (auto v = d; v && v->waveform;) {
        if (Node::sameLoad(*g, *v)) {
          const auto after = g->next;
          mergeLoads(g, v);
          resumeAt(after);
          merged = true;
          break;
        }
        const auto up = v->prev.lock();
        v = up && up->type == Node::typeLoad ? up : nullptr;
      }
      if (!merged) push(g->next, g.get());
      continue;
    }

    if (d->freeBytes < size) {
      if (d->type == Node::typeWtrig) {
        d->swapWithNext(g);
        resumeBefore(g, d.get());
      } else {
        push(g->next, g.get());
      }
      continue;
    }
    if (d->type == Node::typeLoop) {
      const bool isNext = d->next == g;
      if (isNext && !d->body) {
        // Nothing to move into: the load stays behind the loop.
        push(g->next, g.get());
        continue;
      }
      if (isNext) {
        ++g->loopVisits;
        const auto last = Node::lastOfChain(d->body);
        g->asmID = last->asmID;
        const auto after = g->next;
        Node::replaceLink(d, g, after);
        Node::replaceLink(last, nullptr, g);
        g->next.reset();
        // The body's end comes before the loop's successor.
        if (restartFromRoot_) {
          push(root, nullptr);
        } else {
          push(after, d.get());
          push(g, nullptr);
        }
        continue;
      }
      if (g->loopVisits > 0) {
        --g->loopVisits;
      } else if (!g->lockedLoad()) {
        const auto copy = g->clone();
        const auto last = Node::lastOfChain(g);
        copy->asmID = last->asmID;
        copy->load = g;
        regOf(*copy) = explicitPrefetch ? g->addressRegister : g->cacheRegister;
        Node::replaceLink(last, nullptr, copy);
      }
    }
    d->swapWithNext(g);
    resumeBefore(g, d.get());
  }
}

void Prefetch::moveLoadsBeforeSync(const NodePtr& root) {
  NodePtr lastSync;
  std::vector<NodePtr> stack{root};
  while (!stack.empty()) {
    const auto node = std::move(stack.back());
    stack.pop_back();
    if (!node) continue;
    if (node->next) stack.push_back(node->next);
    for (const auto& a : node->alternatives)
      if (a) stack.push_back(a);
    if (node->body) stack.push_back(node->body);
    if (node->type == Node::typeSyncVornik) {
      lastSync = node;
    } else if (node->type == Node::typeLoad) {
      if (lastSync) lastSync->swapWithNext(node);
    } else {
      lastSync.reset();
    }
  }
}

}  // namespace qorvex::awg
