#include "qxAWG/qxAWGCompilerLib/backend/awg_assembler.hpp"

#include "qxAWG/qxAWGCompilerLib/backend/awg_assembler_impl.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <cstdio>
#include <iostream>

namespace qorvex::awg {
namespace {

bool isRegisterArithmetic(std::int32_t op) {
  const auto u = static_cast<std::uint32_t>(op);
  return u == opcode::addr || u == opcode::subr || u == opcode::andr || u == opcode::orr || u == opcode::xnorr ||
         u == opcode::xorr;
}

std::string hex8(std::uint32_t v) {
  char buffer[9];
  std::snprintf(buffer, sizeof buffer, "%08x", v);
  return buffer;
}

}  // namespace

AWGAssemblerImpl::AWGAssemblerImpl(const DeviceConstants& constants)
    : registerCount_(constants.registerCount), userRegLimit_(constants.userRegLimit) {}

void AWGAssemblerImpl::recordError(const std::string& text) {
  errors_.emplace_back(recordCounter_, text);
  context_.setError();
}

// The n-th operand of a record without building a list of them.
AsmOperand operandAt(const Assembler& r, std::size_t n) {
  if (n < r.operands.size()) return {AsmOperand::kindValue, static_cast<std::int32_t>(r.operands[n]), nullptr};
  n -= r.operands.size();
  for (const auto number : {r.regA, r.regB, r.regC}) {
    if (number < 0) continue;
    if (n == 0) return {AsmOperand::kindRegister, number, nullptr};
    --n;
  }
  if (n < r.immediates.size()) return {AsmOperand::kindValue, static_cast<std::int32_t>(r.immediates[n]), nullptr};
  return {AsmOperand::kindLabel, 0, &r.label};
}

std::uint32_t AWGAssemblerImpl::reg(const AsmOperand& operand) {
  if (operand.kind != AsmOperand::kindRegister) {
    recordError(formatMessage(8));
    return 0;
  }
  if (operand.value < 0 || static_cast<std::uint64_t>(operand.value) >= registerCount_) {
    recordError(formatMessage(3));
    return 0;
  }
  return static_cast<std::uint32_t>(operand.value);
}

std::uint32_t AWGAssemblerImpl::val(const AsmOperand& operand, unsigned width) {
  const std::uint32_t mask = (1u << width) - 1u;
  switch (operand.kind) {
    case AsmOperand::kindValue:
      // Negative values pass and are cut to the field in two's complement.
      if (operand.value <= static_cast<std::int32_t>(mask)) return static_cast<std::uint32_t>(operand.value) & mask;
      recordError(formatMessageArgs(5, operand.value, width));
      return 0;
    case AsmOperand::kindLabel: {
      const auto address = lookupLabel(*operand.name);
      if (address >= 0) return static_cast<std::uint32_t>(address) & mask;
      recordError(formatMessageArgs(117, *operand.name));
      return 0;
    }
    default:
      recordError(formatMessage(9));
      return 0;
  }
}

std::uint32_t AWGAssemblerImpl::encode(const Assembler& insn) {
  const std::int32_t op = insn.opcode;
  if (op == opNone) return 0;
  const auto code = static_cast<std::uint32_t>(op);
  const std::size_t count = insn.operandCount();
  struct Operands {
    const Assembler& r;
    AsmOperand operator[](std::size_t n) const { return operandAt(r, n); }
  } ops{insn};
  const auto countArg = static_cast<std::uint64_t>(count);
  switch (formatClass(op)) {
    case 0:
      if (count == 0) return code;
      recordError(formatMessageArgs(7, mnemonicOf(op), 0, 0));
      return 0;
    case 1:
      if (count < 2) {
        recordError(formatMessageArgs(7, mnemonicOf(op), 1, 2));
        return 0;
      }
      return code | reg(ops[0]) << 24 | val(ops[1], 20);
    case 3:
      if (code == opcode::nop) return opcode::addi;
      if (count < 2) {
        recordError(formatMessageArgs(4, mnemonicOf(op), 3, 2, countArg));
        return 0;
      }
      if (isRegisterArithmetic(op) && count != 2) recordError(formatMessage(6));
      if (count == 3) {
        if (code == opcode::wvfs) {
          // The flag lands in bit 24; the opcode's low bit is not in the word.
          const std::uint32_t flag = val(ops[0], 1);
          const std::uint32_t r = reg(ops[1]);
          return (flag | 0x30u) << 24 | r << 20 | val(ops[2], 20);
        }
        const std::uint32_t a = reg(ops[0]);
        const std::uint32_t b = reg(ops[1]);
        return code | a << 24 | b << 20 | val(ops[2], 20);
      } else {
        const std::uint32_t a = reg(ops[0]);
        return code | a << 24 | reg(ops[1]) << 20;
      }
    case 4:
      if (count == 0) {
        if (code == opcode::wprf || code == opcode::wwvf || code == opcode::trap || code == opcode::irpt ||
            code == opcode::sync)
          return code;
        recordError(formatMessageArgs(4, mnemonicOf(op), 4, 1, 0));
        return 0;
      }
      if (count == 1) {
        switch (code) {
          case opcode::cwvf: return code | val(ops[0], 24);
          case opcode::st:
          case opcode::cwvfr: return code | reg(ops[0]) << 20;
          case opcode::wtrigi: return code | val(ops[0], 5);
          case opcode::jmp: return code | val(ops[0], 20);
          default:
            recordError(formatMessageArgs(7, mnemonicOf(op), 4, 2));
            return 0;
        }
      }
      if (count >= 3) {
        recordError(formatMessageArgs(7, mnemonicOf(op), 4, 2));
        return code;
      }
      if (code == opcode::st) {
        const std::uint32_t r = reg(ops[0]);
        std::uint32_t address = val(ops[1], 20);
        if (address >= userRegLimit_) {
          recordError(formatMessageArgs(10, userRegLimit_));
          address = 0;
        }
        return code | r << 20 | address;
      } else {
        const std::uint32_t r = reg(ops[0]);
        return code | r << 20 | val(ops[1], 20);
      }
    default:
      return 0;
  }
}

void AWGAssemblerImpl::defineLabel(const std::string& name, std::int32_t address) {
  if (!firstAddressOf_.emplace(name, address).second) {
    // Filed under the context's line, which the assembler never advances.
    errors_.emplace_back(static_cast<std::uint64_t>(context_.line()),
                         "label " + name + " defined more than once\n");
    context_.setError();
  }
  firstNameAt_.emplace(address, name);
}

std::int32_t AWGAssemblerImpl::lookupLabel(const std::string& name) const {
  const auto it = firstAddressOf_.find(name);
  return it == firstAddressOf_.end() ? -1 : it->second;
}

const std::string* AWGAssemblerImpl::labelAt(std::int32_t address) const {
  const auto it = firstNameAt_.find(address);
  return it == firstNameAt_.end() ? nullptr : &it->second;
}

void AWGAssemblerImpl::assembleAsmList(std::vector<Assembler> records) {
  firstAddressOf_.clear();
  firstNameAt_.clear();
  records_.clear();
  errors_.clear();
  context_.reset();

  recordCounter_ = 0;
  std::int32_t index = 0;
  for (const auto& r : records) {
    ++recordCounter_;
    if (r.opcode == opLabel) {
      defineLabel(r.label, index);
      continue;
    }
    ++index;
  }

  // Labels are all known now: one word per instruction, errors filed under
  // the record's position (labels counted).
  words_.clear();
  words_.reserve(static_cast<std::size_t>(index) + 1);
  recordCounter_ = 0;
  for (const auto& r : records) {
    ++recordCounter_;
    if (r.opcode != opLabel) words_.push_back(encode(r));
  }

  records_ = std::move(records);
  if (context_.hasError()) {
    // Users get the text through the compile messages; the log keeps a copy.
    QX_LOG(error) << errorText();
    QX_THROW(QXAWGCompilerException("Syntax error while assembling machine code"));
  }
  if (!words_.empty() && words_.back() != 0) words_.push_back(0);
}

std::string AWGAssemblerImpl::errorText() const {
  std::string text;
  for (const auto& [line, message] : errors_)
    text += "Assembler Error (line: " + std::to_string(line) + "): " + message + "\n";
  return text;
}

void AWGAssemblerImpl::printListing(std::uint32_t startAddress, std::ostream& out) const {
  // Instruction i is the i-th record that is no label.
  std::vector<const Assembler*> instructions;
  instructions.reserve(records_.size());
  for (const auto& r : records_)
    if (r.opcode != opLabel) instructions.push_back(&r);
  std::string text;
  for (std::size_t i = 0; i < words_.size(); ++i) {
    if (const auto* name = labelAt(static_cast<std::int32_t>(i))) out << *name << '\n';
    const auto address = hex8(startAddress + static_cast<std::uint32_t>(i));
    if (i < instructions.size()) {
      text.clear();
      instructions[i]->appendText(text);
      out << address << ": " << hex8(words_[i]) << ' ' << text << '\n';
    } else if (words_[i] == 0) {
      out << address << ": " << hex8(words_[i]) << "\tend\n";
    }
  }
}

AWGAssembler::AWGAssembler(const DeviceConstants& constants)
    : impl_(std::make_unique<AWGAssemblerImpl>(constants)) {}
AWGAssembler::~AWGAssembler() = default;

void AWGAssembler::assembleAsmList(const std::vector<Assembler>& records) { impl_->assembleAsmList(records); }
void AWGAssembler::assembleAsmList(std::vector<Assembler>&& records) { impl_->assembleAsmList(std::move(records)); }
const std::vector<std::uint32_t>& AWGAssembler::machineWords() const { return impl_->machineWords(); }
std::string AWGAssembler::errorText() const { return impl_->errorText(); }
void AWGAssembler::printListing(std::uint32_t startAddress) const { impl_->printListing(startAddress, std::cout); }
void AWGAssembler::printListing(std::uint32_t startAddress, std::ostream& out) const {
  impl_->printListing(startAddress, out);
}

}  // namespace qorvex::awg
