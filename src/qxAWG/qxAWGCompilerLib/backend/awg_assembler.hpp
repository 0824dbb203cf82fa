#pragma once
// Turns the final instruction list into machine words: labels resolved,
// operands checked, every error of a program collected at once.
#include "qxAWG/qxAWGCompilerLib/backend/instruction.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qorvex::awg {

class AWGAssemblerImpl;

class AWGAssembler {
public:
  explicit AWGAssembler(const DeviceConstants& constants);
  ~AWGAssembler();
  AWGAssembler(const AWGAssembler&) = delete;
  AWGAssembler& operator=(const AWGAssembler&) = delete;

  // Instructions and labels (no opcode -1 entries). Throws
  // QXAWGCompilerException "Syntax error while assembling machine code"
  // after the whole list when any operand was refused.
  void assembleAsmList(const std::vector<Assembler>& records);
  // The same, taking the records over instead of copying them.
  void assembleAsmList(std::vector<Assembler>&& records);
  const std::vector<std::uint32_t>& machineWords() const;
  // "Assembler Error (line: N): text" lines, one per recorded error.
  std::string errorText() const;
  void printListing(std::uint32_t startAddress) const;
  void printListing(std::uint32_t startAddress, std::ostream& out) const;

private:
  std::unique_ptr<AWGAssemblerImpl> impl_;
};

}  // namespace qorvex::awg
