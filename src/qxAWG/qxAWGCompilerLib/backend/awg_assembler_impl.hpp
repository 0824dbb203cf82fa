#pragma once
// The assembler's work: a first pass defining labels and building operand
// trees, a second pass encoding one word per instruction.
#include "qxAWG/qxAWGCompilerLib/backend/instruction.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/parse_context.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qorvex::awg {

// One operand of an instruction, in encoding order: leading values,
// registers A, B, C, immediates, label.
struct AsmOperand {
  enum Kind : std::int32_t { kindRegister = 1, kindLabel = 2, kindValue = 3 };
  Kind kind = kindValue;
  std::int32_t value = 0;              // register number or value
  const std::string* name = nullptr;   // label name
};

class AWGAssemblerImpl {
public:
  explicit AWGAssemblerImpl(const DeviceConstants& constants);

  // Keeps the records: the listing is rendered from them when printed.
  void assembleAsmList(std::vector<Assembler> records);
  const std::vector<std::uint32_t>& machineWords() const { return words_; }
  std::string errorText() const;
  void printListing(std::uint32_t startAddress, std::ostream& out) const;

  // The word of one instruction; refused operands are recorded and contribute 0.
  std::uint32_t encode(const Assembler& instruction);

private:
  std::uint32_t reg(const AsmOperand& operand);
  std::uint32_t val(const AsmOperand& operand, unsigned width);
  void recordError(const std::string& text);
  void defineLabel(const std::string& name, std::int32_t address);
  std::int32_t lookupLabel(const std::string& name) const;
  const std::string* labelAt(std::int32_t address) const;

  std::uint64_t registerCount_;
  std::uint64_t userRegLimit_;
  std::vector<std::uint32_t> words_;
  std::uint64_t recordCounter_ = 0;
  std::vector<Assembler> records_;  // instructions and labels, for the listing
  std::vector<std::pair<std::uint64_t, std::string>> errors_;
  ParseContext context_;
  // Repeated names stay defined at their first address; the listing shows
  // the first name at an address.
  std::unordered_map<std::string, std::int32_t> firstAddressOf_;
  std::map<std::int32_t, std::string> firstNameAt_;
};

}  // namespace qorvex::awg
