#include "qxAWG/qxAWGCompilerLib/backend/timing_analysis.hpp"

#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "logging/logger.hpp"

#include <algorithm>
#include <bit>
#include <unordered_map>

namespace qorvex::awg {
namespace {

constexpr std::int64_t gotoEnd = -1;

bool isBranch(std::uint32_t op) {
  return op == opcode::brz || op == opcode::brnz || op == opcode::brgz || op == opcode::jmp;
}

TimingDelay delayOf(std::int64_t value, std::int32_t kind) { return TimingDelay{value, 0, kind, 0}; }

}  // namespace

TimingDelay combineDelays(const TimingDelay& e, const TimingDelay& f) {
  using K = TimingDelay::Kind;
  const std::int64_t d = f.value;
  auto make = [](std::int64_t value, std::int64_t second, std::int32_t kind) {
    return TimingDelay{value, second, kind, 0};
  };
  if (e.kind == f.kind) return make(e.value + d, e.second + f.second, e.kind);
  if (e.kind == K::exact && f.kind == K::range) return make(e.value + d, e.value + f.second, K::range);
  if (e.kind == K::exact) return make(e.value + d, 0, f.kind);
  if (e.kind == K::range && f.kind == K::exact) return make(e.value + d, e.second + d, K::range);
  if (f.kind == K::exact) return make(e.value + d, 0, e.kind);
  if (e.kind == K::range && f.kind == K::lowerBound) return make(e.value + d, e.second + d, K::range);
  if (e.kind == K::lowerBound && f.kind == K::range) return make(e.value + d, e.value + f.second, K::range);
  if (e.kind == K::range && f.kind == K::estimate) return make(d + (e.value + e.second) / 2, 0, K::range);
  if (e.kind == K::estimate && f.kind == K::lowerBound) return make(e.value + d, 0, K::estimate);
  if (e.kind == K::estimate && f.kind == K::range) return make(e.value + (d + f.second) / 2, 0, K::estimate);
  if (e.kind == K::lowerBound && f.kind == K::estimate) return make(e.value + d, 0, K::estimate);
  QX_LOG(debug) << "Delay + Delay: unexpected combination";
  return make(0, 0, K::exact);
}

TimingAnalysis::TimingAnalysis(const DeviceConstants& constants, const AsmList& list)
    : constants_(constants), list_(list), visitBudget_(list.size(), 1000), targets_(list.size(), list.size()) {
  state_.registers.resize(static_cast<std::size_t>(constants.registerCount) + 1);
  state_.registers[0] = {0, false};
  // Each branch's target looked up once, not at every pass.
  std::unordered_map<std::string, std::size_t> labels;  // first label entry of each name
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].instruction.opcode == opLabel) labels.emplace(list[i].instruction.label, i);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (const auto it = labels.find(list[i].instruction.label); it != labels.end()) targets_[i] = it->second;
}

TimingAnalysis::Register& TimingAnalysis::reg(std::int32_t number, const Assembler& instruction) {
  if (number < 0 || static_cast<std::size_t>(number) >= state_.registers.size())
    throw TimingAnalysisException(instruction.toText());
  return state_.registers[static_cast<std::size_t>(number)];
}

std::int64_t TimingAnalysis::playCycles(std::int64_t samples) const {
  // A silent play after the start word has no channels; it plays like one.
  const std::int32_t channels = std::max<std::int32_t>(state_.channels, 1);
  const auto n = static_cast<std::int32_t>(samples);
  const std::int32_t perChannel = n / (channels * 2);
  const auto product = static_cast<std::uint32_t>(perChannel) * static_cast<std::uint32_t>(state_.rate + 1);
  return static_cast<std::int64_t>(product >> 3);
}

