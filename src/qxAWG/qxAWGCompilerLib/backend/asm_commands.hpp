#pragma once
// The one way the compiler core, the built-ins and the prefetch planner
// make sequencer instructions: register checks, wide immediates split into
// short sequences, plan nodes on marker and play entries, and play
// configuration words. The generation-specific forms go to AsmCommandsImpl.
#include "qxAWG/qxAWGCompilerLib/backend/asm_commands_impl.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/asm_entry.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/value.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/play_config.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qorvex::awg {

class Waveform;

class AsmCommands {
public:
  using WarningCallback = std::function<void(const std::string&)>;

  explicit AsmCommands(std::uint32_t deviceType, WarningCallback warning = {});

  void setLine(std::int32_t line) { line_ = line; }
  std::int32_t line() const { return line_; }
  void setWarningCallback(WarningCallback warning) { warning_ = std::move(warning); }
  bool hasMarkerBits() const { return impl_->hasMarkerBits(); }

  // Immediate arithmetic: one entry when the value fits 20 signed bits
  // (less one at each end), else the value built in two halves.
  AsmList addi(std::int32_t rd, std::int32_t rs, std::int32_t immediate) const;
  AsmList addiValue(std::int32_t rd, std::int32_t rs, const Value& immediate) const;
  AsmList andi(std::int32_t rd, std::int32_t rs, std::int32_t immediate) const;
  AsmList andiValue(std::int32_t rd, std::int32_t rs, const Value& immediate) const;
  AsmList oriValue(std::int32_t rd, std::int32_t rs, const Value& immediate) const;
  AsmList xnori(std::int32_t rd, std::int32_t rs, std::int32_t immediate) const;
  AsmEntry setOne(std::int32_t rd) const;
  AsmEntry clearRegister(std::int32_t rd) const;
  // Saturates to 32 bits with a warning instead of failing.
  std::int32_t toImmediate(const Value& value) const;

  // B := B op C
  AsmEntry addr(std::int32_t rb, std::int32_t rc) const;
  AsmEntry subr(std::int32_t rb, std::int32_t rc) const;
  AsmEntry andr(std::int32_t rb, std::int32_t rc) const;
  AsmEntry orr(std::int32_t rb, std::int32_t rc) const;

  AsmEntry ld(std::int32_t reg, std::uint32_t address) const;
  AsmEntry luser(std::int32_t reg, std::uint32_t address) const;
  AsmEntry lcnt(std::int32_t reg, std::uint32_t counter) const;
  AsmEntry ldio(std::int32_t reg) const;
  AsmEntry ltrig(std::int32_t reg) const;
  AsmEntry ldiotrig(std::int32_t reg) const;
  AsmEntry st(std::int32_t reg, std::uint32_t address) const;
  AsmEntry suser(std::int32_t reg, std::uint32_t address) const;
  AsmEntry sdio(std::int32_t reg) const;
  AsmEntry sdi(std::int32_t reg) const;
  AsmEntry strig(std::int32_t reg) const;
  AsmEntry stZeroTo110() const;
  AsmEntry stTriggerIndex(std::uint32_t index) const;
  AsmList clearSyncRegisters() const;
  AsmList smap(std::int32_t ra, std::int32_t rb, std::int32_t value) const;

  AsmEntry label(const std::string& name) const;
  AsmEntry branchLabel(const std::string& label, std::uint8_t flag) const;
  AsmEntry brz(std::int32_t reg, const std::string& label, std::uint8_t flag) const;
  AsmEntry brnz(std::int32_t reg, const std::string& label, std::uint8_t flag) const;
  AsmEntry brgz(std::int32_t reg, const std::string& label, std::uint8_t flag) const;

  AsmEntry wvf(std::int32_t ra, std::int32_t rb, std::uint32_t value) const;
  AsmEntry wvfi(std::int32_t ra, std::int32_t rb, std::uint32_t value) const;
  AsmEntry wvfs(std::int32_t flag, std::int32_t reg, std::uint32_t value) const;
  AsmEntry wvft(std::int32_t reg, std::uint32_t value) const;
  AsmEntry wwvf() const;
  AsmEntry wprf() const;
  AsmEntry cwvf(std::uint32_t value) const;
  AsmEntry cwvfr(std::int32_t reg) const;
  AsmEntry prf(std::int32_t ra, std::int32_t rb, std::uint32_t value) const;
  AsmEntry wtrig(std::int32_t maskReg, std::int32_t valueReg) const;
  AsmEntry wtrigi(std::uint32_t value) const;
  AsmEntry ssl(std::int32_t reg) const;
  AsmEntry ssr(std::int32_t reg) const;
  AsmEntry end() const;
  AsmEntry nop() const;
  AsmEntry trap() const;
  // A deferred error or info, reported by the optimizer where code survives.
  AsmEntry message(const std::string& text, bool isError) const;

  // Entries without instruction carrying a plan node.
  AsmEntry loadMarker() const;
  AsmEntry branchMarker() const;
  AsmEntry loopMarker() const;
  AsmEntry setvarMarker(std::int32_t reg) const;
  AsmEntry rateMarker(std::int32_t rate) const;
  AsmEntry lockMarker(const std::shared_ptr<Waveform>& waveform) const;
  AsmEntry unlockMarker(const std::shared_ptr<Waveform>& waveform) const;
  AsmEntry syncVornikMarker() const;
  AsmEntry tableMarker(std::int32_t tableIndex, const std::shared_ptr<Waveform>& waveform, bool secondChannel,
                       std::uint8_t callerFlag, std::int32_t rate, std::int32_t waveSelect, bool auxOutput,
                       std::int32_t offsetRegister, std::uint32_t sampleCount) const;
  AsmEntry wtrigMarker(std::uint32_t value) const;
  AsmEntry dummyPlayMarker() const;
  AsmEntry setPrecompMarker(std::uint32_t value) const;
  AsmEntry plainLoadMarker(const std::shared_ptr<Waveform>& waveform, std::int32_t offsetRegister,
                           std::uint32_t sampleCount) const;
  AsmEntry play(const std::shared_ptr<Waveform>& waveform, bool secondChannel, std::uint8_t callerFlag, bool hold,
                std::int32_t rate, std::int32_t waveSelect, bool auxOutput, std::int32_t offsetRegister,
                std::uint32_t sampleCount, std::int32_t lengthRegister, std::int32_t modeBits) const;

  // Synchronises the cores of a multi-core Vornik program; first on core 0.
  AsmList syncVornik(std::int32_t ra, std::int32_t rb, bool first) const;

  PlayConfig makePlayConfig(const std::shared_ptr<Waveform>& waveform, bool secondChannel, std::uint8_t noWaveform,
                            std::uint8_t callerFlag, bool hold, std::int32_t rate, std::int32_t waveSelect,
                            bool auxOutput, std::int32_t modeBits) const;

private:
  AsmList immediate(std::uint32_t op, std::int32_t rd, std::int32_t rs, std::int32_t d) const;
  AsmEntry make(std::uint32_t op, std::int32_t a, std::int32_t b, std::int32_t c,
                std::initializer_list<std::uint32_t> immediates = {}) const;
  AsmEntry marker(std::int32_t type) const;

  std::unique_ptr<AsmCommandsImpl> impl_;
  WarningCallback warning_;
  std::int32_t line_ = 0;
};

}  // namespace qorvex::awg
