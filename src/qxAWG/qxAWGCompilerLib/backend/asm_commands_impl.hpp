#pragma once
// The instructions whose form differs between the Vornik and the Mosket
// sequencer generations, behind one interface per compile run.
#include "qxAWG/qxAWGCompilerLib/backend/asm_entry.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace qorvex::awg {

class AsmCommandsImpl {
public:
  virtual ~AsmCommandsImpl() = default;
  virtual bool hasMarkerBits() const = 0;
  virtual AsmEntry wwvfq(std::int32_t line) const = 0;
  virtual AsmEntry prefetch(std::int32_t line) const = 0;
  virtual AsmEntry wvf(std::int32_t ra, std::int32_t rb, std::uint32_t value, std::int32_t line) const = 0;
  virtual AsmEntry wvfi(std::int32_t ra, std::int32_t rb, std::uint32_t value, std::int32_t line) const = 0;
  virtual AsmEntry wvfs(std::int32_t flag, std::int32_t reg, std::uint32_t value, std::int32_t line) const = 0;
  virtual AsmEntry wvft(std::int32_t reg, std::uint32_t value, std::int32_t line) const = 0;
  virtual AsmEntry branch(std::int32_t reg, const std::string& label, std::uint8_t flag, std::int32_t line) const = 0;
  virtual AsmEntry ssl(std::int32_t reg, std::int32_t line) const = 0;
  virtual AsmEntry ssr(std::int32_t reg, std::int32_t line) const = 0;
  virtual AsmEntry ldiotrig(std::int32_t reg, std::int32_t line) const = 0;
};

class AsmCommandsImplVornik final : public AsmCommandsImpl {
public:
  bool hasMarkerBits() const override { return false; }
  AsmEntry wwvfq(std::int32_t line) const override;
  AsmEntry prefetch(std::int32_t line) const override;
  AsmEntry wvf(std::int32_t ra, std::int32_t rb, std::uint32_t value, std::int32_t line) const override;
  AsmEntry wvfi(std::int32_t ra, std::int32_t rb, std::uint32_t value, std::int32_t line) const override;
  AsmEntry wvfs(std::int32_t flag, std::int32_t reg, std::uint32_t value, std::int32_t line) const override;
  AsmEntry wvft(std::int32_t reg, std::uint32_t value, std::int32_t line) const override;
  AsmEntry branch(std::int32_t reg, const std::string& label, std::uint8_t flag, std::int32_t line) const override;
  AsmEntry ssl(std::int32_t reg, std::int32_t line) const override;
  AsmEntry ssr(std::int32_t reg, std::int32_t line) const override;
  AsmEntry ldiotrig(std::int32_t reg, std::int32_t line) const override;
};

class AsmCommandsImplMosket final : public AsmCommandsImpl {
public:
  bool hasMarkerBits() const override { return true; }
  AsmEntry wwvfq(std::int32_t line) const override;
  AsmEntry prefetch(std::int32_t line) const override;
  AsmEntry wvf(std::int32_t ra, std::int32_t rb, std::uint32_t value, std::int32_t line) const override;
  AsmEntry wvfi(std::int32_t ra, std::int32_t rb, std::uint32_t value, std::int32_t line) const override;
  AsmEntry wvfs(std::int32_t flag, std::int32_t reg, std::uint32_t value, std::int32_t line) const override;
  AsmEntry wvft(std::int32_t reg, std::uint32_t value, std::int32_t line) const override;
  AsmEntry branch(std::int32_t reg, const std::string& label, std::uint8_t flag, std::int32_t line) const override;
  AsmEntry ssl(std::int32_t reg, std::int32_t line) const override;
  AsmEntry ssr(std::int32_t reg, std::int32_t line) const override;
  AsmEntry ldiotrig(std::int32_t reg, std::int32_t line) const override;
};

// Mosket for Corvan and the Brisk types, Vornik for every other code.
std::unique_ptr<AsmCommandsImpl> makeAsmCommandsImpl(std::uint32_t deviceType);

}  // namespace qorvex::awg
