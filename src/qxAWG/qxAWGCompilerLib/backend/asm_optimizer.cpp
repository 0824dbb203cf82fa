#include "qxAWG/qxAWGCompilerLib/backend/asm_optimizer.hpp"

#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace qorvex::awg {
namespace {

bool isBranch(std::int32_t op) {
  const auto u = static_cast<std::uint32_t>(op);
  return u == opcode::brz || u == opcode::brnz || u == opcode::brgz || u == opcode::jmp;
}

bool isReal(std::int32_t op) { return op != opNone && op != opLabel; }

bool writesRegister(RegisterUse use) {
  return use == regUseWritesA || use == regUseReadsCWritesA || use == regUseReadWriteB;
}

void removeEntry(AsmEntry& e) { e.instruction.opcode = opNone; }

// Per register, the positions of the entries naming it in A, B or C.
std::vector<std::vector<std::size_t>> referencesByRegister(const AsmList& list, std::int32_t highest) {
  std::vector<std::vector<std::size_t>> refs(static_cast<std::size_t>(highest) + 1);
  for (std::size_t p = 0; p < list.size(); ++p) {
    const auto& r = list[p].instruction;
    for (const auto reg : {r.regA, r.regB, r.regC}) {
      if (reg <= 0 || reg > highest) continue;
      auto& v = refs[static_cast<std::size_t>(reg)];
      if (v.empty() || v.back() != p) v.push_back(p);
    }
  }
  return refs;
}

}  // namespace

AsmOptimizer::AsmOptimizer(const DeviceConstants& constants, std::uint8_t passFlags, MessageCallback error,
                           MessageCallback info, CancelCheck cancelled)
    : registerCount_(constants.registerCount),
      passFlags_(passFlags),
      error_(std::move(error)),
      info_(std::move(info)),
      cancelled_(std::move(cancelled)) {}

namespace {

bool isKept(std::int32_t op) {
  return isReal(op) && op != opMessage && !isBranch(op) && !writesRegister(registerUse(op));
}

bool isUnconditionalJump(const Assembler& r) {
  const auto u = static_cast<std::uint32_t>(r.opcode);
  return u == opcode::jmp || (u == opcode::brz && r.regC == 0);
}

}  // namespace

std::size_t AsmOptimizer::keptInstructionCount(const AsmList& list) {
  return static_cast<std::size_t>(
      std::count_if(list.begin(), list.end(), [](const AsmEntry& e) { return isKept(e.instruction.opcode); }));
}

void KeptInstructionBound::feed(const AsmList& entries) { feed(entries.begin(), entries.end()); }

void KeptInstructionBound::feedNewEntriesNear(const AsmList& list, std::size_t limit) {
  if (fed_ >= list.size() || count_ + (list.size() - fed_) <= limit) return;
  feed(list.begin() + static_cast<std::ptrdiff_t>(fed_), list.end());
  fed_ = list.size();
}

void KeptInstructionBound::feed(AsmList::const_iterator begin, AsmList::const_iterator end) {
  for (auto it = begin; it != end; ++it) {
    const auto& r = it->instruction;
    if (isBranch(r.opcode)) targets_.insert(r.label);
    if (unreachable_) {
      if (r.opcode == opLabel && targets_.count(r.label)) unreachable_ = false;
      continue;
    }
    if (isUnconditionalJump(r)) unreachable_ = true;
    else if (isKept(r.opcode)) ++count_;
  }
}

AsmList AsmOptimizer::removeUnreachable(AsmList list) const {
  if (!(passFlags_ & passUnreachable)) return list;
  std::unordered_set<std::string> targets;
  for (const auto& e : list)
    if (isBranch(e.instruction.opcode)) targets.insert(e.instruction.label);
  bool unreachable = false;
  for (auto& e : list) {
    auto& r = e.instruction;
    if (!unreachable) {
      const auto u = static_cast<std::uint32_t>(r.opcode);
      if (u == opcode::jmp || (u == opcode::brz && r.regC == 0)) unreachable = true;
      continue;
    }
    if (r.opcode == opLabel) {
      if (targets.count(r.label)) unreachable = false;
      continue;
    }
    removeEntry(e);
    if (e.node) Node::remove(e.node);
  }
  return list;
}

void AsmOptimizer::removeBranchesToNextLabel(AsmList& list) const {
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto& branch = list[i];
    if (!isBranch(branch.instruction.opcode) || branch.protectedFlag) continue;
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      const auto op = list[j].instruction.opcode;
      if (op == opNone) continue;
      if (op != opLabel) break;
      if (list[j].instruction.label == branch.instruction.label) removeEntry(branch);
    }
  }
}