TimingDelay TimingAnalysis::step(const Assembler& x) {
  using namespace opcode;
  const auto op = static_cast<std::uint32_t>(x.opcode);
  const std::int64_t cycles = cycleCount(x.opcode);
  const std::uint32_t imm = x.immediates.empty() ? 0 : x.immediates.front();
  auto require = [&](bool ok) {
    if (!ok) throw TimingAnalysisException(x.toText());
  };
  auto immediateOp = [&](auto apply) {
    require(x.regC >= 0 && x.regA >= 0);
    const Register c = reg(x.regC, x);
    auto& a = reg(x.regA, x);
    if (x.regA != 0) a = {apply(c.value), c.undetermined};
    return delayOf(cycles, TimingDelay::exact);
  };
  auto registerOp = [&](auto apply) {
    require(x.regC >= 0 && x.regB >= 0);
    const Register c = reg(x.regC, x);
    auto& b = reg(x.regB, x);
    if (x.regB != 0) b = {apply(b.value, c.value), b.undetermined || c.undetermined};
    return delayOf(cycles, TimingDelay::exact);
  };
  const auto simm = static_cast<std::int32_t>(imm);
  const auto uimm = static_cast<std::int32_t>(imm << 12);
  switch (op) {
    case prf:
      require(x.regB >= 0 && x.regC >= 0);
      state_.prefetchWait = imm / 16;
      return delayOf(cycles, TimingDelay::exact);
    case wvf: {
      require(x.regB >= 0);
      const std::int64_t previous = std::max<std::int64_t>(state_.playRemaining, 0);
      state_.playRemaining = playCycles(imm);
      return delayOf(previous + cycles, TimingDelay::exact);
    }
    case wvfi:
      require(x.regB >= 0);
      state_.playRemaining = playCycles(imm);
      return delayOf(cycles, TimingDelay::exact);
    case wvfs: {
      // The flag is the leading operand, the length register C.
      require(!x.operands.empty() && x.operands.front() <= 1 && x.regC >= 0);
      const Register c = reg(x.regC, x);
      state_.playRemaining = playCycles(static_cast<std::int64_t>(c.value) + imm);
      return delayOf(cycles, TimingDelay::exact);
    }
    case addi: return immediateOp([&](std::int32_t c) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(c) + imm); });
    case addiu:
      return immediateOp([&](std::int32_t c) { return static_cast<std::int32_t>(imm * 4096u + static_cast<std::uint32_t>(c)); });
    case andi: return immediateOp([&](std::int32_t c) { return c & simm; });
    case ori: return immediateOp([&](std::int32_t c) { return c | simm; });
    case xnori: return immediateOp([&](std::int32_t c) { return c ^ simm; });
    case andiu: return immediateOp([&](std::int32_t c) { return c & uimm; });
    case oriu: return immediateOp([&](std::int32_t c) { return c | uimm; });
    case xnoriu: return immediateOp([&](std::int32_t c) { return c ^ uimm; });
    case addr:
      return registerOp([](std::int32_t b, std::int32_t c) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(b) + static_cast<std::uint32_t>(c));
      });
    case subr:
      return registerOp([](std::int32_t b, std::int32_t c) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(b) - static_cast<std::uint32_t>(c));
      });
    case andr: return registerOp([](std::int32_t b, std::int32_t c) { return b & c; });
    case orr: return registerOp([](std::int32_t b, std::int32_t c) { return b | c; });
    case xnorr:
    case xorr: return registerOp([](std::int32_t b, std::int32_t c) { return b ^ c; });
    case ssl:
    case ssr: {
      // Both generations shift register B in place.
      require(x.regC >= 0 && x.regB >= 0);
      (void)reg(x.regC, x);
      auto& b = reg(x.regB, x);
      if (x.regB != 0)
        b.value = op == ssl ? static_cast<std::int32_t>(static_cast<std::uint32_t>(b.value) << 1) : b.value >> 1;
      return delayOf(cycles, TimingDelay::exact);
    }
    case ld: {
      require(x.regA >= 0);
      auto& a = reg(x.regA, x);
      if (x.regA != 0) a = {0, true};
      return delayOf(cycles, TimingDelay::exact);
    }
    case wtrig: {
      require(x.regC >= 0 && x.regB >= 0);
      const Register c = reg(x.regC, x);
      const Register b = reg(x.regB, x);
      if (c.value == 0x20000000 && b.value == 0x20000000 && !state_.storeWaitUndetermined) {
        std::int64_t d = 0;
        if (state_.storeWait > 0) {
          d = state_.storeWait;
          state_.storeWait = 0;
        }
        return delayOf(d + cycles, TimingDelay::exact);
      }
      return delayOf(cycles, TimingDelay::lowerBound);
    }
    case wprf:
      return delayOf(state_.prefetchWait > 0 ? state_.prefetchWait + cycles : cycles, TimingDelay::estimate);
    case wwvf:
      return delayOf(state_.playRemaining > 0 ? state_.playRemaining + cycles : cycles, TimingDelay::exact);
    case cwvf:
      state_.channels = static_cast<std::uint16_t>(std::popcount(imm & 3u));
      state_.rate = static_cast<std::int32_t>((imm >> 2) & 15u);
      return delayOf(cycles, TimingDelay::exact);
    case brz:
    case brnz:
    case brgz:
      require(x.regC >= 0);
      return delayOf(cycles, TimingDelay::exact);
    case st: {
      require(x.regC >= 0);
      if (imm == 26) {
        const Register c = reg(x.regC, x);
        state_.storeWait = static_cast<std::int64_t>(c.value) + 4;
        state_.storeWaitUndetermined = c.undetermined;
      }
      return delayOf(cycles, TimingDelay::exact);
    }
    default: return delayOf(cycles, TimingDelay::exact);
  }
}

