// Built-ins that write sequencer registers: the ID, the trigger output and
// the user registers, whose change the firmware is told about.
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

#include <cmath>

namespace qorvex::awg {

namespace {
constexpr std::uint32_t requestCommandAddress = 16;
constexpr std::uint32_t requestNodeAddress = 17;
constexpr std::int32_t requestUserRegister = 11;
constexpr std::uint32_t corvanRequestFenceAddress = 0;
}  // namespace

// addi reg, r0, the constant: its 32-bit integer (the builder saturates and
// warns beyond); NaN has none and is refused.
AsmList CustomFunctions::loadConstant(std::int32_t reg, const EvalResultValue& constant, const std::string& function,
                                      std::uint64_t argument) const {
  const Value number = argumentNumber(constant);
  if (number.tag() == tagDOUBLE && std::isnan(number.toDouble()))
    throw CustomFunctionsValueException(formatMessageArgs(107, argument, function), argument);
  return asmCommands_->addiValue(reg, 0, number);
}

EvalResultsPtr CustomFunctions::setID(const BuiltinArguments& args, ScopePtr) {
  checkDeviceSupport("setID", maskAllButBriskQA);
  if (args.size() != 1) throw CustomFunctionsException(formatMessageS(64, "setID"));
  auto results = makeEvalResults();
  const EvalResultValue& id = args[0];
  if (id.varType == vtVAR) {
    results->appendAsm(asmCommands_->sdi(id.reg));
  } else if (isConstOrCvar(id)) {
    const std::int32_t reg = nextRegisterId();
    results->appendAsmList(loadConstant(reg, id, "setID", 0));
    results->appendAsm(asmCommands_->sdi(reg));
  } else {
    throw CustomFunctionsException(formatMessageS(64, "setID"));
  }
  return results;
}

EvalResultsPtr CustomFunctions::setTrigger(const BuiltinArguments& args, ScopePtr) {
  if (args.size() != 1) throw CustomFunctionsException(formatMessage(203));
  auto results = makeVoidResults();
  const EvalResultValue& trigger = args[0];
  if (trigger.varType == vtVAR) {
    results->appendAsm(asmCommands_->strig(trigger.reg));
  } else if (isConstOrCvar(trigger)) {
    const std::int32_t reg = nextRegisterId();
    results->appendAsmList(loadConstant(reg, trigger, "setTrigger", 0));
    results->appendAsm(asmCommands_->strig(reg));
  } else {
    throw CustomFunctionsException(formatMessage(203));
  }
  return results;
}

EvalResultsPtr CustomFunctions::setUserReg(const BuiltinArguments& args, ScopePtr scope) {
  checkDeviceSupport("setUserReg", maskAll);
  if (args.size() != 2) throw CustomFunctionsException(formatMessage(195));
  const EvalResultValue& index = args[0];
  const EvalResultValue& value = args[1];
  if (!isConstOrCvar(index)) throw CustomFunctionsException(formatMessage(193));
  std::int32_t b = 0;
  if (index.argKind == akARG) {
    b = argumentInt(index);
  } else {
    // Compared before any integer conversion, so no index wraps into range.
    const double whole = std::trunc(argumentNumber(index).toDouble());
    if (!(whole >= 0 && whole < static_cast<double>(deviceConstants_.userRegLimit)))
      throw CustomFunctionsValueException(formatMessage(194), 0);
    b = static_cast<std::int32_t>(whole);
  }
  if (value.varType != vtVAR && !isConstOrCvar(value)) throw CustomFunctionsException(formatMessage(196));

  auto results = makeVoidResults();
  const std::int32_t reg = nextRegisterId();
  const auto userRegister = static_cast<std::uint32_t>(b);
  if (value.varType == vtVAR) {
    results->appendAsm(asmCommands_->suser(value.reg, userRegister));
  } else {
    results->appendAsmList(loadConstant(reg, value, "setUserReg", 1));
    results->appendAsm(asmCommands_->suser(reg, userRegister));
  }
  // Tells the firmware which user register changed.
  results->appendAsmList(asmCommands_->addi(reg, 0, requestUserRegister));
  results->appendAsm(asmCommands_->suser(reg, requestCommandAddress));
  results->appendAsmList(asmCommands_->addi(reg, 0, b));
  results->appendAsm(asmCommands_->suser(reg, requestNodeAddress));
  if (config_.deviceType == deviceCorvan) {
    const std::int32_t fence = nextRegisterId();
    results->appendAsm(asmCommands_->luser(fence, corvanRequestFenceAddress));
    results->appendAsm(asmCommands_->suser(fence, corvanRequestFenceAddress));
  }
  results->appendAsm(asmCommands_->trap());
  if (config_.coreCount > 1) appendSyncMarker(results, scope);
  return results;
}

}  // namespace qorvex::awg