void AsmOptimizer::removeRedundantLabels(AsmList& list) const {
  std::unordered_set<std::string> targets;
  for (const auto& e : list)
    if (isBranch(e.instruction.opcode)) targets.insert(e.instruction.label);
  for (auto& e : list) {
    if (e.instruction.opcode == opLabel && !targets.count(e.instruction.label)) {
      removeEntry(e);
      e.instruction.label.clear();
    }
  }
  // A run of labels: branches go to its first, the others leave.
  std::unordered_map<std::string, std::string> renamed;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].instruction.opcode != opLabel) continue;
    const std::string first = list[i].instruction.label;
    std::size_t j = i + 1;
    for (; j < list.size() && list[j].instruction.opcode == opLabel; ++j) {
      renamed[list[j].instruction.label] = first;
      removeEntry(list[j]);
      list[j].instruction.label.clear();
    }
    i = j - 1;
  }
  if (renamed.empty()) return;
  for (auto& e : list) {
    if (!isBranch(e.instruction.opcode)) continue;
    const auto it = renamed.find(e.instruction.label);
    if (it != renamed.end()) e.instruction.label = it->second;
  }
}

void AsmOptimizer::fuseConstantLoads(AsmList& list) const {
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    auto& e = list[i];
    const auto& r = e.instruction;
    if (e.protectedFlag || static_cast<std::uint32_t>(r.opcode) != opcode::addi || r.regC != 0 ||
        r.immediates.size() != 1 || r.immediates[0] != 0)
      continue;
    auto& f = list[i + 1].instruction;
    if (static_cast<std::uint32_t>(f.opcode) == opcode::addiu && f.regC == r.regA && f.regA == r.regA) {
      removeEntry(e);
      f.regC = 0;
    }
  }
}

std::int32_t AsmOptimizer::scanRegisters(AsmList& list) const {
  std::int32_t highest = 0;
  for (const auto& e : list) {
    if (!isReal(e.instruction.opcode)) continue;
    for (const auto reg : {e.instruction.regA, e.instruction.regB, e.instruction.regC})
      highest = std::max(highest, reg);
  }
  if (!(passFlags_ & passConstants)) return highest;

  const auto refs = referencesByRegister(list, highest);
  std::vector<bool> seen(static_cast<std::size_t>(highest) + 1, false);
  for (std::size_t p = 0; p < list.size(); ++p) {
    if (isCancelled()) throw CompileCancelledException();
    auto& writer = list[p].instruction;
    if (!isReal(writer.opcode) || !writesRegister(registerUse(writer.opcode))) continue;
    const std::int32_t reg = writer.regA > 0 ? writer.regA : writer.regB;
    if (reg <= 0 || seen[static_cast<std::size_t>(reg)]) continue;
    seen[static_cast<std::size_t>(reg)] = true;

    const auto& positions = refs[static_cast<std::size_t>(reg)];
    bool read = false, written = false;
    for (auto it = std::upper_bound(positions.begin(), positions.end(), p); it != positions.end(); ++it) {
      const auto& q = list[*it].instruction;
      if (q.regC == reg) {
        read = true;
        if (isBranch(q.opcode)) {
          written = true;
          break;
        }
      }
      if (q.regA == reg) written = true;
      if (q.regB == reg) {
        read = written = true;
        break;
      }
      if (read && written) break;
    }
    if (!read) {
      writer.regA = -1;
      removeEntry(list[p]);
      continue;
    }
    if (written || reg != writer.regA || p + 1 >= list.size()) continue;
    auto& move = list[p + 1].instruction;
    if (static_cast<std::uint32_t>(move.opcode) != opcode::addi || move.immediates.empty() ||
        move.immediates[0] != 0 || move.regC != reg)
      continue;
    const bool readLater = std::any_of(std::upper_bound(positions.begin(), positions.end(), p + 1), positions.end(),
                                       [&](std::size_t q) {
                                         return list[q].instruction.regC == reg || list[q].instruction.regB == reg;
                                       });
    if (readLater) continue;
    writer.regA = move.regA;
    removeEntry(list[p + 1]);
    // The writer now stands where the move stood: a later write of the
    // move's target is not its first one (in a loop, its reads may all lie
    // before it in the list, and it must not be taken for dead).
    if (writer.regA > 0 && writer.regA <= highest) seen[static_cast<std::size_t>(writer.regA)] = true;
  }
  return highest;
}

