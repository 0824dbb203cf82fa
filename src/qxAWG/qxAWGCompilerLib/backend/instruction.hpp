#pragma once
// One sequencer instruction record as the builders fill it and the
// assembler, optimizer and timing analysis read it, with the per-opcode
// tables (format class, register use, cycles) and the text form.
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex::awg {

// Opcodes the compiler uses besides the machine opcodes.
inline constexpr std::int32_t opNone = -1;     // entry without instruction
inline constexpr std::int32_t opLabel = 2;     // label record
inline constexpr std::int32_t opMessage = 3;   // deferred message entry

// Machine opcodes the back end refers to by name.
namespace opcode {
inline constexpr std::uint32_t end = 0x00000000;
inline constexpr std::uint32_t nop = 0x00000001;
inline constexpr std::uint32_t prf = 0x10000000;
inline constexpr std::uint32_t wvf = 0x20000000;
inline constexpr std::uint32_t wvfi = 0x30000000;
inline constexpr std::uint32_t wvfs = 0x30000001;
inline constexpr std::uint32_t addi = 0x40000000;
inline constexpr std::uint32_t addiu = 0x50000000;
inline constexpr std::uint32_t addr = 0x60000000;
inline constexpr std::uint32_t subr = 0x60000001;
inline constexpr std::uint32_t andr = 0x60000002;
inline constexpr std::uint32_t orr = 0x60000003;
inline constexpr std::uint32_t xnorr = 0x60000004;
inline constexpr std::uint32_t ssl = 0x60000005;
inline constexpr std::uint32_t ssr = 0x60000006;
inline constexpr std::uint32_t xorr = 0x60000007;
inline constexpr std::uint32_t andi = 0x70000000;
inline constexpr std::uint32_t andiu = 0x80000000;
inline constexpr std::uint32_t ori = 0x90000000;
inline constexpr std::uint32_t oriu = 0xa0000000;
inline constexpr std::uint32_t xnori = 0xb0000000;
inline constexpr std::uint32_t xnoriu = 0xc0000000;
inline constexpr std::uint32_t ld = 0xd0000000;
inline constexpr std::uint32_t wtrig = 0xe0000000;
inline constexpr std::uint32_t wprf = 0xf0000000;  // also wwvfq
inline constexpr std::uint32_t wwvf = 0xf1000000;
inline constexpr std::uint32_t cwvf = 0xf2000000;
inline constexpr std::uint32_t brz = 0xf3000000;
inline constexpr std::uint32_t brnz = 0xf4000000;
inline constexpr std::uint32_t brgz = 0xf5000000;
inline constexpr std::uint32_t st = 0xf6000000;
inline constexpr std::uint32_t trap = 0xf7000000;
inline constexpr std::uint32_t irpt = 0xf8000000;
inline constexpr std::uint32_t cwvfr = 0xf9000000;
inline constexpr std::uint32_t wvfe = 0xfa000000;
inline constexpr std::uint32_t wvfei = 0xfb000000;
inline constexpr std::uint32_t wvfet = 0xfc000000;
inline constexpr std::uint32_t wtrigi = 0xfd000000;
inline constexpr std::uint32_t jmp = 0xfe000000;
inline constexpr std::uint32_t sync = 0xff000000;
}  // namespace opcode

// How an opcode uses its register fields (what the optimizer relies on).
enum RegisterUse : std::int32_t {
  regUseNone = 0,
  regUseReadsBC = 1,       // reads B and C (those set), writes none
  regUseWritesA = 2,       // writes A
  regUseReadsCWritesA = 3, // reads C, writes A
  regUseReadWriteB = 7,    // reads B and C, writes B (B := B op C)
};

std::int32_t formatClass(std::int32_t opcode);
RegisterUse registerUse(std::int32_t opcode);
std::int32_t cycleCount(std::int32_t opcode);
// The first mnemonic in key order with this opcode; empty when none.
const std::string& mnemonicOf(std::int32_t opcode);

// The opcode as the record holds it (machine opcodes above 2^31 wrap).
constexpr std::int32_t asOpcode(std::uint32_t op) { return static_cast<std::int32_t>(op); }

struct Assembler {
  std::int32_t opcode = opNone;
  std::vector<std::uint32_t> operands;  // leading value operands
  std::int32_t regC = -1;
  std::int32_t regA = -1;
  std::int32_t regB = -1;
  std::vector<std::uint32_t> immediates;  // trailing value operands
  std::string label;
  std::string comment;

  // One line: "L:" for a label, else tab, mnemonic and operands, then the comment.
  std::string toText() const;
  void appendText(std::string& out) const;
  // Operands in encoding order: leading values, A, B, C, immediates, label.
  std::size_t operandCount() const;
};

}  // namespace qorvex::awg
