#pragma once
// Evaluates a Cadl program with the compiler's evaluators only (no back
// end): the entry list with virtual registers and labels by name, the
// messages, and the global scope to read variables back from.
#include "qxAWG/qxAWGCompilerLib/core/compile_scopes.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/predefined_constants.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"
#include "support/sequencer_model/sequencer_model.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qorvex::awg::evaltest {

struct Evaluated {
  EvalResultsPtr result;
  std::vector<CompilerMessage> messages;
  std::shared_ptr<GlobalResources> global;
  bool errorFlag = false;

  // "<severity> <line>: <text>" per message, in order.
  std::vector<std::string> messageLines() const {
    std::vector<std::string> out;
    for (const auto& m : messages) {
      static const char* names[] = {"error", "warning", "info"};
      const char* severity = m.severity >= 0 && m.severity <= 2 ? names[m.severity] : "?";
      out.push_back(std::string(severity) + " " + std::to_string(m.line) + ": " + m.text);
    }
    return out;
  }

  // One line per entry: labels "name:", plan markers "marker <type>",
  // instructions as the listing prints them.
  std::vector<std::string> listing() const {
    std::vector<std::string> out;
    if (!result) return out;
    for (const auto& e : result->asmList) {
      if (e.instruction.opcode == opNone) {
        out.push_back("marker " + std::to_string(e.node ? e.node->type : 0));
        continue;
      }
      std::string text = e.instruction.toText();
      if (!text.empty() && text.front() == '\t') text.erase(0, 1);
      out.push_back(text);
    }
    return out;
  }

  std::vector<Assembler> records() const {
    std::vector<Assembler> out;
    if (!result) return out;
    for (const auto& e : result->asmList)
      if (e.instruction.opcode != opNone) out.push_back(e.instruction);
    return out;
  }

  const Resources::ResourceEntry* symbol(const std::string& name) const { return global->lookup(name); }
};

class EvalHarness {
public:
  explicit EvalHarness(std::uint32_t deviceType = 16) : constants_(getDeviceConstants(deviceType)) {
    config_.deviceType = deviceType;
    wavetable_ = std::make_shared<Wavetable>(constants_, 0, 0, std::filesystem::path());
    compiler_ = std::make_unique<Compiler>(config_, constants_, wavetable_);
  }

  AWGCompilerConfig& config() { return config_; }
  Compiler& compiler() { return *compiler_; }
  Wavetable& wavetable() { return *wavetable_; }

  Evaluated run(const std::string& source) {
    Evaluated out;
    auto ast = compiler_->parse(source);
    auto statics = std::make_shared<StaticResources>([](const std::string&) {});
    PredefinedConstantsConfig predefined;
    predefined.deviceType = config_.deviceType;
    predefined.sampleRate = config_.sampleRate;
    predefined.defaultSampleRate = constants_.sampleClock;
    statics->definePredefinedConstants(predefined);
    out.global = std::make_shared<GlobalResources>(statics);
    statics_ = statics;
    compiler_->customFunctions().setStaticScope(statics);
    try {
      out.result = compiler_->evaluate(ast, out.global);
    } catch (const UnrollLimitException&) {
      // Ends the compile, as in the pipeline; the message is recorded.
    }
    out.messages = compiler_->getMessages();
    out.errorFlag = compiler_->hasError();
    return out;
  }

private:
  AWGCompilerConfig config_;
  DeviceConstants constants_;
  std::shared_ptr<Wavetable> wavetable_;
  std::unique_ptr<Compiler> compiler_;
  std::shared_ptr<StaticResources> statics_;
};

// Runs the program's entries on the model sequencer, then reads each named
// var's register back through a store to the user registers. failure names
// what went wrong, empty when the run finished.
inline std::map<std::string, std::uint32_t> runOnModel(const Evaluated& e, const std::vector<std::string>& names,
                                                       std::uint32_t deviceType, std::string& failure) {
  const AsmCommands commands(deviceType);
  auto records = e.records();
  std::uint32_t address = 900;
  for (const auto& name : names) {
    const auto* entry = e.symbol(name);
    if (!entry || entry->reg < 1) {
      failure = "no register for " + name;
      return {};
    }
    records.push_back(commands.st(entry->reg, address++).instruction);
  }
  test::ModelOptions options;
  options.virtualRegisters = true;
  options.mosket = deviceType != 1 && deviceType != 4;
  const auto run = test::runRecords(records, options);
  if (!run.finished) failure = "did not finish";
  std::map<std::string, std::uint32_t> values;
  address = 900;
  for (const auto& name : names) values[name] = run.userRegisters[address++];
  return values;
}

// One program of a table: the entries it must give (labels, registers and
// plan markers as listing() prints them) and its messages, in order.
struct ProgramCase {
  std::string name;
  std::string source;
  std::vector<std::string> listing;
  std::vector<std::string> messages;
};
// Test names come from the case name; the source has line breaks.
inline void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

// A fresh harness per program: message lists and counters start clean.
inline Evaluated evaluateProgram(const std::string& source, std::uint32_t deviceType = 16) {
  EvalHarness harness(deviceType);
  return harness.run(source);
}

}  // namespace qorvex::awg::evaltest