bool TimingAnalysis::played(std::int32_t element) const { return playedElements_.contains(element); }

bool TimingAnalysis::guess(const AsmEntry& branch) const {
  const auto& label = branch.instruction.label;
  if (played(branch.timingElement)) return false;
  if (label.find("true") != std::string::npos) return true;
  return label.find("end") != std::string::npos && branch.instruction.regC != 0;
}

std::size_t TimingAnalysis::target(std::size_t branch) const {
  if (targets_[branch] < list_.size()) return targets_[branch];
  throw TimingAnalysisException(formatMessageArgs(117, list_[branch].instruction.label));
}

void TimingAnalysis::simulate(TimingGraph& graph, std::size_t index, TimingDelay delay, std::int32_t element) {
  // The graph's walks are bounded by what the steps left over.
  auto checkWork = [&] {
    const auto steps = static_cast<std::uint64_t>(stepCount_);
    graph.setWorkLimit(workLimit_ > steps ? workLimit_ - steps : 0);
    if (graph.exhausted() || steps > workLimit_)
      throw TimingAnalysisException(formatNamedMessage("limit.timing", workLimit_));
    if (cancelled_ && cancelled_()) throw CompileCancelledException();
  };
  if (element < 0) element = graph.elements().empty() ? 0 : graph.elements().front().id;
  const std::size_t end = list_.size();
  const std::size_t firstFork = forks_.size();
  for (;;) {
    if (index >= end) {
      // This path is done: take up the newest fork that waits.
      if (forks_.size() == firstFork) return;
      Fork fork = std::move(forks_.back());
      forks_.pop_back();
      state_ = std::move(fork.state);
      delay = fork.delay;
      element = fork.element;
      index = target(fork.branch);
      continue;
    }
    const AsmEntry& x = list_[index];
    const auto op = x.instruction.opcode;
    const std::int32_t b = x.timingElement;
    if (b > 0 && b != element && op != opNone) {
      checkWork();
      const bool followed = graph.addDelay(element, b, delay);
      checkWork();
      if (!followed) {
        index = end;
        continue;
      }
      delay = TimingDelay{0, 0, TimingDelay::exact, 0};
      element = b;
    }
    const auto u = static_cast<std::uint32_t>(op);
    if (u == opcode::wvf || u == opcode::wvfi || u == opcode::wvfs) playedElements_.insert(b);
    if (op != opNone && op != opLabel && op != opMessage) {
      const TimingDelay r = step(x.instruction);
      state_.prefetchWait -= r.value;
      state_.playRemaining -= r.value;
      state_.storeWait -= r.value;
      delay = combineDelays(delay, r);
    } else {
      delay = combineDelays(delay, TimingDelay{0, 0, TimingDelay::exact, 0});
    }

    // Next index.
    std::size_t next;
    if (visitBudget_[index] <= 0) {
      next = end;
    } else if (!isBranch(u)) {
      next = index + 1;
    } else {
      if (!played(b)) --visitBudget_[index];
      const std::int32_t c = x.instruction.regC;
      if (u == opcode::jmp || (u == opcode::brz && c == 0)) {
        next = target(index);
      } else {
        auto& r = reg(c, x.instruction);
        r.undetermined = r.undetermined || guess(x);
        if (!r.undetermined) {
          const bool taken = u == opcode::brz ? r.value == 0 : u == opcode::brnz ? r.value != 0 : r.value > 0;
          next = taken ? target(index) : index + 1;
        } else {
          // Both ways: the fall-through now, the target from the saved state later.
          forks_.push_back(Fork{index, state_, delay, element});
          next = index + 1;
        }
      }
    }
    index = next;
    if (++stepCount_ >= stepLimit_) throw TimingAnalysisException("Ops! Sorry, your simulation didn't reach an end");
  }
}

}  // namespace qorvex::awg
