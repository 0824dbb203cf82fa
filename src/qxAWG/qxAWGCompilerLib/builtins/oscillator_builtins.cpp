// Oscillator and sine-generator built-ins: phase resets, frequencies, sweep
// steps and sine phases, written through the oscillator control registers.
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/node_value_words.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/phase_word.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

#include <cmath>
#include <optional>

namespace qorvex::awg {

namespace {
constexpr std::uint32_t varnQAPhaseResetAddress = 95;
constexpr std::uint32_t sinePhaseAddress0 = 112;
constexpr std::uint32_t sinePhaseAddress1 = 113;
constexpr std::uint32_t briskOscResetMaskAddress = 120;
constexpr std::uint32_t briskQAPhaseResetAddress = 122;
constexpr std::uint32_t briskResetFlagAddress = 123;
constexpr std::uint32_t oscillatorIndexAddress = 140;
constexpr std::uint32_t frequencyStepAddress = 141;
constexpr std::uint32_t frequencyLowAddress = 142;
constexpr std::uint32_t frequencyHighAddress = 143;
// Cycles the oscillator takes to apply a new frequency or step.
constexpr std::int32_t oscillatorUpdateWait = 10;

// A const's value as an unsigned 32-bit integer (truncated); none for NaN,
// a negative value or one beyond 32 bits.
std::optional<std::uint32_t> unsignedConstant(const EvalResultValue& v) {
  const double whole = std::trunc(argumentNumber(v).toDouble());
  if (!(whole >= 0 && whole < 4294967296.0)) return std::nullopt;
  return static_cast<std::uint32_t>(whole);
}
}  // namespace

EvalResultsPtr CustomFunctions::resetOscPhase(const BuiltinArguments& args, ScopePtr scope) {
  const char* name = "resetOscPhase";
  checkDeviceSupport(name, maskAllButVarnLI);
  const auto type = config_.deviceType;
  const std::int32_t wait = static_cast<std::int32_t>(deviceConstants_.oscPhaseResetWait);

  if (type == deviceVarnQA || type == deviceBriskQA) {
    if (!args.empty()) throw CustomFunctionsException(formatMessageS(63, name));
    auto results = makeEvalResults();
    const std::int32_t reg = nextRegisterId();
    results->appendAsmList(asmCommands_->addi(reg, 0, 1));
    if (type == deviceVarnQA) {
      // The reset is a pulse: set, then cleared.
      results->appendAsm(asmCommands_->suser(reg, varnQAPhaseResetAddress));
      results->appendAsm(asmCommands_->suser(0, varnQAPhaseResetAddress));
    } else {
      results->appendAsm(asmCommands_->suser(reg, briskQAPhaseResetAddress));
    }
    return results;
  }

  if (type == deviceCorvan) {
    if (args.size() > 1) throw CustomFunctionsException(formatMessage(198));
    std::uint32_t mask = 0;
    if (args.size() == 1) {
      if (!isConstOrCvar(args[0])) throw CustomFunctionsException(formatMessageS(59, name));
      const auto given = unsignedConstant(args[0]);
      if (!given || !isValidOscMask(*given)) throw CustomFunctionsException(formatMessage(197));
      mask = *given;
    } else {
      // Every oscillator of this core group.
      const std::uint64_t k = config_.awgIndex;
      const bool pell = hasOption("Pell");
      switch (config_.coreCount) {
        case 1: mask = pell ? 15u << (4 * k) : 1u << k; break;
        case 2: mask = pell ? 255u << (8 * k) : 3u << (2 * k); break;
        case 4: mask = pell ? 0xffffu : 15u; break;
        default: mask = 0; break;
      }
    }
    const EvalResultValue path{vtSTRING, akNONE, Value("oscs/phasereset"), -1};
    const EvalResultValue value{vtCONST, akNONE, Value(mask), -1};
    const EvalResultValue extra{vtCONST, akNONE, Value(1.0), -1};
    auto results = writeNode(path, value, extra, scope, name, 0);
    if (wait > 0) setCommandRegister(wait, results, scope);
    return results;
  }

  // BriskSG, BriskQC: a mask of the channel's oscillators and a flag that
  // clears the reset register first.
  if (args.size() > 2) throw CustomFunctionsException(formatMessage(198));
  bool clearFirst = false;
  if (args.size() == 2) {
    if (!isConstOrCvar(args[1])) throw CustomFunctionsException(formatMessageS(59, name));
    clearFirst = argumentNumber(args[1]).toBool();
  }
  std::uint32_t mask = 255;
  if (!args.empty()) {
    if (!isConstOrCvar(args[0])) throw CustomFunctionsException(formatMessageS(59, name));
    const auto given = unsignedConstant(args[0]);
    const std::uint64_t all = (std::uint64_t{1} << deviceConstants_.oscillatorCount) - 1;
    if (!given || *given > all) throw CustomFunctionsException(formatMessage(197));
    mask = *given;
  }
  auto results = makeEvalResults();
  if (clearFirst) results->appendAsm(asmCommands_->suser(0, briskResetFlagAddress));
  const std::int32_t reg = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(reg, 0, static_cast<std::int32_t>(mask)));
  results->appendAsm(asmCommands_->suser(reg, briskOscResetMaskAddress));
  if (wait > 0) setCommandRegister(wait, results, scope);
  return results;
}

