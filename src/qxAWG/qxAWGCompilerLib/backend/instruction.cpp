#include "qxAWG/qxAWGCompilerLib/backend/instruction.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/mnemonic_table.hpp"

#include <array>
#include <charconv>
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
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& table = *new std::unordered_map<std::uint32_t, OpcodeTraits>{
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

// Opcodes differ in their top byte and three low bits only: a flat index
// over both finds an opcode's row without hashing.
struct OpcodeRow {
  const OpcodeTraits* traits = nullptr;
  const std::string* mnemonic = nullptr;
};

std::size_t slotOf(std::uint32_t op) { return (op >> 24) * 8 + (op & 7u); }
bool indexable(std::uint32_t op) { return (op & 0x00fffff8u) == 0; }

const std::array<OpcodeRow, 256 * 8>& opcodeIndex() {
  static const auto index = [] {
    std::array<OpcodeRow, 256 * 8> rows{};
    for (const auto& [op, traits] : traitsTable()) rows[slotOf(op)].traits = &traits;
    // The first key in table order wins ("wprf" before "wwvfq").
    for (const auto& [name, op] : mnemonicTable())
      if (indexable(op) && !rows[slotOf(op)].mnemonic) rows[slotOf(op)].mnemonic = &name;
    return rows;
  }();
  return index;
}

const OpcodeRow* rowOf(std::int32_t op) {
  const auto u = static_cast<std::uint32_t>(op);
  return indexable(u) ? &opcodeIndex()[slotOf(u)] : nullptr;
}

const OpcodeTraits* traitsOf(std::int32_t op) {
  // Compiler-only opcodes (-1, 2, 3) share no machine opcode.
  const auto* row = rowOf(op);
  return row ? row->traits : nullptr;
}

void appendNumber(std::string& text, std::uint32_t value) {
  char buffer[10];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  text.append(buffer, end);
}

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
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& none = *new std::string();
  const auto* row = rowOf(op);
  return row && row->mnemonic ? *row->mnemonic : none;
}

std::size_t Assembler::operandCount() const {
  return operands.size() + (regA >= 0) + (regB >= 0) + (regC >= 0) + immediates.size() + (label.empty() ? 0 : 1);
}

std::string Assembler::toText() const {
  std::string text;
  appendText(text);
  return text;
}

void Assembler::appendText(std::string& text) const {
  const std::size_t start = text.size();
  if (opcode == opLabel) {
    text += label;
    text += ':';
    return;
  }
  text += '\t';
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
  if (!label.empty()) {
    text += ' ';
    text += label;
  }
  if (text.size() > start && text.back() == ',') text.pop_back();
  if (!comment.empty()) {
    if (text.size() - start < 25) text.resize(start + 25, ' ');
    text += "// ";
    text += comment;
  }
}

}  // namespace qorvex::awg
