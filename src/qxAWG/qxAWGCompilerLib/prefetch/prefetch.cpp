// The planner object and the passes that prepare the plan before the
// wavetable places the waveforms: implicit loads, branch compaction, loop
// copies of setvars, shared loads of locked waveforms, concurrency and the
// waveform pass; also markFixed for FIFO play mode.
#include "qxAWG/qxAWGCompilerLib/prefetch/prefetch.hpp"

#include "qxAWG/qxAWGCompilerLib/backend/asm_commands.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_sizing.hpp"

#include <algorithm>
#include <limits>

namespace qorvex::awg {

Prefetch::Prefetch(PrefetchSettings settings, const DeviceConstants& constants,
                   std::shared_ptr<AsmCommands> asmCommands, std::shared_ptr<Resources> resources,
                   WarningCallback warn)
    : settings_(settings),
      constants_(constants),
      asmCommands_(std::move(asmCommands)),
      resources_(std::move(resources)),
      cache_(std::make_shared<Cache>(constants.cacheSize, constants.cacheGranularity, settings.explicitPrefetch)),
      coreWaveformLists_(settings.coreCount),
      coreWaveformSets_(settings.coreCount),
      warn_(std::move(warn)) {}

std::uint32_t Prefetch::sizeInBytes(const Waveform& waveform) {
  // The waveform producers refuse anything near 4 GiB; never wrap.
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(awg::sizeInBytes(waveform), std::numeric_limits<std::uint32_t>::max()));
}

bool Prefetch::isCorvanMultiCore() const {
  return settings_.deviceType == deviceCorvan && settings_.coreCount > 1;
}

std::int32_t& Prefetch::regOf(Node& node) const {
  return settings_.explicitPrefetch ? node.addressRegister : node.cacheRegister;
}

std::int32_t Prefetch::regOf(const Node& node) const {
  return settings_.explicitPrefetch ? node.addressRegister : node.cacheRegister;
}

bool Prefetch::isZeroPlay(const Node& node) const {
  return (node.type == Node::typePlay || node.type == Node::typeTable) && node.config.noWaveform;
}

bool Prefetch::isSilentPlay(const Node& node) const {
  if (node.type != Node::typePlay || !constants_.noLoadPlays) return false;
  if (!node.config.noWaveform && !node.config.hold) return false;
  return node.config.rate == 0 || (node.config.rate == -1 && node.globalRate < 1);
}

std::vector<Prefetch::WaveformPtr>& Prefetch::coreWaveformList(std::size_t index) {
  return coreWaveformLists_.at(index);
}

void Prefetch::buildRoot(const NodePtr& firstNode, AsmEntry& startEntry) {
  root_ = makeNode(Node::typeLoad, startEntry.asmId);
  startEntry.node = root_;
  root_->next = firstNode;
  root_->freeBytes = cache_->size();
  setBackLinks();
}

void Prefetch::setBackLinks() {
  std::vector<NodePtr> stack{root_};
  while (!stack.empty()) {
    const auto node = std::move(stack.back());
    stack.pop_back();
    auto link = [&](const NodePtr& child) {
      if (!child) return;
      child->prev = node;
      stack.push_back(child);
    };
    link(node->next);
    for (const auto& a : node->alternatives) link(a);
    link(node->body);
  }
}

void Prefetch::prepare() {
  preparationWalk();
  concurrencyPass();
  waveformPass();
}

void Prefetch::registerWaveforms(Node& node, std::uint8_t flag) {
  auto enter = [&](const WaveformPtr& waveform, std::size_t core) {
    waveform->loadFlags |= flag;
    if (coreWaveformSets_.at(core).insert(waveform.get()).second) coreWaveformLists_[core].push_back(waveform);
  };
  if (node.coreWaveforms.size() != settings_.coreCount) {
    if (node.waveform) enter(node.waveform, settings_.coreIndex);
    return;
  }
  for (std::size_t i = 0; i < node.coreWaveforms.size(); ++i)
    if (node.coreWaveforms[i]) enter(node.coreWaveforms[i], i);
}

Prefetch::NodePtr Prefetch::createLoadFor(Node& node) {
  if (node.lockedLoad() || isZeroPlay(node)) return nullptr;
  const auto reg = nextRegisterId();
  auto load = makeNode(Node::typeLoad, node.asmID);
  load->waveform = node.waveform;
  load->offsetRegister = node.offsetRegister;
  regOf(*load) = reg;
  node.load = load;
  regOf(node) = reg;
  load->plays.push_back(node.self());
  registerWaveforms(node, 1);
  return load;
}

