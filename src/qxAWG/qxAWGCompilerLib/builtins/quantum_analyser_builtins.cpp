// The readout chain of the quantum analysers, started from the sequencer:
// generators, integration units, monitor and result logging in one or two
// control words (BriskQA) or pulses of the trigger output (VarnQA).
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

#include <cmath>
#include <optional>

namespace qorvex::awg {

namespace {
constexpr std::uint32_t generatorWordAddress = 120;
constexpr std::uint32_t integrationWordAddress = 121;
constexpr std::int64_t largestResultAddress = 31;
constexpr std::int64_t largestTriggerValue = 255;
// Bits of the VarnQA trigger output word that start a readout.
constexpr std::uint32_t startIntegrationBit = 16;
constexpr std::uint32_t startMonitorBit = 32;

// An argument as a whole number; NaN and values no 32-bit word holds have
// none (their conversion would be undefined).
std::optional<std::int64_t> wholeNumber(const EvalResultValue& v) {
  if (v.argKind == akARG) return argumentInt(v);
  const double x = std::trunc(v.value.toDouble());
  if (!(x >= -2147483648.0 && x < 4294967296.0)) return std::nullopt;
  return static_cast<std::int64_t>(x);
}

// The argument's value, or message 107 naming its 1-based position.
std::int64_t integerArgument(const BuiltinArguments& args, std::size_t index, const char* name) {
  const auto n = wholeNumber(args[index]);
  if (!n) throw CustomFunctionsException(formatMessageArgs(107, index + 1, name));
  return *n;
}

void requireConsts(const BuiltinArguments& args, const char* name) {
  for (const auto& a : args)
    if (!isConstOrCvar(a)) throw CustomFunctionsException(formatMessageS(59, name));
}

std::int32_t word(std::uint32_t w) { return static_cast<std::int32_t>(w); }
}  // namespace

EvalResultsPtr CustomFunctions::startQA(const BuiltinArguments& args, ScopePtr scope) {
  const char* name = "startQA";
  checkDeviceSupport(name, maskQA);
  const bool briskQA = config_.deviceType == deviceBriskQA;
  const std::size_t first = briskQA ? 1 : 0;
  if (args.size() < first || args.size() > first + 4)
    throw CustomFunctionsException(formatMessageArgs(90, name, first, first + 4, args.size()));
  requireConsts(args, name);
  auto results = makeVoidResults();

  const auto invalid = [name](std::size_t index) {
    return CustomFunctionsException(formatMessageArgs(107, index + 1, name));
  };
  // Every field is checked against its width, negative values included:
  // they would otherwise set the neighbouring control bits.
  const auto within = [](std::int64_t value, std::int64_t allBits) { return value >= 0 && (value & ~allBits) == 0; };
  std::size_t next = 0;
  std::int64_t generatorMask = 0;
  if (briskQA) {
    generatorMask = integerArgument(args, next, name);
    if (!within(generatorMask, scope->readConst("QA_GEN_ALL").value.toInt())) throw invalid(next);
    ++next;
  }
  std::int64_t integrationMask = scope->readConst("QA_INT_ALL").value.toInt();
  if (next < args.size()) {
    const std::int64_t all = integrationMask;
    integrationMask = integerArgument(args, next, name);
    if (!within(integrationMask, all)) throw invalid(next);
    ++next;
  }
  bool monitor = false;
  if (next < args.size()) {
    monitor = integerArgument(args, next, name) != 0;
    ++next;
  }
  std::int64_t resultAddress = 0;
  if (next < args.size()) {
    resultAddress = integerArgument(args, next, name);
    if (resultAddress < 0 || resultAddress > largestResultAddress) throw invalid(next);
    ++next;
  }
  std::int64_t trigger = 0;
  if (next < args.size()) {
    trigger = integerArgument(args, next, name);
    if (trigger < 0 || trigger > largestTriggerValue) throw invalid(next);
  }

  const auto integration = static_cast<std::uint32_t>(integrationMask);
  const auto triggerBits = static_cast<std::uint32_t>(trigger);
  const std::int32_t r = nextRegisterId();
  if (briskQA) {
    const std::uint32_t generatorWord = (triggerBits << 24) | static_cast<std::uint32_t>(generatorMask);
    const std::uint32_t integrationWord = (std::uint32_t{monitor} << 31) | (std::uint32_t{integration != 0} << 30) |
                                          (static_cast<std::uint32_t>(resultAddress) << 22) | integration;
    results->appendAsmList(asmCommands_->addi(r, 0, word(generatorWord)));
    results->appendAsm(asmCommands_->suser(r, generatorWordAddress));
    const std::int32_t s = nextRegisterId();
    results->appendAsmList(asmCommands_->addi(s, 0, word(integrationWord)));
    results->appendAsm(asmCommands_->suser(s, integrationWordAddress));
    return results;
  }
  const std::uint32_t startWord = (integration << 16) + (integration != 0 ? startIntegrationBit : 0) + triggerBits +
                                  (monitor ? startMonitorBit : 0);
  results->appendAsmList(asmCommands_->addi(r, 0, static_cast<std::int32_t>(resultAddress)));
  results->appendAsm(asmCommands_->sdi(r));
  results->appendAsmList(asmCommands_->addi(r, 0, word(startWord)));
  results->appendAsm(asmCommands_->strig(r));
  results->appendAsmList(asmCommands_->addi(r, 0, word(triggerBits)));
  results->appendAsm(asmCommands_->strig(r));
  return results;
}

EvalResultsPtr CustomFunctions::startQAResult(const BuiltinArguments& args, ScopePtr scope) {
  const char* name = "startQAResult";
  checkDeviceSupport(name, deviceVarnQA);
  if (args.size() > 2) throw CustomFunctionsException(formatMessageArgs(66, name, 2, args.size()));
  requireConsts(args, name);
  // Unlike startQA, the mask is not checked: the words are plain 32-bit sums.
  auto integration = static_cast<std::uint32_t>(scope->readConst("QA_INT_ALL").value.toInt());
  std::uint32_t trigger = 0;
  if (!args.empty()) integration = static_cast<std::uint32_t>(integerArgument(args, 0, name));
  if (args.size() > 1) trigger = static_cast<std::uint32_t>(integerArgument(args, 1, name));
  auto results = makeEvalResults();
  const std::int32_t r = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(r, 0, word((integration << 16) + trigger + startIntegrationBit)));
  results->appendAsm(asmCommands_->strig(r));
  results->appendAsmList(asmCommands_->addi(r, 0, word(trigger)));
  results->appendAsm(asmCommands_->strig(r));
  return results;
}

