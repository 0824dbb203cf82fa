#include "qxAWG/qxAWGCompilerLib/backend/asm_commands.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/front_end_exception.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"

#include <boost/numeric/conversion/converter_policies.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace qorvex::awg {
namespace {

void requireRegister(std::int32_t reg, const std::string& name) {
  if (reg == -1) throw ResourcesException(formatMessageArgs(0, name));
}

void requireRegisters(std::int32_t a, std::int32_t b, const std::string& name) {
  requireRegister(a, name);
  requireRegister(b, name);
}

}  // namespace

AsmCommands::AsmCommands(std::uint32_t deviceType, WarningCallback warning)
    : impl_(makeAsmCommandsImpl(deviceType)), warning_(std::move(warning)) {}

AsmEntry AsmCommands::make(std::uint32_t op, std::int32_t a, std::int32_t b, std::int32_t c,
                           std::initializer_list<std::uint32_t> immediates) const {
  Assembler r;
  r.opcode = asOpcode(op);
  r.regA = a;
  r.regB = b;
  r.regC = c;
  r.immediates = immediates;
  return makeAsmEntry(std::move(r), line_);
}

AsmEntry AsmCommands::marker(std::int32_t type) const {
  auto e = makeAsmEntry(Assembler{}, line_);
  e.node = makeNode(type, e.asmId);
  return e;
}

AsmList AsmCommands::immediate(std::uint32_t op, std::int32_t rd, std::int32_t rs, std::int32_t d) const {
  requireRegisters(rd, rs, mnemonicOf(asOpcode(op)));
  const auto u = static_cast<std::uint32_t>(d);
  if (u + 0x7ffffu <= 0xffffdu) return {make(op, rd, -1, rs, {u})};
  const std::uint32_t low = u & 0xfffu;
  const std::uint32_t high = u >> 12;
  AsmList list;
  if (op == opcode::addi) {
    list.push_back(make(opcode::addi, rd, -1, rs, {low}));
    requireRegisters(rd, rd, "addiu");
    list.push_back(make(opcode::addiu, rd, -1, rd, {high}));
    return list;
  }
  // Build the constant in rd, then combine it with rs.
  list.push_back(make(opcode::addi, rd, -1, 0, {low}));
  requireRegisters(rd, rd, "addiu");
  list.push_back(make(opcode::addiu, rd, -1, rd, {high}));
  const std::uint32_t combine = op == opcode::andi ? opcode::andr : op == opcode::ori ? opcode::orr : opcode::xnorr;
  list.push_back(make(combine, -1, rd, rs));
  return list;
}

namespace {
// A value as the program wrote it: whole numbers in full (4294967296, not
// 4.29497e+09), others in the shortest form that reads back the same.
std::string writtenValue(double x) {
  if (std::isfinite(x) && x == std::round(x) && std::fabs(x) < 9.2e18)
    return std::to_string(static_cast<std::int64_t>(x));
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), x).ptr;
  return std::string(text.data(), end);
}
}  // namespace

std::int32_t AsmCommands::toImmediate(const Value& value) const {
  // Saturated, and said with the value the register gets instead.
  const auto clamped = [&](std::int32_t to) {
    if (warning_) warning_(formatMessageArgs(5, writtenValue(value.toDouble()), 32) + ", clamped to " + std::to_string(to));
    return to;
  };
  try {
    return value.toInt();
  } catch (const boost::numeric::positive_overflow&) {
    return clamped(2147483647);
  } catch (const boost::numeric::negative_overflow&) {
    return clamped(-2147483647 - 1);
  }
}

