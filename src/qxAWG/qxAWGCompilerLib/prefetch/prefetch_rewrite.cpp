// Turns the placed plan into instructions: prefetches for loads,
// configuration words where the play configuration changes, the plays with
// their cache addresses, streaming loops for waveforms larger than their
// slot, and the synchronisation of multi-core targets.
#include "qxAWG/qxAWGCompilerLib/prefetch/prefetch.hpp"

#include "qxAWG/qxAWGCompilerLib/backend/asm_commands.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_sizing.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <unordered_map>

namespace qorvex::awg {

// New entries are not inserted into the list one by one (each insertion
// would move the rest of a long list): they are collected per target entry
// and merged in one pass at the end.
// Where each asm id first sits in the list. Ids are handed out densely per
// compile, so a flat table serves them without a node per entry; negative
// or far-apart ids go to a map.
class EntryPositions {
public:
  explicit EntryPositions(const AsmList& list) {
    std::int64_t top = -1;
    for (const auto& e : list) top = std::max<std::int64_t>(top, e.asmId);
    if (top >= 0 && static_cast<std::uint64_t>(top) <= 4 * static_cast<std::uint64_t>(list.size()) + 1024)
      flat_.assign(static_cast<std::size_t>(top) + 1, none);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::int32_t id = list[i].asmId;
      if (id >= 0 && static_cast<std::size_t>(id) < flat_.size()) {
        if (flat_[static_cast<std::size_t>(id)] == none) flat_[static_cast<std::size_t>(id)] = i;
      } else {
        sparse_.emplace(id, i);
      }
    }
  }

  // The position, or none.
  std::size_t find(std::int32_t id) const {
    if (id >= 0 && static_cast<std::size_t>(id) < flat_.size()) return flat_[static_cast<std::size_t>(id)];
    const auto it = sparse_.find(id);
    return it == sparse_.end() ? none : it->second;
  }

  static constexpr std::size_t none = static_cast<std::size_t>(-1);

private:
  std::vector<std::size_t> flat_;
  std::unordered_map<std::int32_t, std::size_t> sparse_;
};

class Prefetch::Rewriter {
public:
  Rewriter(Prefetch& planner, AsmList list)
      : p_(planner), c_(*planner.asmCommands_), list_(std::move(list)), positions_(list_) {
    pending_.resize(list_.size());
  }

  void chain(const NodePtr& start) {
    if (start == p_.root_ && !p_.uniformConfig_) front_.push_back(c_.cwvf(0x4fffc0));
    for (auto n = start; n; n = n->next) {
      node(*n);
      // A stop ends the compile like a stop anywhere else.
      if (p_.cancel_ && p_.cancel_()) throw CompileCancelledException();
    }
  }

  AsmList finish() {
    std::size_t total = list_.size() + front_.size();
    for (const auto& p : pending_) total += p.size();
    AsmList out;
    out.reserve(total);
    for (auto& e : front_) out.push_back(std::move(e));
    for (std::size_t i = 0; i < list_.size(); ++i) {
      for (auto& e : pending_[i]) out.push_back(std::move(e));
      out.push_back(std::move(list_[i]));
    }
    return out;
  }

private:
  bool explicitPrefetch() const { return p_.settings_.explicitPrefetch; }
  std::int32_t reg(const Node& n) const { return p_.regOf(n); }
  std::int32_t fresh() const { return nextRegisterId(); }
  std::uint16_t channels(const Node& n) const { return n.waveform ? n.waveform->signal.channels : 0; }

  void emit(AsmEntry e) {
    e.timingElement = timingElement_;
    out_->push_back(std::move(e));
  }
  void emit(AsmList list) {
    for (auto& e : list) emit(std::move(e));
  }