void AsmOptimizer::packRegisters(AsmList& list, std::int32_t highest) const {
  if (highest <= 0) return;
  const auto n = static_cast<std::size_t>(highest);
  // Use lists: real instructions naming the register.
  std::vector<std::vector<std::size_t>> uses(n + 1);
  std::vector<std::size_t> labelPositions;
  std::unordered_map<std::string, std::vector<std::size_t>> branchesTo;
  for (std::size_t p = 0; p < list.size(); ++p) {
    const auto& r = list[p].instruction;
    if (r.opcode == opLabel) labelPositions.push_back(p);
    if (!isReal(r.opcode)) continue;
    if (isBranch(r.opcode)) branchesTo[r.label].push_back(p);
    for (const auto reg : {r.regA, r.regC, r.regB}) {
      if (reg <= 0 || static_cast<std::size_t>(reg) > n) continue;
      auto& v = uses[static_cast<std::size_t>(reg)];
      if (v.empty() || v.back() != p) v.push_back(p);
    }
  }

  // A jump into a register's range from outside (a loop's back jump) keeps
  // the register alive up to that jump. Every such jump counts, also to a
  // label that a jump inside the range targets too (a loop's head merged
  // with the end label of an if before it); a range that grows may take in
  // further labels, so it grows until it holds still.
  for (std::size_t i = 1; i <= n; ++i) {
    auto& u = uses[i];
    if (u.empty()) continue;
    std::size_t a = u.front();
    std::size_t b = u.back();
    for (bool grew = true; grew;) {
      std::size_t from = a;
      std::size_t to = b;
      for (auto it = std::lower_bound(labelPositions.begin(), labelPositions.end(), a);
           it != labelPositions.end() && *it < b; ++it) {
        const auto jumps = branchesTo.find(list[*it].instruction.label);
        if (jumps == branchesTo.end()) continue;
        for (const auto q : jumps->second) {
          if (q < a || q > b) u.push_back(q);
          from = std::min(from, q);
          to = std::max(to, q);
        }
      }
      grew = from < a || to > b;
      a = from;
      b = to;
    }
    std::sort(u.begin(), u.end());
    u.erase(std::unique(u.begin(), u.end()), u.end());
  }

  auto lineAt = [&](std::size_t p) { return list[p].line; };
  auto outOfRegisters = [&](std::size_t p) { return OptimizeException(formatMessageArgs(168), lineAt(p)); };
  for (std::size_t f = 1; f <= n; ++f) {
    if (isCancelled()) throw CompileCancelledException();
    // Segments packed into f: first position -> last position.
    std::map<std::size_t, std::size_t> segments;
    if (!uses[f].empty()) {
      if (f >= registerCount_) throw outOfRegisters(uses[f].front());
      segments.emplace(uses[f].front(), uses[f].back());
    }
    for (std::size_t g = f + 1; g <= n; ++g) {
      auto& ug = uses[g];
      if (ug.empty()) continue;
      if (f >= registerCount_) throw outOfRegisters(ug.front());
      const std::size_t gf = ug.front();
      const std::size_t gl = ug.back();
      bool placed = false;
      if (segments.empty() || gf > segments.rbegin()->second || gl < segments.begin()->first) {
        placed = true;
      } else {
        const auto after = segments.upper_bound(gf);
        if (after != segments.begin() && after != segments.end()) {
          const auto before = std::prev(after);
          placed = before->second < gf && gl < after->first;
        }
      }
      if (!placed) continue;
      segments.emplace(gf, gl);
      const auto to = static_cast<std::int32_t>(f);
      const auto from = static_cast<std::int32_t>(g);
      for (const auto p : ug) {
        auto& r = list[p].instruction;
        if (r.regA == from) r.regA = to;
        if (r.regB == from) r.regB = to;
        if (r.regC == from) r.regC = to;
      }
      ug.clear();
    }
    if (f >= registerCount_ && segments.empty()) return;  // nothing left to place
  }
}

