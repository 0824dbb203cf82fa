#pragma once
// A CustomFunctions object for one device type with the predefined
// constants in scope, and a readable rendering of what a call generates.
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/predefined_constants.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"
#include "support/sequencer_model/sequencer_model.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace qorvex::awg::test {

inline EvalResultValue cst(double v) { return {vtCONST, akNONE, Value(v), -1}; }
inline EvalResultValue cvar(double v) { return {vtCVAR, akNONE, Value(v), -1}; }
inline EvalResultValue var(std::int32_t reg) { return {vtVAR, akNONE, Value(), reg}; }
inline EvalResultValue text(const std::string& s) { return {vtSTRING, akNONE, Value(s), -1}; }
inline EvalResultValue wave(const std::string& s) { return {vtWAVE, akNONE, Value(s), -1}; }
inline EvalResultValue param(VarType t) { return {t, akARG, Value(std::string()), -1}; }
inline EvalResultValue logical(std::int32_t reg) { return {vtVAR, akBOOL, Value(), reg}; }

// "ld R1, 34; addi R2, R0, 4" style: entries joined by "; ", labels as
// "L:", message entries as "message <text>", plan markers as "node <type>".
inline std::string render(const AsmList& list) {
  std::string out;
  for (const auto& e : list) {
    if (!out.empty()) out += "; ";
    if (e.instruction.opcode == opMessage) {
      out += "message " + e.instruction.label;
    } else if (e.instruction.opcode == opNone && e.node) {
      out += "node " + std::to_string(e.node->type);
    } else {
      std::string t = e.instruction.toText();
      if (!t.empty() && t[0] == '\t') t.erase(0, 1);
      out += t;
    }
  }
  return out;
}

// The generated instructions run on the sequencer model (plan markers and
// messages skipped): what the sequencer does to the outside.
inline qorvex::test::ModelResult runOnModel(const AsmList& list) {
  std::vector<Assembler> records;
  for (const auto& e : list)
    if (e.instruction.opcode != opNone && e.instruction.opcode != opMessage) records.push_back(e.instruction);
  qorvex::test::ModelOptions options;
  options.virtualRegisters = true;
  return qorvex::test::runRecords(records, options);
}

struct BuiltinHarness {
  explicit BuiltinHarness(std::uint32_t deviceType, std::uint64_t coreCount = 1, std::vector<std::string> options = {},
                          std::uint64_t coreIndex = 0, bool explicitPrefetch = false) {
    config.deviceType = deviceType;
    config.coreIndex = coreIndex;
    config.explicitPrefetch = explicitPrefetch;
    config.fifoPlayMode = deviceType == deviceCorvan;
    config.baseAddress = 0x80000000u;
    config.coreCount = coreCount;
    config.deviceOptions = std::move(options);
    constants = getDeviceConstants(deviceType);
    resetCompileCounters();
    wavetable = std::make_shared<Wavetable>(constants, config.baseAddress, 0, std::filesystem::path());
    generator = std::make_shared<WaveformGenerator>(wavetable, [this](const std::string& w) { warnings.push_back(w); });
    asmCommands = std::make_shared<AsmCommands>(deviceType);
    functions = std::make_unique<CustomFunctions>(config, constants, wavetable, generator, asmCommands,
                                                  [this](const std::string& w) { warnings.push_back(w); });
    PredefinedConstantsConfig predefined{deviceType, std::nan(""), constants.sampleClock};
    staticScope = std::make_shared<Resources>("static");
    staticScope->definePredefinedConstants(predefined);
    scope = std::make_shared<Resources>("global", nullptr, staticScope);
    functions->setStaticScope(staticScope);
  }

  // A waveform as if read from a file: channels x length samples.
  std::shared_ptr<Waveform> addWaveform(const std::string& name, std::uint64_t length, std::uint16_t channels = 1) {
    Signal signal(length, std::vector<std::uint8_t>(channels, 0));
    signal.samples.assign(length * channels, 0.5);
    signal.markers.assign(length * channels, 0);
    return wavetable->addLoadedSignal(name, std::move(signal), name + ".csv");
  }

  EvalResultsPtr call(const std::string& name, const std::vector<EvalResultValue>& args) {
    return functions->callFunction(name, args, scope);
  }

  AWGCompilerConfig config;
  DeviceConstants constants;
  std::vector<std::string> warnings;
  std::shared_ptr<Wavetable> wavetable;
  std::shared_ptr<WaveformGenerator> generator;
  std::shared_ptr<AsmCommands> asmCommands;
  std::unique_ptr<CustomFunctions> functions;
  std::shared_ptr<Resources> staticScope;
  std::shared_ptr<Resources> scope;
};

}  // namespace qorvex::awg::test
