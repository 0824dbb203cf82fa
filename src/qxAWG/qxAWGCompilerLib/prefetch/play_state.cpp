// The play configuration, global rate and precompensation flags in force at
// every node, so the rewriting emits a configuration instruction only where
// the configuration really changes.
#include "qxAWG/qxAWGCompilerLib/prefetch/prefetch.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>

namespace qorvex::awg {
namespace {

const PlayConfig emptyConfig{};

}  // namespace

void Prefetch::initialiseAlternative(Node& head, const PlayConfig& state, std::int32_t rate,
                                     std::uint32_t precomp) const {
  if (head.type != Node::typePlay) head.config = state;
  if (head.type != Node::typeRate) head.globalRate = rate;
  if (head.type != Node::typeSetPrecomp) head.precompState = precomp;
  head.effectiveConfig = isSilentPlay(head) ? state : head.config;
}

void Prefetch::propagate(const NodePtr& start) {
  if (!start) return;
  PlayConfig state = start->effectiveConfig;
  std::int32_t rate = start->globalRate;
  std::uint32_t precomp = start->precompState;

  for (auto n = start; n; n = n->next) {
    switch (n->type) {
      case Node::typePlay:
      case Node::typeTable:
        n->globalRate = rate;
        if (n->config.rate == -1) n->config.rate = rate;
        n->precompState = precomp;
        n->config.precompFlags = static_cast<std::int32_t>(precomp);
        if (!isSilentPlay(*n)) {
          state = n->config;
          if (n->type == Node::typePlay) {
            if (firstPlayConfig_.channelMask == -1) {
              firstPlayConfig_ = n->config;
              firstPlay_ = n;
              uniformConfig_ = true;
            } else if (configsDiffer(n->config, firstPlayConfig_)) {
              uniformConfig_ = false;
            }
          }
        }
        break;
      case Node::typeBranch: {
        n->globalRate = rate;
        PlayConfig reference = state;
        std::uint32_t referenceFlags = precomp;
        bool allSame = true;
        bool sameFinalFlags = true;
        bool first = true;
        for (const auto& a : n->alternatives) {
          if (!a) continue;
          initialiseAlternative(*a, state, rate, precomp);
          propagate(a);
          const auto last = Node::lastOfChain(a);
          if (first && !n->emptyAlternative) {
            reference = last->effectiveConfig;
            referenceFlags = last->precompState;
          }
          first = false;
          if (configsDiffer(last->effectiveConfig, reference) || configsEqual(last->effectiveConfig, emptyConfig))
            allSame = false;
          if (last->precompState != referenceFlags) sameFinalFlags = false;
        }
        state = allSame ? reference : emptyConfig;
        n->config = state;
        if (!sameFinalFlags && !Node::setsPrecompBeforeNextPlay(n->next))
          QX_THROW(QXAWGCompilerException(formatMessage(191)));
        precomp = referenceFlags;
        n->precompState = referenceFlags;
        break;
      }
      case Node::typeLoop:
        n->config = state;
        n->effectiveConfig = state;
        n->globalRate = rate;
        n->precompState = precomp;
        if (const auto body = n->body) {
          initialiseAlternative(*body, state, rate, precomp);
          propagate(body);
          const auto last = Node::lastOfChain(body);
          state = last->config;
          n->config = state;
          rate = last->globalRate;
          if (precomp != last->precompState) {
            if (!Node::setsPrecompBeforeNextPlay(body) || !Node::setsPrecompBeforeNextPlay(n->next))
              QX_THROW(QXAWGCompilerException(formatMessage(192)));
            precomp = last->precompState;
          }
        }
        break;
      case Node::typeRate:
        n->config = state;
        rate = n->globalRate;
        n->precompState = precomp;
        break;
      case Node::typeSetPrecomp:
        n->config = state;
        n->globalRate = rate;
        precomp = n->precompState;
        break;
      default:
        n->config = state;
        n->globalRate = rate;
        n->precompState = precomp;
        break;
    }
    n->effectiveConfig = state;
  }
}

bool Prefetch::configChanged(const NodePtr& play) const {
  const Node& x = *play;
  if (isSilentPlay(x)) return false;
  const auto& wanted = x.effectiveConfig;

  // Back to the previous play; a loop in between whose configuration
  // matches may still have changed it on its way round.
  {
    const Node* from = &x;
    bool passedLoop = false;
    auto w = x.prev.lock();
    while (w && w->type != Node::typePlay) {
      if (w->type == Node::typeLoop) {
        if (w->body.get() != from && configsEqual(w->effectiveConfig, wanted)) {
          if (w->dynamicLoop) {
            w.reset();
            break;
          }
          passedLoop = true;
        }
        if (configsDiffer(w->effectiveConfig, wanted)) return true;
      }
      from = w.get();
      w = w->prev.lock();
    }
    if (w && passedLoop && configsDiffer(w->effectiveConfig, wanted)) return true;
  }

  const auto o = x.prev.lock();
  if (!o) return true;
  if (o->next.get() == &x) return configsDiffer(o->effectiveConfig, wanted);
  if (o->type == Node::typeLoop && o->body.get() == &x) {
    if (configsDiffer(o->effectiveConfig, wanted)) return true;
    const auto b = o->prev.lock();
    if (b && b->next == o) return configsDiffer(b->effectiveConfig, wanted);
    return configChanged(o);
  }
  if (o->type == Node::typeBranch) return configChangedAfterBranch(*o, x);
  return true;
}

bool Prefetch::configChangedAfterBranch(const Node& branch, const Node& play) const {
  const auto& wanted = play.effectiveConfig;
  const auto& alts = branch.alternatives;
  const bool listed = std::any_of(alts.begin(), alts.end(), [&](const NodePtr& a) { return a.get() == &play; });
  if (alts.empty() || !listed) return true;
  const auto l = branch.prev.lock();
  if (l && l->next.get() == &branch) return configsDiffer(l->effectiveConfig, wanted);
  const Node* c = &branch;
  for (;;) {
    const auto p = c->prev.lock();
    if (!p) return false;
    if (p->next.get() == c) return configsDiffer(p->effectiveConfig, wanted);
    if (p->type == Node::typeLoop && p->body.get() == c) {
      if (configsDiffer(p->effectiveConfig, wanted)) return true;
      const auto pp = p->prev.lock();
      return pp && configsDiffer(pp->effectiveConfig, wanted);
    }
    c = p.get();
  }
}

}  // namespace qorvex::awg