AsmList AsmCommands::addi(std::int32_t rd, std::int32_t rs, std::int32_t v) const {
  return immediate(opcode::addi, rd, rs, v);
}
AsmList AsmCommands::addiValue(std::int32_t rd, std::int32_t rs, const Value& v) const {
  return immediate(opcode::addi, rd, rs, toImmediate(v));
}
AsmList AsmCommands::andi(std::int32_t rd, std::int32_t rs, std::int32_t v) const {
  return immediate(opcode::andi, rd, rs, v);
}
AsmList AsmCommands::andiValue(std::int32_t rd, std::int32_t rs, const Value& v) const {
  return immediate(opcode::andi, rd, rs, toImmediate(v));
}
AsmList AsmCommands::oriValue(std::int32_t rd, std::int32_t rs, const Value& v) const {
  return immediate(opcode::ori, rd, rs, toImmediate(v));
}
AsmList AsmCommands::xnori(std::int32_t rd, std::int32_t rs, std::int32_t v) const {
  return immediate(opcode::xnori, rd, rs, v);
}
AsmEntry AsmCommands::setOne(std::int32_t rd) const { return make(opcode::addi, rd, -1, 0, {1}); }
AsmEntry AsmCommands::clearRegister(std::int32_t rd) const { return make(opcode::addi, rd, -1, 0, {0}); }

AsmEntry AsmCommands::addr(std::int32_t rb, std::int32_t rc) const {
  requireRegisters(rb, rc, "addr");
  return make(opcode::addr, -1, rb, rc);
}
AsmEntry AsmCommands::subr(std::int32_t rb, std::int32_t rc) const {
  requireRegisters(rb, rc, "subr");
  return make(opcode::subr, -1, rb, rc);
}
AsmEntry AsmCommands::andr(std::int32_t rb, std::int32_t rc) const {
  requireRegisters(rb, rc, "andr");
  return make(opcode::andr, -1, rb, rc);
}
AsmEntry AsmCommands::orr(std::int32_t rb, std::int32_t rc) const {
  requireRegisters(rb, rc, "orr");
  return make(opcode::orr, -1, rb, rc);
}

namespace {
constexpr std::uint32_t addressDio = 32;
constexpr std::uint32_t addressId = 33;
constexpr std::uint32_t addressTrigger = 34;
constexpr std::uint32_t addressCounterBase = 100;
}  // namespace

AsmEntry AsmCommands::ld(std::int32_t reg, std::uint32_t address) const {
  requireRegister(reg, "LD");
  return make(opcode::ld, reg, -1, -1, {address});
}
AsmEntry AsmCommands::luser(std::int32_t reg, std::uint32_t address) const {
  requireRegister(reg, "LUSER");
  return make(opcode::ld, reg, -1, -1, {address});
}
AsmEntry AsmCommands::lcnt(std::int32_t reg, std::uint32_t counter) const {
  requireRegister(reg, "LCNT");
  return make(opcode::ld, reg, -1, -1, {counter + addressCounterBase});
}
AsmEntry AsmCommands::ldio(std::int32_t reg) const {
  requireRegister(reg, "LDIO");
  return make(opcode::ld, reg, -1, -1, {addressDio});
}
AsmEntry AsmCommands::ltrig(std::int32_t reg) const {
  requireRegister(reg, "LTRIG");
  return make(opcode::ld, reg, -1, -1, {addressTrigger});
}
AsmEntry AsmCommands::ldiotrig(std::int32_t reg) const {
  requireRegister(reg, "LDIOTRIG");
  return impl_->ldiotrig(reg, line_);
}
AsmEntry AsmCommands::st(std::int32_t reg, std::uint32_t address) const {
  requireRegister(reg, "ST");
  return make(opcode::st, -1, -1, reg, {address});
}
AsmEntry AsmCommands::suser(std::int32_t reg, std::uint32_t address) const {
  requireRegister(reg, "SUSER");
  return make(opcode::st, -1, -1, reg, {address});
}
AsmEntry AsmCommands::sdio(std::int32_t reg) const {
  requireRegister(reg, "SDIO");
  return make(opcode::st, -1, -1, reg, {addressDio});
}
AsmEntry AsmCommands::sdi(std::int32_t reg) const {
  requireRegister(reg, "SDI");
  return make(opcode::st, -1, -1, reg, {addressId});
}
AsmEntry AsmCommands::strig(std::int32_t reg) const {
  requireRegister(reg, "STRIG");
  return make(opcode::st, -1, -1, reg, {addressTrigger});
}
AsmEntry AsmCommands::stZeroTo110() const { return make(opcode::st, -1, -1, 0, {110}); }
AsmEntry AsmCommands::stTriggerIndex(std::uint32_t index) const { return make(opcode::st, -1, -1, 0, {64 + index}); }
AsmList AsmCommands::clearSyncRegisters() const {
  return {make(opcode::st, -1, -1, 0, {68}), make(opcode::st, -1, -1, 0, {69})};
}
AsmList AsmCommands::smap(std::int32_t ra, std::int32_t rb, std::int32_t value) const {
  requireRegisters(ra, rb, "SMAP");
  auto list = immediate(opcode::addi, ra, 0, value);
  list.push_back(make(opcode::st, -1, -1, ra, {98}));
  list.push_back(make(opcode::st, -1, -1, rb, {99}));
  return list;
}