EvalResultsPtr CustomFunctions::startQAMonitor(const BuiltinArguments& args, ScopePtr) {
  const char* name = "startQAMonitor";
  checkDeviceSupport(name, deviceVarnQA);
  if (args.size() > 1) throw CustomFunctionsException(formatMessageArgs(66, name, 1, args.size()));
  requireConsts(args, name);
  const std::uint32_t trigger = args.empty() ? 0 : static_cast<std::uint32_t>(integerArgument(args, 0, name));
  auto results = makeEvalResults();
  const std::int32_t r = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(r, 0, word(trigger + startMonitorBit)));
  results->appendAsm(asmCommands_->strig(r));
  results->appendAsmList(asmCommands_->addi(r, 0, word(trigger)));
  results->appendAsm(asmCommands_->strig(r));
  return results;
}

EvalResultsPtr CustomFunctions::waitQAResultTrigger(const BuiltinArguments& args, ScopePtr scope) {
  const char* name = "waitQAResultTrigger";
  checkDeviceSupport(name, deviceVarnQA);
  if (!args.empty()) throw CustomFunctionsException(formatMessageS(63, name));
  auto results = makeVoidResults();
  const std::int32_t m = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(m, 0, scope->readConst("AWG_DEMOD_TRIGGER2").value.toInt()));
  results->appendAsm(asmCommands_->wtrig(m, m));
  return results;
}

}  // namespace qorvex::awg