std::int32_t CustomFunctions::oscillatorIndex(const EvalResultValue& index, const std::string& function) const {
  const double i = argumentNumber(index).toDouble();
  // Written so that NaN fails the test too.
  if (!(i >= 0 && i <= static_cast<double>(deviceConstants_.oscillatorCount) - 1))
    throw CustomFunctionsValueException(formatMessageArgs(107, 0, function), 0);
  return static_cast<std::int32_t>(i);
}

void CustomFunctions::recordOscillatorFrequencyNode(std::int32_t oscillator) {
  const std::string channel = config_.deviceType == deviceBriskQA ? "qachannels/" : "sgchannels/";
  recordNodeWriteIfKnown(channel + std::to_string(config_.awgIndex) + "/oscs/" + std::to_string(oscillator) + "/freq");
}

EvalResultsPtr CustomFunctions::setOscFreq(const BuiltinArguments& args, ScopePtr scope) {
  const char* name = "setOscFreq";
  checkDeviceSupport(name, maskBrisk);
  if (args.size() != 2)
    throw CustomFunctionsException(formatMessageArgs(65, name, 2, static_cast<std::uint64_t>(args.size())));
  auto results = makeVoidResults();
  for (const auto& a : args)
    if (!isConstOrCvar(a)) throw CustomFunctionsException(formatMessageS(60, name));
  const std::int32_t oscillator = oscillatorIndex(args[0], name);
  const auto word = frequencyWord(argumentNumber(args[1]).toDouble(), sampleRate());
  if (!word) throw CustomFunctionsValueException(formatMessageArgs(107, 1, name), 1);

  const std::int32_t step = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(step, 0, 0));
  results->appendAsm(asmCommands_->suser(step, frequencyStepAddress));
  writeWordPair(static_cast<std::uint64_t>(*word), frequencyLowAddress, frequencyHighAddress, results, scope);
  const std::int32_t index = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(index, 0, oscillator));
  results->appendAsm(asmCommands_->suser(index, oscillatorIndexAddress));
  setCommandRegister(oscillatorUpdateWait, results, scope);
  recordOscillatorFrequencyNode(oscillator);
  return results;
}

EvalResultsPtr CustomFunctions::setSweepStep(const BuiltinArguments& args, ScopePtr scope) {
  const char* name = "setSweepStep";
  checkDeviceSupport(name, maskBrisk);
  if (args.size() != 2)
    throw CustomFunctionsException(formatMessageArgs(65, name, 2, static_cast<std::uint64_t>(args.size())));
  auto results = makeVoidResults();
  const EvalResultValue& step = args[1];
  // A step of another kind would leave register 141 unwritten without a word.
  if (!isConstOrCvar(args[0]) || (step.varType != vtVAR && !isConstOrCvar(step)))
    throw CustomFunctionsException(formatMessageS(61, name));
  const std::int32_t oscillator = oscillatorIndex(args[0], name);

  if (step.varType == vtVAR) {
    results->appendAsm(asmCommands_->suser(step.reg, frequencyStepAddress));
  } else {
    const double whole = std::trunc(argumentNumber(step).toDouble());
    if (!(whole >= 0 && whole < 4294967296.0)) throw CustomFunctionsValueException(formatMessageArgs(107, 1, name), 1);
    const std::int32_t reg = nextRegisterId();
    results->appendAsmList(
        asmCommands_->addi(reg, 0, static_cast<std::int32_t>(static_cast<std::uint32_t>(whole))));
    results->appendAsm(asmCommands_->suser(reg, frequencyStepAddress));
  }
  const std::int32_t index = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(index, 0, oscillator));
  results->setRegisterValue(vtVAR, index);
  results->appendAsm(asmCommands_->suser(index, oscillatorIndexAddress));
  setCommandRegister(oscillatorUpdateWait, results, scope);
  recordOscillatorFrequencyNode(oscillator);
  return results;
}

EvalResultsPtr CustomFunctions::setSinePhase(const BuiltinArguments& args, ScopePtr) {
  const char* name = "setSinePhase";
  const bool corvan = checkSinePhaseArguments(name, args);
  auto results = makeVoidResults();
  std::uint64_t sine = 0;
  if (corvan) {
    const double whole = std::trunc(argumentNumber(args[0]).toDouble());
    if (whole != 0 && whole != 1) throw CustomFunctionsException(formatMessageS(205, name));
    sine = static_cast<std::uint64_t>(whole);
  }
  const std::uint64_t phaseArgument = args.size() - 1;
  const auto word = phaseWord(argumentNumber(args[phaseArgument]).toDouble());
  if (!word) throw CustomFunctionsValueException(formatMessageArgs(107, phaseArgument, name), phaseArgument);

  const std::int32_t reg = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(reg, 0, *word));
  results->appendAsm(asmCommands_->suser(reg, sine == 1 ? sinePhaseAddress1 : sinePhaseAddress0));
  if (corvan) {
    const std::uint64_t g = sine + 2 * (config_.awgIndex * config_.coreCount + config_.coreIndex);
    recordNodeWriteIfKnown("sines/" + std::to_string(g) + "/phaseshift");
  } else {
    recordNodeWriteIfKnown("sgchannels/" + std::to_string(config_.awgIndex) + "/sines/0/phaseshift");
  }
  return results;
}

}  // namespace qorvex::awg