AsmEntry AsmCommands::label(const std::string& name) const {
  Assembler r;
  r.opcode = opLabel;
  r.label = name;
  return makeAsmEntry(std::move(r), 0);
}
AsmEntry AsmCommands::branchLabel(const std::string& label, std::uint8_t flag) const {
  return impl_->branch(0, label, flag, line_);
}
AsmEntry AsmCommands::brz(std::int32_t reg, const std::string& label, std::uint8_t flag) const {
  requireRegister(reg, "BRZ");
  return impl_->branch(reg, label, flag, line_);
}
AsmEntry AsmCommands::brnz(std::int32_t reg, const std::string& label, std::uint8_t flag) const {
  requireRegister(reg, "BRNZ");
  auto e = make(opcode::brnz, -1, -1, reg);
  e.instruction.label = label;
  e.protectedFlag = flag;
  return e;
}
AsmEntry AsmCommands::brgz(std::int32_t reg, const std::string& label, std::uint8_t flag) const {
  requireRegister(reg, "BRGZ");
  auto e = make(opcode::brgz, -1, -1, reg);
  e.instruction.label = label;
  e.protectedFlag = flag;
  return e;
}

AsmEntry AsmCommands::wvf(std::int32_t ra, std::int32_t rb, std::uint32_t value) const {
  requireRegister(ra, "WVF");
  return impl_->wvf(ra, rb, value, line_);
}
AsmEntry AsmCommands::wvfi(std::int32_t ra, std::int32_t rb, std::uint32_t value) const {
  requireRegister(ra, "WVFI");
  return impl_->wvfi(ra, rb, value, line_);
}
AsmEntry AsmCommands::wvfs(std::int32_t flag, std::int32_t reg, std::uint32_t value) const {
  // The flag is one bit of the word.
  if (flag > 1) throw ResourcesException(formatMessageArgs(5, flag, 1));
  return impl_->wvfs(flag, std::max(reg, 0), value, line_);
}
AsmEntry AsmCommands::wvft(std::int32_t reg, std::uint32_t value) const { return impl_->wvft(reg, value, line_); }
AsmEntry AsmCommands::wwvf() const { return make(opcode::wwvf, -1, -1, -1); }
AsmEntry AsmCommands::wprf() const { return make(opcode::wprf, -1, -1, -1); }
AsmEntry AsmCommands::cwvf(std::uint32_t value) const { return make(opcode::cwvf, -1, -1, -1, {value}); }
AsmEntry AsmCommands::cwvfr(std::int32_t reg) const { return make(opcode::cwvfr, -1, -1, reg); }
AsmEntry AsmCommands::prf(std::int32_t ra, std::int32_t rb, std::uint32_t value) const {
  requireRegisters(ra, rb, "PRF");
  return make(opcode::prf, -1, ra, rb, {value});
}
AsmEntry AsmCommands::wtrig(std::int32_t maskReg, std::int32_t valueReg) const {
  requireRegisters(maskReg, valueReg, "WTRIG");
  return make(opcode::wtrig, -1, maskReg, valueReg);
}
AsmEntry AsmCommands::wtrigi(std::uint32_t value) const { return make(opcode::wtrigi, -1, -1, -1, {value}); }
AsmEntry AsmCommands::ssl(std::int32_t reg) const {
  requireRegister(reg, "SSL");
  return impl_->ssl(reg, line_);
}
AsmEntry AsmCommands::ssr(std::int32_t reg) const {
  requireRegister(reg, "SSR");
  return impl_->ssr(reg, line_);
}
AsmEntry AsmCommands::end() const { return make(opcode::end, -1, -1, -1); }
AsmEntry AsmCommands::nop() const { return make(opcode::nop, -1, -1, -1); }
AsmEntry AsmCommands::trap() const { return make(opcode::trap, -1, -1, -1); }
AsmEntry AsmCommands::message(const std::string& text, bool isError) const {
  Assembler r;
  r.opcode = opMessage;
  r.label = (isError ? "e" : "i") + text;
  // Said at the line of the call, like every other message of the program.
  return makeAsmEntry(std::move(r), line_);
}

