#include "qxAWG/qxAWGCompilerLib/backend/asm_commands_impl.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/front_end_exception.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"

namespace qorvex::awg {
namespace {

struct Fields {
  std::int32_t a = -1;
  std::int32_t b = -1;
  std::int32_t c = -1;
};

AsmEntry entry(std::uint32_t op, Fields regs, std::int32_t line) {
  Assembler r;
  r.opcode = asOpcode(op);
  r.regA = regs.a;
  r.regB = regs.b;
  r.regC = regs.c;
  return makeAsmEntry(std::move(r), line);
}

AsmEntry withImmediate(AsmEntry e, std::uint32_t value) {
  e.instruction.immediates.push_back(value);
  return e;
}

[[noreturn]] void notAnOpcode(const char* name) { throw ResourcesException(formatMessageArgs(11, name)); }

AsmEntry loadFrom(std::int32_t reg, std::uint32_t address, std::int32_t line) {
  return withImmediate(entry(opcode::ld, {reg, -1, -1}, line), address);
}

}  // namespace

// Vornik generation

AsmEntry AsmCommandsImplVornik::wwvfq(std::int32_t) const { notAnOpcode("WWVFQ"); }

AsmEntry AsmCommandsImplVornik::prefetch(std::int32_t line) const { return entry(opcode::wprf, {}, line); }

AsmEntry AsmCommandsImplVornik::wvf(std::int32_t ra, std::int32_t rb, std::uint32_t value, std::int32_t line) const {
  return withImmediate(entry(opcode::wvf, {-1, ra, rb}, line), value);
}

AsmEntry AsmCommandsImplVornik::wvfi(std::int32_t ra, std::int32_t rb, std::uint32_t value, std::int32_t line) const {
  if (rb != 0) throw ResourcesException(formatMessageArgs(0, "WVFI"));
  return withImmediate(entry(opcode::wvfi, {-1, ra, 0}, line), value);
}

AsmEntry AsmCommandsImplVornik::wvfs(std::int32_t, std::int32_t, std::uint32_t, std::int32_t) const {
  notAnOpcode("WVFS");
}

AsmEntry AsmCommandsImplVornik::wvft(std::int32_t, std::uint32_t, std::int32_t) const { notAnOpcode("WVFT"); }

AsmEntry AsmCommandsImplVornik::branch(std::int32_t reg, const std::string& label, std::uint8_t flag,
                                       std::int32_t line) const {
  // Register 0 reads as zero: brz on it is the unconditional jump.
  auto e = entry(opcode::brz, {-1, -1, reg}, line);
  e.instruction.label = label;
  e.protectedFlag = flag;
  return e;
}

AsmEntry AsmCommandsImplVornik::ssl(std::int32_t reg, std::int32_t line) const {
  return entry(opcode::ssl, {-1, reg, reg}, line);
}

AsmEntry AsmCommandsImplVornik::ssr(std::int32_t reg, std::int32_t line) const {
  return entry(opcode::ssr, {-1, reg, reg}, line);
}

AsmEntry AsmCommandsImplVornik::ldiotrig(std::int32_t reg, std::int32_t line) const { return loadFrom(reg, 96, line); }

// Mosket generation

AsmEntry AsmCommandsImplMosket::wwvfq(std::int32_t line) const { return entry(opcode::wprf, {}, line); }

AsmEntry AsmCommandsImplMosket::prefetch(std::int32_t line) const {
  Assembler none;  // prefetching is planned, not an instruction here
  return makeAsmEntry(std::move(none), line);
}

AsmEntry AsmCommandsImplMosket::wvf(std::int32_t ra, std::int32_t rb, std::uint32_t value, std::int32_t line) const {
  if (rb != 0) return withImmediate(entry(opcode::wvf, {-1, ra, rb}, line), value);
  return withImmediate(entry(opcode::wvfe, {-1, -1, ra}, line), value);
}

AsmEntry AsmCommandsImplMosket::wvfi(std::int32_t, std::int32_t, std::uint32_t, std::int32_t) const {
  notAnOpcode("WVFI");
}

AsmEntry AsmCommandsImplMosket::wvfs(std::int32_t flag, std::int32_t reg, std::uint32_t value,
                                     std::int32_t line) const {
  auto e = withImmediate(entry(opcode::wvfs, {-1, -1, reg}, line), value);
  e.instruction.operands.push_back(flag != 0 ? 1u : 0u);
  return e;
}

AsmEntry AsmCommandsImplMosket::wvft(std::int32_t reg, std::uint32_t value, std::int32_t line) const {
  return withImmediate(entry(opcode::wvfet, {-1, -1, reg}, line), value);
}

AsmEntry AsmCommandsImplMosket::branch(std::int32_t reg, const std::string& label, std::uint8_t flag,
                                       std::int32_t line) const {
  auto e = reg != 0 ? entry(opcode::brz, {-1, -1, reg}, line) : entry(opcode::jmp, {}, line);
  e.instruction.label = label;
  e.protectedFlag = flag;
  return e;
}

AsmEntry AsmCommandsImplMosket::ssl(std::int32_t reg, std::int32_t line) const {
  return entry(opcode::ssl, {-1, reg, 0}, line);
}

AsmEntry AsmCommandsImplMosket::ssr(std::int32_t reg, std::int32_t line) const {
  return entry(opcode::ssr, {-1, reg, 0}, line);
}

AsmEntry AsmCommandsImplMosket::ldiotrig(std::int32_t reg, std::int32_t line) const { return loadFrom(reg, 104, line); }

std::unique_ptr<AsmCommandsImpl> makeAsmCommandsImpl(std::uint32_t deviceType) {
  if (isMosketGeneration(deviceType)) return std::make_unique<AsmCommandsImplMosket>();
  return std::make_unique<AsmCommandsImplVornik>();
}

}  // namespace qorvex::awg