std::int32_t AsmOptimizer::rematerialiseConstants(AsmList& list, std::int32_t highest) const {
  const auto refs = referencesByRegister(list, highest);
  std::vector<std::size_t> realBefore(list.size() + 1, 0);  // real instructions in [0, p)
  for (std::size_t p = 0; p < list.size(); ++p)
    realBefore[p + 1] = realBefore[p] + (isReal(list[p].instruction.opcode) ? 1 : 0);
  std::vector<AsmList> slots(list.size());
  std::int32_t nextRegister = highest;

  auto writes = [](const Assembler& r, std::int32_t d) {
    const auto use = registerUse(r.opcode);
    return (r.regA == d && writesRegister(use)) || (r.regB == d && use == regUseReadWriteB);
  };
  auto reads = [](const Assembler& r, std::int32_t d) {
    const auto use = registerUse(r.opcode);
    return (r.regC == d && (use == regUseReadsBC || use == regUseReadsCWritesA || use == regUseReadWriteB)) ||
           (r.regB == d && (use == regUseReadsBC || use == regUseReadWriteB));
  };

  for (std::size_t q = 0; q < list.size(); ++q) {
    const auto& qr = list[q].instruction;
    const bool isAddi = static_cast<std::uint32_t>(qr.opcode) == opcode::addi;
    if (!(isAddi || qr.opcode == opNone) || qr.regC != 0) continue;
    const std::int32_t d = qr.regA;
    if (d <= 0 || d > highest) continue;
    std::size_t u = q + 1;
    while (u < list.size() && list[u].instruction.opcode == opNone) ++u;
    bool hasU = false;
    if (u < list.size()) {
      const auto& ur = list[u].instruction;
      hasU = static_cast<std::uint32_t>(ur.opcode) == opcode::addiu && ur.regA == d && ur.regC == (isAddi ? d : 0);
    }
    if (!isAddi && !hasU) continue;
    // The constant may be loaded again at a read only when Q is the one
    // write of D in the whole list: with another write anywhere (before Q,
    // or on a path that joins behind Q, such as the 1 of a comparison's
    // two writes, or a var set in one branch only), the register need not
    // hold Q's value where it is read.
    const auto& positions = refs[static_cast<std::size_t>(d)];
    const bool writtenElsewhere = std::any_of(positions.begin(), positions.end(), [&](std::size_t p) {
      return p != q && !(hasU && p == u) && writes(list[p].instruction, d);
    });
    if (writtenElsewhere) continue;

    // A read before Q in the list is reached by a jump back over Q: Q stays.
    const auto first = std::lower_bound(positions.begin(), positions.end(), q);
    bool keep = std::any_of(positions.begin(), first, [&](std::size_t p) {
      return isReal(list[p].instruction.opcode) && reads(list[p].instruction, d);
    });
    std::vector<std::size_t> far;
    for (auto it = std::upper_bound(positions.begin(), positions.end(), q); it != positions.end(); ++it) {
      const auto& r = list[*it].instruction;
      if (!isReal(r.opcode) || !reads(r, d) || writes(r, d)) continue;
      if (realBefore[*it + 1] - realBefore[q + 1] <= 10) {
        keep = true;
      } else {
        far.push_back(*it);
      }
    }
    for (const auto p : far) {
      const std::int32_t x = ++nextRegister;
      AsmEntry load = list[q];
      load.instruction.regA = x;
      slots[p].push_back(std::move(load));
      if (hasU) {
        AsmEntry upper = list[u];
        upper.instruction.regA = x;
        upper.instruction.regC = isAddi ? x : 0;
        slots[p].push_back(std::move(upper));
      }
      auto& r = list[p].instruction;
      if (r.regC == d) r.regC = x;
      if (r.regB == d) r.regB = x;
    }
    if (!keep) {
      removeEntry(list[q]);
      if (hasU) removeEntry(list[u]);
    }
  }

  AsmList out;
  out.reserve(list.size() + static_cast<std::size_t>(nextRegister - highest) * 2);
  for (std::size_t p = 0; p < list.size(); ++p) {
    for (auto& s : slots[p]) out.push_back(std::move(s));
    out.push_back(std::move(list[p]));
  }
  list = std::move(out);
  return nextRegister;
}

void AsmOptimizer::reportMessages(AsmList& list) const {
  for (auto& e : list) {
    if (e.instruction.opcode != opMessage) continue;
    const auto& text = e.instruction.label;
    if (!text.empty() && text[0] == 'e' && error_) error_(e.line, text.substr(1));
    if (!text.empty() && text[0] == 'i' && info_) info_(e.line, text.substr(1));
    removeEntry(e);
  }
}

AsmList AsmOptimizer::optimize(AsmList list) {
  if (passFlags_ & passBranchToNext) removeBranchesToNextLabel(list);
  if (passFlags_ & passLabels) removeRedundantLabels(list);
  if (passFlags_ & passConstants) fuseConstantLoads(list);
  if (passFlags_ & passRegisters) {
    const std::int32_t highest = scanRegisters(list);
    // Packing changes register fields only: they are all a retry needs back.
    std::vector<std::array<std::int32_t, 3>> saved;
    saved.reserve(list.size());
    for (const auto& e : list) saved.push_back({e.instruction.regA, e.instruction.regB, e.instruction.regC});
    try {
      packRegisters(list, highest);
    } catch (const OptimizeException&) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        auto& r = list[i].instruction;
        r.regA = saved[i][0];
        r.regB = saved[i][1];
        r.regC = saved[i][2];
      }
      const std::int32_t newHighest = rematerialiseConstants(list, highest);
      packRegisters(list, newHighest);
    }
  }
  reportMessages(list);
  return list;
}

}  // namespace qorvex::awg
