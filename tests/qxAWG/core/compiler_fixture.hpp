#pragma once
// A Compiler with its configuration and wavetable, and helpers that show
// instruction lists as text, for the core's tests.
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <memory>
#include <string>

namespace qorvex::awg::test {

struct CompilerFixture {
  explicit CompilerFixture(std::uint32_t deviceType = deviceBriskSG) {
    config.deviceType = deviceType;
    config.fifoPlayMode = deviceType == deviceCorvan;
    config.baseAddress = 0x80000000u;
    constants = getDeviceConstants(deviceType);
    wavetable = std::make_shared<Wavetable>(constants, config.baseAddress, 0, std::filesystem::path());
    compiler = std::make_unique<Compiler>(config, constants, wavetable);
  }

  // Builds the scopes with a compile of one declaration, so subtrees can be
  // evaluated in the global scope afterwards.
  std::shared_ptr<Resources> scopes() {
    compiler->compile("var boot;");
    return compiler->globalScope();
  }

  AWGCompilerConfig config;
  DeviceConstants constants;
  std::shared_ptr<Wavetable> wavetable;
  std::unique_ptr<Compiler> compiler;
};

// One instruction per line, without the leading tab.
inline std::string listText(const AsmList& list) {
  std::string text;
  for (const auto& entry : list) {
    if (entry.instruction.opcode == opNone) continue;
    auto line = entry.instruction.toText();
    if (!line.empty() && line.front() == '\t') line.erase(0, 1);
    text += line + "\n";
  }
  return text;
}

inline std::string recordText(const std::vector<Assembler>& records) {
  AsmList list;
  for (const auto& record : records) list.push_back(AsmEntry{0, record, 0, nullptr, 0, -1});
  return listText(list);
}

inline std::string messageText(const Compiler& compiler) {
  std::string text;
  for (const auto& message : compiler.getMessages()) text += formatCompilerMessage(message) + "\n";
  return text;
}

}  // namespace qorvex::awg::test