AsmEntry AsmCommands::loadMarker() const { return marker(Node::typeLoad); }
AsmEntry AsmCommands::branchMarker() const { return marker(Node::typeBranch); }
AsmEntry AsmCommands::loopMarker() const { return marker(Node::typeLoop); }
AsmEntry AsmCommands::setvarMarker(std::int32_t reg) const {
  auto e = marker(Node::typeSetvar);
  e.node->offsetRegister = reg;
  return e;
}
AsmEntry AsmCommands::rateMarker(std::int32_t rate) const {
  auto e = marker(Node::typeRate);
  e.node->globalRate = rate;
  return e;
}
AsmEntry AsmCommands::lockMarker(const std::shared_ptr<Waveform>& waveform) const {
  auto e = marker(Node::typeLock);
  e.node->waveform = waveform;
  return e;
}
AsmEntry AsmCommands::unlockMarker(const std::shared_ptr<Waveform>& waveform) const {
  auto e = marker(Node::typeUnlock);
  e.node->waveform = waveform;
  return e;
}
AsmEntry AsmCommands::syncVornikMarker() const { return marker(Node::typeSyncVornik); }
AsmEntry AsmCommands::wtrigMarker(std::uint32_t value) const {
  auto e = marker(Node::typeWtrig);
  e.node->triggerValue = value;
  return e;
}
AsmEntry AsmCommands::dummyPlayMarker() const { return marker(Node::typeDummyPlay); }
AsmEntry AsmCommands::setPrecompMarker(std::uint32_t value) const {
  auto e = marker(Node::typeSetPrecomp);
  e.node->precompState = value;
  return e;
}
AsmEntry AsmCommands::plainLoadMarker(const std::shared_ptr<Waveform>& waveform, std::int32_t offsetRegister,
                                      std::uint32_t sampleCount) const {
  auto e = marker(Node::typePlainLoad);
  e.node->offsetRegister = offsetRegister;
  e.node->sampleCount = sampleCount;
  if (waveform) {
    waveform->used = true;
    e.node->waveform = waveform;
  }
  return e;
}

