#include "support/sequencer_model/sequencer_model.hpp"

#include "support/sequencer_model/word_decoder.hpp"

#include <map>
#include <stdexcept>
#include <unordered_map>

namespace qorvex::test {
namespace {

using namespace awg::opcode;

// One instruction with its operands resolved to numbers.
struct Step {
  std::uint32_t op = 0;
  std::int32_t a = -1, b = -1, c = -1;
  std::uint32_t imm = 0;
  std::uint32_t lead = 0;
  std::int64_t target = -1;  // branch target index
};

class Machine {
public:
  Machine(std::vector<Step> program, const ModelOptions& options)
      : program_(std::move(program)), options_(options), regs_(options.virtualRegisters ? 1 << 20 : 16, 0) {}

  ModelResult run() {
    ModelResult r;
    std::size_t pc = 0;
    while (r.steps < options_.stepLimit) {
      if (pc >= program_.size()) {
        r.finished = true;
        break;
      }
      const Step& s = program_[pc];
      ++r.steps;
      ++pc;
      if (s.op == end) {
        r.finished = true;
        break;
      }
      execute(s, pc, r);
    }
    for (std::size_t i = 0; i < 16 && i < regs_.size(); ++i) r.registers[i] = regs_[i];
    r.userRegisters = user_;
    return r;
  }

private:
  std::uint32_t& reg(std::int32_t n) {
    if (n < 0 || static_cast<std::size_t>(n) >= regs_.size()) throw std::out_of_range("model: no register " + std::to_string(n));
    return regs_[static_cast<std::size_t>(n)];
  }
  std::uint32_t get(std::int32_t n) { return n <= 0 ? 0 : reg(n); }
  void set(std::int32_t n, std::uint32_t v) {
    if (n > 0) reg(n) = v;
  }

  void execute(const Step& s, std::size_t& pc, ModelResult& r) {
    const std::uint32_t simm = static_cast<std::uint32_t>(signExtend20(s.imm));
    const std::uint32_t uimm = (s.imm & 0xfffffu) << 12;
    switch (s.op) {
      case nop: return;
      case addi: set(s.a, get(s.c) + simm); return;
      case addiu: set(s.a, get(s.c) + uimm); return;
      case andi: set(s.a, get(s.c) & simm); return;
      case andiu: set(s.a, get(s.c) & uimm); return;
      case ori: set(s.a, get(s.c) | simm); return;
      case oriu: set(s.a, get(s.c) | uimm); return;
      case xnori: set(s.a, ~(get(s.c) ^ simm)); return;
      case xnoriu: set(s.a, ~(get(s.c) ^ uimm)); return;
      case addr: set(s.b, get(s.b) + get(s.c)); return;
      case subr: set(s.b, get(s.b) - get(s.c)); return;
      case andr: set(s.b, get(s.b) & get(s.c)); return;
      case orr: set(s.b, get(s.b) | get(s.c)); return;
      case xnorr: set(s.b, ~(get(s.b) ^ get(s.c))); return;
      case xorr: set(s.b, get(s.b) ^ get(s.c)); return;
      case ssl: set(s.b, get(s.b) << 1); return;
      case ssr: set(s.b, get(s.b) >> 1); return;
      case ld: set(s.a, user_.at(s.imm % 1024)); return;
      case st:
        user_.at(s.imm % 1024) = get(s.c);
        r.trace.push_back({"st", {s.imm, get(s.c)}});
        return;
      case brz:
        if (get(s.c) == 0) pc = static_cast<std::size_t>(s.target);
        return;
      case brnz:
        if (get(s.c) != 0) pc = static_cast<std::size_t>(s.target);
        return;
      case brgz:
        if (static_cast<std::int32_t>(get(s.c)) > 0) pc = static_cast<std::size_t>(s.target);
        return;
      case jmp: pc = static_cast<std::size_t>(s.target); return;
      case cwvf: r.trace.push_back({"cwvf", {s.imm}}); return;
      case cwvfr: r.trace.push_back({"cwvfr", {get(s.c)}}); return;
      case wtrig: r.trace.push_back({"wtrig", {get(s.b), get(s.c)}}); return;
      case wtrigi: r.trace.push_back({"wtrigi", {s.imm}}); return;
      case trap: r.trace.push_back({"trap", {}}); return;
      case sync: r.trace.push_back({"sync", {}}); return;
      case irpt: r.trace.push_back({"irpt", {}}); return;
      case wprf: r.trace.push_back({"wprf", {}}); return;
      case wwvf: r.trace.push_back({"wwvf", {}}); return;
      case prf: r.trace.push_back({"prf", {get(s.b), get(s.c), s.imm}}); return;
      case wvf:
      case wvfi: r.trace.push_back({awg::mnemonicOf(awg::asOpcode(s.op)), {get(s.b), get(s.c), s.imm}}); return;
      case wvfs: r.trace.push_back({"wvfs", {s.lead, get(s.c), s.imm}}); return;
      case wvfe:
      case wvfei:
      case wvfet: r.trace.push_back({awg::mnemonicOf(awg::asOpcode(s.op)), {get(s.c), s.imm}}); return;
      default: throw std::invalid_argument("model: opcode " + std::to_string(s.op) + " not modelled");
    }
  }