void Prefetch::ensureLoad(Node& node) {
  if (auto load = createLoadFor(node)) node.insertBefore(load);
}

void Prefetch::preparationWalk() {
  // Each entry carries the loops around it that it sits in through their
  // bodies (an index into loops, -1 for none): a setvar gets a copy at the
  // head of each of them without climbing its whole chain.
  struct Enclosing {
    Node* loop;
    int outer;
  };
  struct Item {
    NodePtr node;
    int enclosing;
  };
  std::vector<Enclosing> loops;
  std::vector<Item> stack{{root_, -1}};
  while (!stack.empty()) {
    auto [node, enclosing] = std::move(stack.back());
    stack.pop_back();
    if (!node) continue;
    auto pushNext = [&] {
      if (node->next) stack.push_back({node->next, enclosing});
    };
    switch (node->type) {
      case Node::typeLoad:
        if (node->waveform && node->plays.empty()) registerWaveforms(*node, 1);
        pushNext();
        break;
      case Node::typePlay:
      case Node::typeTable:
        ensureLoad(*node);
        pushNext();
        break;
      case Node::typeBranch: {
        auto& alts = node->alternatives;
        const auto before = alts.size();
        std::erase_if(alts, [](const NodePtr& a) { return !a; });
        if (alts.size() != before) node->emptyAlternative = 1;
        const auto predecessor = node->prev.lock();
        if (alts.empty() && predecessor) {
          const auto successor = node->next;
          Node::replaceLink(predecessor, node, successor);
          if (successor) stack.push_back({successor, enclosing});
        } else {
          pushNext();
          for (const auto& a : alts) stack.push_back({a, enclosing});
        }
        break;
      }
      case Node::typeLoop:
        pushNext();
        if (node->body) {
          loops.push_back({node.get(), enclosing});
          stack.push_back({node->body, static_cast<int>(loops.size()) - 1});
        }
        break;
      case Node::typeSetvar:
        for (int i = enclosing; i >= 0; i = loops[i].outer) {
          auto copy = makeNode(Node::typeSetvar, node->asmID);
          copy->offsetRegister = node->offsetRegister;
          loops[i].loop->body->insertBefore(copy);
        }
        pushNext();
        break;
      case Node::typeLock:
        if (!settings_.explicitPrefetch) handleLock(node);
        pushNext();
        break;
      case Node::typeDummyPlay:
        registerWaveforms(*node, 1);
        pushNext();
        break;
      case Node::typePlainLoad:
        registerWaveforms(*node, 0);
        pushNext();
        break;
      default:
        pushNext();
        break;
    }
  }
}

void Prefetch::handleLock(const NodePtr& lock) {
  NodePtr shared;
  NodePtr from = lock->next;
  while (const auto play = findPlay(from, lock->waveform)) {
    auto old = play->lockedLoad();
    if (old) {
      auto taken = old;
      Node::remove(taken);
    }
    if (shared) {
      mergeLoads(old, shared);
    } else {
      old.reset();  // gone from the plan: the play has no live load any more
      shared = createLoadFor(*play);
      if (shared) {
        shared->asmID = lock->asmID;
        lock->insertBefore(shared);
      }
    }
    from = play->next;
  }
}

Prefetch::NodePtr Prefetch::findPlay(const NodePtr& start, const WaveformPtr& waveform) const {
  std::vector<NodePtr> stack{start};
  while (!stack.empty()) {
    const auto node = std::move(stack.back());
    stack.pop_back();
    if (!node) return nullptr;
    if (node->type == Node::typePlay && node->waveform == waveform) return node;
    if (node->type == Node::typeUnlock && node->waveform == waveform) continue;
    if (node->next) stack.push_back(node->next);
    if (node->body) stack.push_back(node->body);
    for (const auto& a : node->alternatives) stack.push_back(a);
  }
  return nullptr;
}

