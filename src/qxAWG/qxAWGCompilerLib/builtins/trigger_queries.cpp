// Built-ins that read trigger, DIO and counter inputs into a register.
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

namespace qorvex::awg {

namespace {
void requireOneConst(const BuiltinArguments& args, const char* name) {
  if (args.size() != 1 || !isConstOrCvar(args[0])) throw CustomFunctionsException(formatMessageS(59, name));
}
}  // namespace

EvalResultsPtr CustomFunctions::getTrigger(const BuiltinArguments& args, ScopePtr) {
  requireOneConst(args, "getTrigger");
  const std::int32_t value = nextRegisterId();
  const std::int32_t mask = nextRegisterId();
  auto results = makeRegisterResults(value);
  results->appendAsmList(asmCommands_->addi(mask, 0, args[0].value.toInt()));
  results->appendAsm(asmCommands_->ltrig(value));
  results->appendAsm(asmCommands_->andr(value, mask));
  return results;
}

EvalResultsPtr CustomFunctions::triggerBit(const BuiltinArguments& args, const ScopePtr& scope, bool analog) {
  const char* name = analog ? "getAnaTrigger" : "getDigTrigger";
  if (analog) checkDeviceSupport(name, maskVarn);
  requireOneConst(args, name);
  const std::int32_t n = args[0].value.toInt();
  // Only triggers 1 and 2 have a mask on any device, Corvan included.
  if (n != 1 && n != 2) throw CustomFunctionsException(formatMessageArgs(209, name, "1 or 2"));
  const std::string constant = std::string(analog ? "AWG_ANA_TRIGGER" : "AWG_DIG_TRIGGER") + std::to_string(n);
  const std::int32_t mask = scope->readConst(constant).value.toInt();

  const std::int32_t value = nextRegisterId();
  const std::int32_t maskReg = nextRegisterId();
  auto results = makeRegisterResults(value);
  results->appendAsmList(asmCommands_->addi(maskReg, 0, mask));
  results->appendAsm(asmCommands_->ltrig(value));
  results->appendAsm(asmCommands_->andr(value, maskReg));
  const std::string zero = makeUniqueLabel(analog ? "atzero" : "dtzero");
  results->appendAsm(asmCommands_->brz(value, zero, 0));
  results->appendAsm(asmCommands_->setOne(value));
  results->appendAsm(asmCommands_->label(zero));
  return results;
}

EvalResultsPtr CustomFunctions::getAnaTrigger(const BuiltinArguments& args, ScopePtr scope) {
  return triggerBit(args, scope, true);
}

EvalResultsPtr CustomFunctions::getDigTrigger(const BuiltinArguments& args, ScopePtr scope) {
  return triggerBit(args, scope, false);
}

void CustomFunctions::useExternalTriggerMode(std::int32_t mode) {
  if (externalTriggerMode_ == externalTriggerNone) externalTriggerMode_ = mode;
  if (externalTriggerMode_ != mode) throw CustomFunctionsException(formatMessage(76));
}

EvalResultsPtr CustomFunctions::getDIO(const BuiltinArguments& args, ScopePtr) {
  useExternalTriggerMode(externalTriggerDio);
  if (!args.empty()) throw CustomFunctionsException(formatMessageS(63, "getDIO"));
  const std::int32_t value = nextRegisterId();
  auto results = makeRegisterResults(value);
  results->appendAsm(asmCommands_->ldio(value));
  return results;
}

EvalResultsPtr CustomFunctions::getDIOTriggered(const BuiltinArguments& args, ScopePtr) {
  useExternalTriggerMode(externalTriggerDio);
  if (!args.empty()) throw CustomFunctionsException(formatMessageS(63, "getDIOTriggered"));
  const std::int32_t value = nextRegisterId();
  auto results = makeRegisterResults(value);
  results->appendAsm(asmCommands_->ldiotrig(value));
  return results;
}

EvalResultsPtr CustomFunctions::getCnt(const BuiltinArguments& args, ScopePtr) {
  checkDeviceSupport("getCnt", deviceCorvan);
  if (args.size() != 1) throw CustomFunctionsException(formatMessageS(64, "getCnt"));
  if (!isConstOrCvar(args[0])) throw CustomFunctionsException(formatMessageS(59, "getCnt"));
  const std::int32_t counter = argumentInt(args[0]);
  if (args[0].argKind != akARG && static_cast<std::uint32_t>(counter) >= deviceConstants_.counterCount)
    throw CustomFunctionsValueException(formatMessage(104), 0);
  const std::int32_t value = nextRegisterId();
  auto results = makeRegisterResults(value);
  results->appendAsm(asmCommands_->lcnt(value, static_cast<std::uint32_t>(counter)));
  return results;
}

}  // namespace qorvex::awg