  std::vector<Step> program_;
  ModelOptions options_;
  std::vector<std::uint32_t> regs_;
  std::vector<std::uint32_t> user_ = std::vector<std::uint32_t>(1024, 0);
};

}  // namespace

ModelResult runRecords(const std::vector<awg::Assembler>& records, const ModelOptions& options) {
  std::unordered_map<std::string, std::int64_t> labels;
  std::int64_t index = 0;
  for (const auto& r : records) {
    if (r.opcode == awg::opLabel) {
      labels.emplace(r.label, index);
    } else if (r.opcode != awg::opNone && r.opcode != awg::opMessage) {
      ++index;
    }
  }
  std::vector<Step> program;
  for (const auto& r : records) {
    if (r.opcode == awg::opLabel || r.opcode == awg::opNone || r.opcode == awg::opMessage) continue;
    Step s;
    s.op = static_cast<std::uint32_t>(r.opcode);
    s.a = r.regA;
    s.b = r.regB;
    s.c = r.regC;
    if (!r.immediates.empty()) s.imm = r.immediates.front();
    if (!r.operands.empty()) s.lead = r.operands.front();
    if (!r.label.empty()) {
      const auto it = labels.find(r.label);
      if (it == labels.end()) throw std::invalid_argument("model: label " + r.label + " not defined");
      s.target = it->second;
    }
    if (s.op == ld || s.op == st) s.imm %= 1024;
    program.push_back(s);
  }
  return Machine(std::move(program), options).run();
}

ModelResult runWords(const std::vector<std::uint32_t>& words, const ModelOptions& options) {
  std::vector<Step> program;
  for (const auto w : words) {
    const auto d = decodeWord(w, options.mosket);
    Step s;
    s.op = d.opcode;
    s.imm = d.value;
    s.lead = d.flag;
    const auto cls = awg::formatClass(awg::asOpcode(d.opcode));
    if (cls == 4) {
      s.c = static_cast<std::int32_t>(d.regLow);
      s.target = d.value;
    } else if (cls == 1) {
      s.a = static_cast<std::int32_t>(d.regHigh);
    } else if (awg::registerUse(awg::asOpcode(d.opcode)) == awg::regUseReadsCWritesA) {
      s.a = static_cast<std::int32_t>(d.regHigh);
      s.c = static_cast<std::int32_t>(d.regLow);
    } else {
      s.b = static_cast<std::int32_t>(d.regHigh);
      s.c = static_cast<std::int32_t>(d.regLow);
    }
    program.push_back(s);
  }
  return Machine(std::move(program), options).run();
}

std::string traceJson(const ModelResult& result) {
  std::string json = "[";
  for (std::size_t i = 0; i < result.trace.size(); ++i) {
    if (i) json += ",";
    json += "[\"" + result.trace[i].what + "\"";
    for (const auto v : result.trace[i].values) json += "," + std::to_string(v);
    json += "]";
  }
  return json + "]";
}

}  // namespace qorvex::test
