// Built-ins that read or write single sequencer registers: user registers,
// the sweep count, the pseudo-random generator, sine phase steps and the
// time base.
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/phase_word.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

namespace qorvex::awg {

namespace {
constexpr std::uint32_t waitAfterReadAddress = 105;
constexpr std::uint32_t sinePhaseStepAddress0 = 114;
constexpr std::uint32_t sinePhaseStepAddress1 = 115;
constexpr std::uint32_t prngValueAddress = 119;
constexpr std::uint32_t timeBaseAddress = 28;
constexpr std::int32_t lastUserRegister = 15;
}  // namespace

EvalResultsPtr CustomFunctions::getUserReg(const BuiltinArguments& args, ScopePtr scope) {
  checkDeviceSupport("getUserReg", maskAll);
  if (args.size() != 1) throw CustomFunctionsException(formatMessage(101));
  if (!isConstOrCvar(args[0])) throw CustomFunctionsException(formatMessageS(59, "getUserReg"));
  const std::int32_t n = argumentInt(args[0]);
  if (args[0].argKind != akARG && (n < 0 || n > lastUserRegister))
    throw CustomFunctionsValueException(formatMessage(102), 0);
  const std::int32_t value = nextRegisterId();
  auto results = makeRegisterResults(value);
  results->appendAsm(asmCommands_->luser(value, static_cast<std::uint32_t>(n)));
  if (config_.deviceType == deviceCorvan) {
    const std::int32_t wait = nextRegisterId();
    results->appendAsmList(asmCommands_->addi(wait, 0, static_cast<std::int32_t>(deviceConstants_.getUserRegWait)));
    results->appendAsm(asmCommands_->suser(wait, waitAfterReadAddress));
  }
  if (config_.coreCount > 1) appendSyncMarker(results, scope);
  return results;
}

EvalResultsPtr CustomFunctions::getSweeperLength(const BuiltinArguments& args, ScopePtr scope) {
  checkDeviceSupport("getSweeperLength", maskVarn);
  if (args.size() != 1) throw CustomFunctionsException(formatMessage(105));
  if (!isConstOrCvar(args[0])) throw CustomFunctionsException(formatMessageS(59, "getSweeperLength"));
  const std::int32_t n = argumentInt(args[0]);
  if (args[0].argKind != akARG && n != 1) throw CustomFunctionsValueException(formatMessage(106), 0);
  const char* counter = n == 2 ? "AWG_USERREG_SWEEP_COUNT1" : "AWG_USERREG_SWEEP_COUNT0";
  const std::int32_t userRegister = scope->readConst(counter).value.toInt();
  const std::int32_t value = nextRegisterId();
  auto results = makeRegisterResults(value);
  results->appendAsm(asmCommands_->luser(value, static_cast<std::uint32_t>(userRegister)));
  return results;
}

EvalResultsPtr CustomFunctions::getPRNGValue(const BuiltinArguments& args, ScopePtr) {
  checkDeviceSupport("getPRNGValue", maskMosketSG);
  if (!args.empty()) throw CustomFunctionsException(formatMessageS(63, "getPRNGValue"));
  const std::int32_t value = nextRegisterId();
  auto results = makeRegisterResults(value);
  results->appendAsm(asmCommands_->luser(value, prngValueAddress));
  return results;
}

bool CustomFunctions::checkSinePhaseArguments(const char* name, const BuiltinArguments& args) const {
  checkDeviceSupport(name, maskMosketSG);
  const bool corvan = config_.deviceType == deviceCorvan;
  if (args.size() != (corvan ? 2u : 1u)) throw CustomFunctionsException(formatMessageS(204, name));
  for (const auto& a : args)
    if (!isConstOrCvar(a)) throw CustomFunctionsException(formatMessageS(59, name));
  return corvan;
}

EvalResultsPtr CustomFunctions::incrementSinePhase(const BuiltinArguments& args, ScopePtr) {
  const char* name = "incrementSinePhase";
  const bool corvan = checkSinePhaseArguments(name, args);
  auto results = makeVoidResults();
  std::int32_t sine = 0;
  if (corvan) {
    sine = args[0].value.toInt();
    if (sine != 0 && sine != 1) throw CustomFunctionsException(formatMessageS(205, name));
  }
  const std::size_t stepIndex = args.size() - 1;
  const auto word = phaseWord(args[stepIndex].value.toDouble());
  if (!word)
    throw CustomFunctionsValueException(formatMessageArgs(107, static_cast<std::uint64_t>(stepIndex), name), stepIndex);

  const std::int32_t reg = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(reg, 0, *word));
  results->appendAsm(asmCommands_->suser(reg, sine == 1 ? sinePhaseStepAddress1 : sinePhaseStepAddress0));
  if (corvan) {
    const std::uint64_t g = (config_.awgIndex * config_.coreCount + config_.coreIndex) * 2 + static_cast<std::uint64_t>(sine);
    recordNodeWriteIfKnown("sines/" + std::to_string(g) + "/phaseshift");
  } else {
    recordNodeWriteIfKnown("sgchannels/" + std::to_string(config_.awgIndex) + "/sines/0/phaseshift");
  }
  return results;
}

EvalResultsPtr CustomFunctions::now(const BuiltinArguments& args, ScopePtr) {
  checkDeviceSupport("now", maskVarn);
  if (!args.empty()) throw CustomFunctionsException(formatMessageS(63, "now"));
  auto results = makeEvalResults();
  results->appendAsm(asmCommands_->suser(0, timeBaseAddress));
  return results;
}

}  // namespace qorvex::awg
