// Runs the plan against the cache model in program order: every load gets
// its slot, a load whose waveform is still cached gives way to the earlier
// load, and every play must have a load. Each branch alternative and loop
// body runs on its own copy of the cache.
#include "qxAWG/qxAWGCompilerLib/prefetch/prefetch.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>

namespace qorvex::awg {

void Prefetch::allocateWalk(const NodePtr& start, const std::shared_ptr<Cache>& cache) {
  for (auto n = start; n;) {
    // A merged load leaves the plan and loses its successor link.
    const auto following = n->next;
    switch (n->type) {
      case Node::typeLoad: {
        if (!n->waveform) break;
        const auto source = n->lockedLoad();
        if (source && source->cacheSlot && source->cacheSlot->count > 1) {
          n->cacheSlot = source->cacheSlot;
        } else if (source && cache->contains(source->cacheSlot)) {
          cache->reclaim(source->cacheSlot);
          const auto holder = findLoadOf(source->cacheSlot);
          if (holder != n) mergeLoads(n, holder);
        } else {
          const auto firstPlay = n->plays.empty() ? nullptr : n->plays.front().lock();
          if (upFront_ || (firstPlay && firstPlay->sampleCount == 0)) {
            n->cacheSlot = cache->allocate(n->waveform, sizeInBytes(*n->waveform), maxConcurrency_, upFront_);
          } else if (firstPlay) {
            const auto bytes = static_cast<std::uint64_t>(n->waveform->signal.channels) * firstPlay->sampleCount * 2;
            n->cacheSlot = cache->allocate(n->waveform, static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xffffffffu)),
                                           maxConcurrency_, false);
          }
        }
        break;
      }
      case Node::typePlay:
      case Node::typeTable:
        if (const auto load = n->lockedLoad()) {
          cache->play(load->cacheSlot, n->slotRelease);
        } else if (!isZeroPlay(*n)) {
          QX_THROW(QXAWGCompilerException(formatMessageArgs(158, std::string("play without load"))));
        }
        break;
      case Node::typeBranch:
        for (const auto& a : n->alternatives)
          if (a) allocateWalk(a, cache->clone());
        break;
      case Node::typeLoop:
        if (n->body) allocateWalk(n->body, cache->clone());
        break;
      case Node::typeLock:
        if (n->waveform) n->waveform->locked = true;
        break;
      case Node::typeUnlock:
        if (n->waveform) n->waveform->locked = false;
        break;
      default:
        break;
    }
    n = following;
  }
}

Prefetch::NodePtr Prefetch::findLoadOf(const Cache::PointerPtr& slot) const {
  if (!slot || !root_) return nullptr;
  std::vector<NodePtr> stack{root_};
  while (!stack.empty()) {
    const auto node = std::move(stack.back());
    stack.pop_back();
    if (node->type == Node::typeLoad && node->waveform && node->waveform == slot->waveform) return node;
    for (const auto& a : node->alternatives)
      if (a) stack.push_back(a);
    if (node->body) stack.push_back(node->body);
    if (node->next) stack.push_back(node->next);
  }
  return nullptr;
}

}  // namespace qorvex::awg