void Prefetch::concurrencyPass() {
  std::vector<NodePtr> stack{root_};
  while (!stack.empty()) {
    const auto node = std::move(stack.back());
    stack.pop_back();
    if (node->type == Node::typeBranch) {
      const auto m = static_cast<std::int32_t>(node->alternatives.size()) + node->concurrency - 1;
      maxConcurrency_ = std::max<std::uint32_t>(maxConcurrency_, static_cast<std::uint32_t>(std::max(m, 0)));
      if (node->next) {
        node->next->concurrency = node->concurrency;
        stack.push_back(node->next);
      }
      for (const auto& a : node->alternatives) {
        if (a && a->concurrency < m) {
          a->concurrency = m;
          stack.push_back(a);
        }
      }
    } else if (node->type == Node::typePlay || node->type == Node::typeTable) {
      if (node->next) {
        node->next->concurrency = node->concurrency == 0 ? 1 : node->concurrency;
        stack.push_back(node->next);
      }
    } else {
      for (const auto& child : {node->next, node->body}) {
        if (!child) continue;
        child->concurrency = node->concurrency;
        stack.push_back(child);
      }
    }
  }
}

void Prefetch::waveformPass() {
  std::vector<NodePtr> stack{root_};
  while (!stack.empty()) {
    const auto node = std::move(stack.back());
    stack.pop_back();
    if (node->next) stack.push_back(node->next);
    if (node->body) stack.push_back(node->body);
    for (const auto& a : node->alternatives)
      if (a) stack.push_back(a);
    if (node->type != Node::typePlay || isZeroPlay(*node) || !node->waveform) continue;

    auto& waveform = *node->waveform;
    auto& signal = waveform.signal;
    const std::uint64_t length = signal.length;
    if (length != 0) {
      const std::uint64_t padded = storedLength(length, waveform.minLength, constants_);
      if (padded != length && !signal.isPlaceholder) {
        signal.samples.resize(padded * signal.channels, 0.0);
        signal.markers.resize(padded * signal.channels, 0);
      }
      signal.length = padded;
    }

    const std::uint64_t bytes = sizeInBytes(waveform);
    const std::uint64_t cacheSize = constants_.cacheSize;
    const std::uint64_t half = std::max<std::uint64_t>(cacheSize / 2, 1);
    const std::uint64_t concurrency = maxConcurrency_;
    const std::uint64_t share = cacheSize / std::max<std::uint64_t>(concurrency, 1);
    std::uint64_t parts = 1;
    if (share < bytes && node->sampleCount == 0) parts = concurrency * bytes / half + 1;
    const std::uint64_t played = static_cast<std::uint64_t>(signal.channels) * node->sampleCount;
    if (share < played) parts = played * concurrency / half + 1;
    if (parts > 1) {
      node->parts = static_cast<std::uint32_t>(std::min<std::uint64_t>(parts, std::numeric_limits<std::uint32_t>::max()));
      node->addressRegister = nextRegisterId();
      if (const auto load = node->lockedLoad()) {
        load->addressRegister = node->addressRegister;
        load->parts = node->parts;
      }
    }
  }
}

void Prefetch::markFixed() {
  bool first = true;
  const std::uint64_t pageBytes = static_cast<std::uint64_t>(constants_.fifoMaxPages) * constants_.pageSize;
  const std::uint64_t prefetchBytes = static_cast<std::uint64_t>(constants_.prefetchPages) * constants_.pageSize;
  std::vector<NodePtr> stack{root_};
  while (!stack.empty()) {
    const auto node = std::move(stack.back());
    stack.pop_back();
    if (node->next) stack.push_back(node->next);
    for (const auto& a : node->alternatives)
      if (a) stack.push_back(a);
    if (node->body) stack.push_back(node->body);
    if (node->type != Node::typePlay || !node->waveform || node->waveform->fixed) continue;

    auto& waveform = *node->waveform;
    if (waveform.allocSize < pageBytes || first) {
      waveform.fixed = true;
      first = false;
      continue;
    }
    for (auto v = node->prev.lock(); v; v = v->prev.lock()) {
      if (v->type == Node::typePlay) {
        if (static_cast<std::uint64_t>(v->sampleCount) * constants_.bitsPerSample / 8 > prefetchBytes) break;
        if (v->waveform && !v->waveform->fixed) {
          waveform.fixed = true;
          break;
        }
      } else if (v->type == Node::typeBranch || v->type == Node::typeLoop) {
        waveform.fixed = true;
        break;
      }
    }
  }
}

}  // namespace qorvex::awg