PlayConfig AsmCommands::makePlayConfig(const std::shared_ptr<Waveform>& waveform, bool secondChannel,
                                       std::uint8_t noWaveform, std::uint8_t callerFlag, bool hold,
                                       std::int32_t rate, std::int32_t waveSelect, bool auxOutput,
                                       std::int32_t modeBits) const {
  PlayConfig c;
  c.channelMask = 0;
  c.markerBits = 0;
  c.noWaveform = noWaveform;
  if (waveform) {
    const auto& signal = waveform->signal;
    c.channelMask = static_cast<std::int32_t>((std::uint32_t{1} << signal.channels) - 1);
    if (secondChannel && c.channelMask == 1) c.channelMask = 2;
    c.noWaveform = 0;
    if (hasMarkerBits()) {
      std::uint32_t bits = 0;
      for (auto it = signal.markerBits.rbegin(); it != signal.markerBits.rend(); ++it)
        bits = bits * 4 + ((*it | *it >> 1) & 3u);
      if (secondChannel && bits <= 3) bits *= 4;
      c.markerBits = static_cast<std::int32_t>(bits);
    }
  }
  c.callerFlag = callerFlag;
  c.hold = hold ? 1 : 0;
  c.rate = rate;
  c.waveSelect = waveSelect;
  c.auxOutput = auxOutput ? 1 : 0;
  c.modeBits = modeBits;
  c.precompFlags = 0;
  return c;
}

AsmEntry AsmCommands::tableMarker(std::int32_t tableIndex, const std::shared_ptr<Waveform>& waveform,
                                  bool secondChannel, std::uint8_t callerFlag, std::int32_t rate,
                                  std::int32_t waveSelect, bool auxOutput, std::int32_t offsetRegister,
                                  std::uint32_t sampleCount) const {
  auto e = marker(Node::typeTable);
  auto& node = *e.node;
  node.config = makePlayConfig(waveform, secondChannel, 0, callerFlag, false, rate, waveSelect, auxOutput, 0);
  node.offsetRegister = offsetRegister;
  node.sampleCount = sampleCount;
  if (waveform) {
    waveform->used = true;
    node.waveform = waveform;
  }
  node.tableIndex = tableIndex;
  return e;
}

AsmEntry AsmCommands::play(const std::shared_ptr<Waveform>& waveform, bool secondChannel, std::uint8_t callerFlag,
                           bool hold, std::int32_t rate, std::int32_t waveSelect, bool auxOutput,
                           std::int32_t offsetRegister, std::uint32_t sampleCount, std::int32_t lengthRegister,
                           std::int32_t modeBits) const {
  auto e = marker(Node::typePlay);
  auto& node = *e.node;
  node.config = makePlayConfig(waveform, secondChannel, 1, callerFlag, hold, rate, waveSelect, auxOutput, modeBits);
  node.offsetRegister = offsetRegister;
  node.sampleCount = sampleCount;
  node.lengthRegister = lengthRegister;
  if (waveform) {
    waveform->used = true;
    node.waveform = waveform;
    if (waveform->index < 0) waveform->playConfig = node.config.toWord(-1);
  }
  return e;
}

AsmList AsmCommands::syncVornik(std::int32_t ra, std::int32_t rb, bool first) const {
  AsmList list = immediate(opcode::addi, rb, 0, 0x400000);
  auto append = [&list](AsmList more) {
    for (auto& e : more) list.push_back(std::move(e));
  };
  if (first) {
    list.push_back(make(opcode::addi, ra, -1, 0, {1}));
    list.push_back(make(opcode::st, -1, -1, ra, {68}));
    append(immediate(opcode::addi, ra, 0, 0x800000));
    list.push_back(make(opcode::wtrig, -1, ra, ra));
    list.push_back(make(opcode::st, -1, -1, 0, {68}));
    list.push_back(make(opcode::wtrig, -1, rb, rb));
    list.push_back(make(opcode::st, -1, -1, 0, {68}));
  } else {
    append(immediate(opcode::addi, ra, 0, 0x800000));
    list.push_back(make(opcode::wtrig, -1, ra, ra));
    list.push_back(make(opcode::addi, ra, -1, 0, {1}));
    list.push_back(make(opcode::st, -1, -1, ra, {69}));
    list.push_back(make(opcode::wtrig, -1, rb, rb));
    list.push_back(make(opcode::st, -1, -1, 0, {69}));
  }
  return list;
}

}  // namespace qorvex::awg