  // Makes the node's target entry the insertion point, stamping its line.
  void target(const Node& n) {
    const std::size_t at = positions_.find(n.asmID);
    if (at == EntryPositions::none) QX_THROW(QXAWGCompilerException(formatMessage(159)));
    const auto& entry = list_[at];
    c_.setLine(entry.line);
    timingElement_ = entry.timingElement;
    out_ = &pending_[at];
  }

  std::uint32_t limitPrefetchLength(std::uint64_t bytes) const {
    const auto& k = p_.constants_;
    if (!explicitPrefetch()) return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xfffff));
    if (p_.settings_.fifoPlayMode) {
      const std::uint64_t page = std::max<std::uint32_t>(k.pageSize, 1);
      const std::uint64_t limited =
          std::min(bytes, std::min<std::uint64_t>(static_cast<std::uint64_t>(k.pageSize) * k.fifoMaxPages, 0xfffff));
      return static_cast<std::uint32_t>((limited + page - 1) / page * page);
    }
    return static_cast<std::uint32_t>(
        std::min(bytes, std::min<std::uint64_t>(static_cast<std::uint64_t>(k.maxCachedPages) * k.pageSize, 0xfffff)));
  }

  void playInstr(std::int32_t r, std::uint32_t length, bool indexed) {
    auto play = [&](std::int32_t a, std::int32_t b, std::uint32_t v) { return indexed ? c_.wvfi(a, b, v) : c_.wvf(a, b, v); };
    if (length < 0x100000) {
      emit(play(r, 0, length));
      return;
    }
    const auto t = fresh();
    emit(c_.addi(t, 0, static_cast<std::int32_t>(length)));
    emit(play(r, t, 0));
  }

  void playRegLength(std::int32_t r, std::int32_t lengthReg, bool indexed) {
    const auto d = fresh();
    emit(c_.addi(d, lengthReg, 0));
    emit(c_.ssl(d));
    emit(indexed ? c_.wvfi(r, d, 0) : c_.wvf(r, d, 0));
  }

  void holdInstr(std::int32_t hold, std::int32_t lengthReg, std::uint32_t count) {
    if (count < 0x100000) {
      emit(c_.wvfs(hold, lengthReg, count));
      return;
    }
    const auto d = fresh();
    emit(c_.addi(d, lengthReg, static_cast<std::int32_t>(count - 0xfffff)));
    emit(c_.wvfs(hold, d, 0xfffff));
  }

  void playChunk(bool indexed, const std::string& label, std::int32_t r, std::uint32_t length, std::uint32_t mask) {
    emit(c_.label(label));
    playInstr(r, length, indexed);
    if (!explicitPrefetch()) emit(c_.xnori(r, r, static_cast<std::int32_t>(mask)));
  }

  // A fresh register holding the node's sample offset in bytes.
  std::int32_t offsetBytes(const Node& n) {
    const auto r = fresh();
    emit(c_.addi(r, n.offsetRegister, 0));
    for (std::uint16_t i = 0; i < channels(n); ++i) emit(c_.ssl(r));
    return r;
  }

  void configInstruction(const PlayConfig& config, std::int32_t globalRate) {
    const auto word = config.toWord(globalRate);
    if (word < 0x1000000) {
      emit(c_.cwvf(word));
    } else {
      const auto r = fresh();
      emit(c_.addi(r, 0, static_cast<std::int32_t>(word)));
      emit(c_.cwvfr(r));
    }
    p_.collectedConfigs_.push_back(config);
  }

  bool syncEveryPlay() const { return !explicitPrefetch() && !p_.upFront_ && p_.isCorvanMultiCore(); }

  // Length and source register of a play or table read from a slot s < 2 halves.
  std::pair<std::uint32_t, std::int32_t> playSpan(const Node& n, std::uint32_t slotSize, bool table) {
    if (n.offsetRegister < 1) {
      std::uint32_t z = Prefetch::sizeInBytes(*n.waveform);
      if (!explicitPrefetch()) z /= std::max<std::uint32_t>(n.parts, 1);
      return {z, reg(n)};
    }
    const std::uint64_t samples = static_cast<std::uint64_t>(channels(n)) * n.sampleCount;
    if (p_.upFront_) {
      const auto a = offsetBytes(n);
      emit(c_.addr(a, reg(n)));
      return {static_cast<std::uint32_t>(samples * 2), a};
    }
    const bool doubled = table ? slotSize <= 4095 : slotSize < 4096;
    return {static_cast<std::uint32_t>(doubled ? samples * 2 : samples), n.cacheRegister};
  }

  void node(Node& n) {
    switch (n.type) {
      case Node::typeLoad:
        load(n);
        break;
      case Node::typePlay:
        play(n);
        break;
      case Node::typeTable:
        table(n);
        break;
      case Node::typeBranch:
        for (const auto& a : n.alternatives)
          if (a) chain(a);
        break;
      case Node::typeLoop:
        if (n.body) chain(n.body);
        break;
      case Node::typeSyncVornik:
        target(n);
        if (p_.settings_.coreCount >= 2) {
          const auto a = fresh();
          const auto b = fresh();
          emit(c_.syncVornik(b, a, p_.settings_.coreIndex == 0));
        }
        break;
      case Node::typeWtrig:
        target(n);
        if (p_.settings_.coreCount != 0) emit(c_.wtrigi(n.triggerValue));
        break;
      case Node::typeDummyPlay:
        target(n);
        if (syncEveryPlay()) emit(c_.stZeroTo110());
        break;
      case Node::typeSyncMosket:
        target(n);
        if (p_.isCorvanMultiCore()) emit(c_.stZeroTo110());
        break;
      case Node::typePlainLoad:
        plainLoad(n);
        break;
      case Node::typeAwgReady:
        target(n);
        emit(c_.st(0, 146));
        break;
      default:
        target(n);  // setvar, rate, lock, unlock, setPrecomp: nothing to emit
        break;
    }
  }

  void load(Node& n) {
    target(n);
    if (!n.waveform) {
      if (p_.uniformConfig_ && p_.firstPlay_) {
        p_.firstPlayConfig_ = p_.firstPlay_->config;
        configInstruction(p_.firstPlayConfig_, n.globalRate);
      }
      return;
    }
    const auto& slot = n.cacheSlot;
    if (!slot || slot->size == 0) return;
    const std::uint32_t s = slot->size;
    if (n.addressRegister < 0) n.addressRegister = fresh();
    emit(c_.addi(n.addressRegister, 0, static_cast<std::int32_t>(n.waveform->address)));
    if (!explicitPrefetch() && n.next) emit(c_.addi(n.cacheRegister, 0, static_cast<std::int32_t>(slot->position)));
    // With explicit prefetch everything goes to the fixed place at 0.
    const std::int32_t destination = explicitPrefetch() ? 0 : n.cacheRegister;
    if (n.offsetRegister < 1) {
      if (!explicitPrefetch()) {
        if (slot->count < 2 && s == p_.constants_.cacheSize) {
          const std::uint32_t h = s / 2;
          emit(c_.prf(n.addressRegister, n.cacheRegister, h));
          const auto a = fresh();
          const auto b = fresh();
          emit(c_.addi(a, n.cacheRegister, static_cast<std::int32_t>(h)));
          emit(c_.addi(b, n.addressRegister, static_cast<std::int32_t>(h)));
          emit(c_.wprf());
          emit(c_.prf(b, a, h));
        } else if (slot->count < 2) {
          emit(c_.prf(n.addressRegister, n.cacheRegister, s));
        } else {
          emit(c_.prf(n.addressRegister, n.cacheRegister, s / 2));
        }
      } else if (n.emitPrefetch) {
        emit(c_.prf(n.addressRegister, 0, limitPrefetchLength(s)));
      }
    } else {
      if (slot->count > 1) emit(c_.wwvf());
      const auto r = offsetBytes(n);
      emit(c_.addr(n.addressRegister, r));
      if (s < 4096) {
        emit(c_.wwvf());
        emit(c_.prf(n.addressRegister, destination, limitPrefetchLength(s)));
      } else {
        emit(c_.prf(n.addressRegister, destination, limitPrefetchLength(s / 2)));
      }
    }
    if (!explicitPrefetch()) emit(c_.wprf());
  }

  void play(Node& n) {
    const auto load = n.lockedLoad();
    const bool hasSlot = load && load->cacheSlot;
    if (!hasSlot && !p_.isZeroPlay(n)) {
      target(n);
      return;
    }
    target(n);
    const bool indexed = n.config.callerFlag != 0;
    if (syncEveryPlay()) emit(c_.stZeroTo110());
    if (!p_.uniformConfig_ && p_.configChanged(n.self())) configInstruction(n.config, n.globalRate);

    if (hasSlot && load->cacheSlot->size > 0) {
      const auto& slot = *load->cacheSlot;
      if (explicitPrefetch() || slot.count < 2) {
        const auto [z, a] = playSpan(n, slot.size, false);
        if (p_.settings_.deviceType == deviceCorvan || z != p_.constants_.cacheSize) {
          playInstr(a, z, indexed);
        } else {
          const std::uint32_t h = z / 2;
          playInstr(a, h, indexed);
          const auto b = fresh();
          emit(c_.addi(b, a, static_cast<std::int32_t>(h)));
          playInstr(b, h, indexed);
        }
        if (n.offsetRegister > 0 && !p_.upFront_ && slot.size > 4095) {
          const auto cReg = fresh();
          emit(c_.addi(cReg, load->addressRegister, static_cast<std::int32_t>(z)));
          std::int32_t d = 0;
          if (!explicitPrefetch()) {
            d = fresh();
            emit(c_.addi(d, n.cacheRegister, static_cast<std::int32_t>(z)));
          }
          emit(c_.prf(cReg, d, z));
          emit(c_.wprf());
          playInstr(explicitPrefetch() ? cReg : d, z, indexed);
        }
      } else {
        streamedPlay(n, *load);
      }
      return;
    }
    if (!p_.isZeroPlay(n)) return;
    if (p_.isSilentPlay(n)) {
      holdInstr(n.config.hold, n.lengthRegister, n.sampleCount);
    } else if (n.lengthRegister < 1) {
      playInstr(0, static_cast<std::uint32_t>(awg::lengthToBytes(1, n.sampleCount, p_.constants_.minWaveformLength, p_.constants_)), indexed);
    } else {
      playRegLength(0, n.lengthRegister, indexed);
    }
  }

  void table(Node& n) {
    target(n);
    const auto load = n.lockedLoad();
    if (!load || !load->cacheSlot) return;
    p_.collectedConfigs_.push_back(n.config);
    const auto pReg = fresh();
    const auto q = fresh();
    if (syncEveryPlay()) emit(c_.stZeroTo110());
    emit(c_.addi(q, 0, static_cast<std::int32_t>(n.config.toWord(n.globalRate))));
    emit(c_.smap(pReg, q, n.tableIndex + 1024));
    const auto& slot = *load->cacheSlot;
    if (slot.size == 0) return;
    if (explicitPrefetch() || slot.count < 2) {
      const auto [z, a] = playSpan(n, slot.size, true);
      emit(c_.smap(pReg, a, n.tableIndex));
      emit(c_.addi(q, 0, static_cast<std::int32_t>(z)));
      emit(c_.smap(pReg, q, n.tableIndex + 2048));
    } else {
      streamedPlay(n, *load);
    }
  }

  void plainLoad(Node& n) {
    target(n);
    if (!n.waveform) return;
    if (n.addressRegister < 0) n.addressRegister = fresh();
    emit(c_.addi(n.addressRegister, 0, static_cast<std::int32_t>(n.waveform->address)));
    std::uint64_t size = 0;
    if (n.offsetRegister < 1) {
      size = Prefetch::sizeInBytes(*n.waveform);
    } else {
      const auto r = offsetBytes(n);
      emit(c_.addr(n.addressRegister, r));
      size = static_cast<std::uint64_t>(channels(n)) * n.sampleCount * 2;
    }
    emit(c_.prf(n.addressRegister, 0, limitPrefetchLength(size)));
  }

  // A waveform larger than its slot, played from the slot's two halves
  // while the other half is refilled.
  void streamedPlay(const Node& n, const Node& load) {
    const auto& slot = *load.cacheSlot;
    const std::uint64_t s = slot.size;
    const std::uint64_t m = slot.count;
    const bool indexed = n.config.callerFlag != 0;
    std::uint64_t g = n.sampleCount != 0 ? static_cast<std::uint64_t>(channels(n)) * n.sampleCount * 2
                                         : Prefetch::sizeInBytes(*n.waveform);
    std::uint64_t rest = 0;
    if (g < m * s / 2) {
      const std::uint64_t full = s * (m - 1) / 2;
      rest = g >= full ? g - full : 0;
      g = std::min(g, full);
    }
    const auto e = fresh();
    emit(c_.addi(e, 0, static_cast<std::int32_t>(g + n.waveform->address)));
    if (n.offsetRegister > 0) emit(c_.addr(e, offsetBytes(n)));
    std::int32_t cReg = -1;
    if (!explicitPrefetch()) {
      cReg = fresh();
      emit(c_.addi(cReg, n.cacheRegister, 0));
    }
    const auto t = fresh();
    emit(c_.addi(t, load.addressRegister, 0));
    const auto playLabel = makeUniqueLabel(p_.resources_, "play");
    const auto lastLabel = makeUniqueLabel(p_.resources_, "last");
    const auto doneLabel = makeUniqueLabel(p_.resources_, "done");
    const auto source = explicitPrefetch() ? t : cReg;
    const auto half = static_cast<std::uint32_t>(s / 2);
    playChunk(indexed, playLabel, source, half, slot.toggleMask);
    emit(c_.addi(t, t, static_cast<std::int32_t>(half)));
    const auto j = fresh();
    emit(c_.addi(j, t, 1));
    emit(c_.subr(j, e));
    if (rest == 0) emit(c_.brgz(j, doneLabel, 0));
    if (!explicitPrefetch()) {
      emit(c_.prf(t, cReg, half));
      emit(c_.wprf());
    }
    if (rest > 0) emit(c_.brgz(j, lastLabel, 0));
    emit(c_.brz(0, playLabel, 0));
    if (rest > 0) playChunk(indexed, lastLabel, source, static_cast<std::uint32_t>(rest), slot.toggleMask);
    emit(c_.label(doneLabel));
  }

  Prefetch& p_;
  AsmCommands& c_;
  AsmList list_;
  EntryPositions positions_;
  std::vector<AsmList> pending_;
  AsmList front_;
  AsmList* out_ = nullptr;
  std::int32_t timingElement_ = -1;
};

AsmList Prefetch::rewrite(const AsmList& asmList) { return rewrite(AsmList(asmList)); }

AsmList Prefetch::rewrite(AsmList&& asmList) {
  Rewriter rewriter(*this, std::move(asmList));
  rewriter.chain(root_);
  return rewriter.finish();
}

std::int32_t Prefetch::waveSelectSummary() const {
  std::int32_t summary = 0;
  for (const auto& c : collectedConfigs_) summary |= ~c.waveSelect;
  return summary;
}

bool Prefetch::anyAuxOutput() const {
  return std::any_of(collectedConfigs_.begin(), collectedConfigs_.end(),
                     [](const PlayConfig& c) { return c.auxOutput != 0; });
}

}  // namespace qorvex::awg
