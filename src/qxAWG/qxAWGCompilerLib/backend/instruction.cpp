#include "qxAWG/qxAWGCompilerLib/backend/instruction.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/mnemonic_table.hpp"

#include <unordered_map>

namespace qorvex::awg {
namespace {

struct OpcodeTraits {
  std::int32_t formatClass;
  RegisterUse registerUse;
  std::int32_t cycles;
};

const std::unordered_map<std::uint32_t, OpcodeTraits>& traitsTable() {
  using namespace opcode;
  static const std::unordered_map<std::uint32_t, OpcodeTraits> table{
      {end, {0, regUseNone, 0}},          {nop, {3, regUseNone, 1}},
      {prf, {3, regUseReadsBC, 1}},       {wvf, {3, regUseReadsBC, 1}},
      {wvfi, {3, regUseReadsBC, 1}},      {wvfs, {3, regUseReadsBC, 1}},
      {addi, {3, regUseReadsCWritesA, 1}}, {addiu, {3, regUseReadsCWritesA, 1}},
      {addr, {3, regUseReadWriteB, 1}},   {subr, {3, regUseReadWriteB, 1}},
      {andr, {3, regUseReadWriteB, 1}},   {orr, {3, regUseReadWriteB, 1}},
      {xnorr, {3, regUseReadWriteB, 1}},  {ssl, {3, regUseReadWriteB, 1}},
      {ssr, {3, regUseReadWriteB, 1}},    {xorr, {3, regUseReadWriteB, 1}},
      {andi, {3, regUseReadsCWritesA, 1}}, {andiu, {3, regUseReadsCWritesA, 1}},
      {ori, {3, regUseReadsCWritesA, 1}}, {oriu, {3, regUseReadsCWritesA, 1}},
      {xnori, {3, regUseReadsCWritesA, 1}}, {xnoriu, {3, regUseReadsCWritesA, 1}},
      {ld, {1, regUseWritesA, 1}},        {wtrig, {3, regUseReadsBC, 1}},
      {wprf, {4, regUseNone, 1}},         {wwvf, {4, regUseNone, 1}},
      {cwvf, {4, regUseNone, 1}},         {brz, {4, regUseReadsBC, 3}},
      {brnz, {4, regUseReadsBC, 3}},      {brgz, {4, regUseReadsBC, 3}},
      {st, {4, regUseReadsBC, 1}},        {trap, {4, regUseNone, 1}},
      {irpt, {4, regUseNone, 1}},         {cwvfr, {4, regUseReadsBC, 1}},
      {wvfe, {4, regUseReadsBC, 1}},      {wvfei, {4, regUseReadsBC, 1}},
      {wvfet, {4, regUseReadsBC, 1}},     {wtrigi, {4, regUseNone, 1}},
      {jmp, {4, regUseNone, 1}},          {sync, {4, regUseNone, 1}},
  };
  return table;
}

const OpcodeTraits* traitsOf(std::int32_t op) {
  const auto& table = traitsTable();
  const auto it = table.find(static_cast<std::uint32_t>(op));
  // Compiler-only opcodes (-1, 2, 3) share no machine opcode.
  return it == table.end() ? nullptr : &it->second;
}

void appendNumber(std::string& text, std::uint32_t value) { text += std::to_string(value); }

}  // namespace

std::int32_t formatClass(std::int32_t op) {
  const auto* t = traitsOf(op);
  return t ? t->formatClass : 0;
}

RegisterUse registerUse(std::int32_t op) {
  const auto* t = traitsOf(op);
  return t ? t->registerUse : regUseNone;
}

std::int32_t cycleCount(std::int32_t op) {
  const auto* t = traitsOf(op);
  return t ? t->cycles : 0;
}

const std::string& mnemonicOf(std::int32_t op) {
  // The first key in table order wins ("wprf" before "wwvfq").
  static const std::unordered_map<std::uint32_t, std::string> reverse = [] {
    std::unordered_map<std::uint32_t, std::string> r;
    for (const auto& [name, value] : mnemonicTable()) r.emplace(value, name);
    return r;
  }();
  static const std::string none;
  const auto it = reverse.find(static_cast<std::uint32_t>(op));
  return it == reverse.end() ? none : it->second;
}

std::size_t Assembler::operandCount() const {
  return operands.size() + (regA >= 0) + (regB >= 0) + (regC >= 0) + immediates.size() + (label.empty() ? 0 : 1);
}

std::string Assembler::toText() const {
  if (opcode == opLabel) return label + ":";
  std::string text = "\t";
  text += mnemonicOf(opcode);
  for (const auto v : operands) {
    text += ' ';
    appendNumber(text, v);
    text += ',';
  }
  for (const auto reg : {regA, regB, regC}) {
    if (reg < 0) continue;
    text += " R";
    appendNumber(text, static_cast<std::uint32_t>(reg));
    text += ',';
  }
  for (const auto v : immediates) {
    text += ' ';
    appendNumber(text, v);
    text += ',';
  }
  if (!label.empty()) text += " " + label;
  if (!text.empty() && text.back() == ',') text.pop_back();
  if (!comment.empty()) {
    if (text.size() < 25) text.resize(25, ' ');
    text += "// " + comment;
  }
  return text;
}

}  // namespace qorvex::awg
