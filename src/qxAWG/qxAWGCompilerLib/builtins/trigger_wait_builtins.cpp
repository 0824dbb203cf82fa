// Built-ins that stop the sequencer until a trigger condition holds. The
// Vornik generation waits with wtrig on a mask and a value register; the
// Mosket generation stores register 0 to the control address of a trigger
// index (64 + index). Trigger bits and indices come from the predefined
// constants, so they stay in one table.
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/core/device_names.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

#include <string>

namespace qorvex::awg {

namespace {

bool allConst(const BuiltinArguments& args) {
  for (const auto& a : args)
    if (!isConstOrCvar(a)) return false;
  return true;
}

// A parameter of a user function is checked with a stand-in value: it reads
// as false rather than failing on the placeholder it holds.
bool argumentBool(const EvalResultValue& v) {
  if (v.argKind == akARG && (v.value.tag() == tagNONE || v.value.tag() == tagSTRING)) return false;
  return v.value.toBool();
}

std::int32_t constantValue(const CustomFunctions::ScopePtr& scope, const std::string& name) {
  return scope->readConst(name).value.toInt();
}

// wtrig M, M on a mask loaded into a fresh register.
void waitOnMask(const AsmCommands& asmCommands, EvalResults& results, std::int32_t mask) {
  const std::int32_t m = nextRegisterId();
  results.appendAsmList(asmCommands.addi(m, 0, mask));
  results.appendAsm(asmCommands.wtrig(m, m));
}

}  // namespace

EvalResultsPtr CustomFunctions::waitTrigger(const BuiltinArguments& args, ScopePtr) {
  const char* name = "waitTrigger";
  if (args.size() != 2 || !allConst(args)) throw CustomFunctionsException(formatMessageS(60, name));
  const std::int32_t mask = argumentInt(args[0]);
  const std::int32_t value = argumentInt(args[1]);
  auto results = makeVoidResults();
  const std::int32_t m = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(m, 0, mask));
  if (value == mask) {
    results->appendAsm(asmCommands_->wtrig(m, m));
    return results;
  }
  const std::int32_t v = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(v, 0, value));
  results->appendAsm(asmCommands_->wtrig(m, v));
  return results;
}

EvalResultsPtr CustomFunctions::waitAnaTrigger(const BuiltinArguments& args, ScopePtr scope) {
  const char* name = "waitAnaTrigger";
  checkDeviceSupport(name, maskVarn);
  if (args.size() != 2 || !allConst(args)) throw CustomFunctionsException(formatMessageS(60, name));
  auto results = makeVoidResults();
  const std::int32_t index = argumentInt(args[0]);
  if (index != 1 && index != 2) {
    if (args[0].argKind == akARG) return results;
    throw CustomFunctionsException(formatMessageArgs(209, name, "1 or 2"));
  }
  const std::int32_t mask = constantValue(scope, "AWG_ANA_TRIGGER" + std::to_string(index));
  const std::int32_t value = argumentBool(args[1]) ? mask : 0;
  const std::int32_t m = nextRegisterId();
  const std::int32_t v = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(m, 0, mask));
  results->appendAsmList(asmCommands_->addi(v, 0, value));
  results->appendAsm(asmCommands_->wtrig(m, v));
  return results;
}

EvalResultsPtr CustomFunctions::waitDigTrigger(const BuiltinArguments& args, ScopePtr scope) {
  const char* name = "waitDigTrigger";
  const bool mosket = isMosketGeneration(config_.deviceType);
  if (mosket && args.size() != 1) throw CustomFunctionsException(formatMessageS(59, name));
  if (!mosket && args.size() != 2) throw CustomFunctionsException(formatMessageS(60, name));
  if (!isConstOrCvar(args[0])) throw CustomFunctionsException(formatMessageS(60, name));
  if (!mosket && !isConstOrCvar(args[1])) throw CustomFunctionsException(formatMessageS(60, name));

  auto results = makeVoidResults();
  const std::int32_t index = argumentInt(args[0]);
  if (index != 1 && index != 2) {
    // A parameter is checked with a stand-in index when its function is
    // defined; the calls themselves bring the real one.
    if (args[0].argKind == akARG) return results;
    throw CustomFunctionsException(formatMessageArgs(209, name, mosket ? "either 1 or 2" : "1 or 2"));
  }
  const std::string trigger = "AWG_DIG_TRIGGER" + std::to_string(index);
  if (mosket) {
    results->appendAsm(asmCommands_->stTriggerIndex(static_cast<std::uint32_t>(constantValue(scope, trigger + "_INDEX"))));
    return results;
  }
  const std::int32_t m = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(m, 0, constantValue(scope, trigger)));
  results->appendAsm(asmCommands_->wtrig(m, argumentBool(args[1]) ? m : 0));
  return results;
}

EvalResultsPtr CustomFunctions::waitDIOTrigger(const BuiltinArguments& args, ScopePtr scope) {
  const char* name = "waitDIOTrigger";
  useExternalTriggerMode(externalTriggerDio);
  if (!args.empty()) throw CustomFunctionsException(formatMessageS(63, name));
  auto results = makeVoidResults();
  if (isMosketGeneration(config_.deviceType))
    results->appendAsm(
        asmCommands_->stTriggerIndex(static_cast<std::uint32_t>(constantValue(scope, "AWG_MAP_TRIGGER_INDEX"))));
  else
    waitOnMask(*asmCommands_, *results, constantValue(scope, "AWG_MAP_TRIGGER"));
  return results;
}

EvalResultsPtr CustomFunctions::waitVarselTrigger(const BuiltinArguments& args, ScopePtr scope) {
  const char* name = "waitVarselTrigger";
  checkDeviceSupport(name, maskAllButVarnLI);
  useExternalTriggerMode(externalTriggerVarsel);
  if (!args.empty()) throw CustomFunctionsException(formatMessageS(63, name));
  auto results = makeVoidResults();
  if (config_.deviceType == deviceVarnQA) {
    waitOnMask(*asmCommands_, *results, constantValue(scope, "AWG_MAP_TRIGGER"));
    return results;
  }
  // Corvan takes the Varsel strobe on the DIO map trigger; the Brisk
  // devices have an index of their own for it.
  const char* index = config_.deviceType == deviceCorvan ? "AWG_MAP_TRIGGER_INDEX" : "AWG_VARSEL_TRIGGER_INDEX";
  results->appendAsm(asmCommands_->stTriggerIndex(static_cast<std::uint32_t>(constantValue(scope, index))));
  return results;
}

EvalResultsPtr CustomFunctions::waitCntTrigger(const BuiltinArguments& args, ScopePtr scope) {
  const char* name = "waitCntTrigger";
  checkDeviceSupport(name, deviceCorvan);
  if (args.size() != 1) throw CustomFunctionsException(formatMessageS(64, name));
  if (!isConstOrCvar(args[0])) throw CustomFunctionsException(formatMessageS(60, name));
  const auto index = static_cast<std::uint32_t>(argumentInt(args[0]));
  if (index > 1) throw CustomFunctionsException(formatMessageArgs(209, name, "either 0 or 1"));
  const auto value = constantValue(scope, "AWG_CNT_TRIGGER" + std::to_string(index) + "_INDEX");
  // The planner turns the marker into the wait, after the loads it places.
  auto results = makeVoidResults();
  const AsmEntry entry = asmCommands_->wtrigMarker(static_cast<std::uint32_t>(value));
  results->node = entry.node;
  results->appendAsm(entry);
  return results;
}

EvalResultsPtr CustomFunctions::waitDemodOscPhase(const BuiltinArguments& args, ScopePtr scope) {
  // Also reached as waitOscPhaseOfDemod; messages name the current form.
  const char* name = "waitDemodOscPhase";
  checkDeviceSupport(name, deviceVarnLI);
  if (args.empty() || args.size() > 2) throw CustomFunctionsException(formatMessageS(59, name));
  if (args.size() == 2 && warningCallback_)
    warningCallback_("second argument to waitDemodOscPhase is deprecated and will be ignored");
  if (!isConstOrCvar(args[0])) throw CustomFunctionsException(formatMessageS(59, name));
  auto results = makeVoidResults();
  const std::int32_t index = argumentInt(args[0]);
  if (index < 1 || index > 8) {
    if (args[0].argKind == akARG) return results;
    throw CustomFunctionsValueException(formatMessageArgs(209, name, "between 1 and 8"), 0);
  }
  waitOnMask(*asmCommands_, *results, constantValue(scope, "AWG_DEMOD_TRIGGER" + std::to_string(index)));
  return results;
}

EvalResultsPtr CustomFunctions::waitDemodSample(const BuiltinArguments& args, ScopePtr scope) {
  const char* name = "waitDemodSample";
  checkDeviceSupport(name, deviceVarnLI);
  if (args.size() != 1 || !isConstOrCvar(args[0])) throw CustomFunctionsException(formatMessageS(59, name));
  auto results = makeVoidResults();
  const std::int32_t index = argumentInt(args[0]);
  if (index < 1 || index > 8) {
    if (args[0].argKind == akARG) return results;
    throw CustomFunctionsValueException(formatMessageArgs(209, name, "between 1 and 8"), 0);
  }
  const std::int32_t mask = constantValue(scope, "AWG_DEMODRATE_TRIGGER" + std::to_string(index));
  // Wait for the sample-rate bit to be set, then for it to clear: one
  // whole sample period starts at the return.
  const std::int32_t m = nextRegisterId();
  const std::int32_t v = nextRegisterId();
  const std::int32_t z = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(m, 0, mask));
  results->appendAsmList(asmCommands_->addi(v, 0, mask));
  results->appendAsmList(asmCommands_->addi(z, 0, 0));
  results->appendAsm(asmCommands_->wtrig(m, v));
  results->appendAsm(asmCommands_->wtrig(m, z));
  return results;
}

EvalResultsPtr CustomFunctions::waitSineOscPhase(const BuiltinArguments& args, ScopePtr scope) {
  const char* name = "waitSineOscPhase";
  checkDeviceSupport(name, maskMosketSG);
  if (config_.coreCount > 1)
    throw CustomFunctionsException(formatMessageArgs(216, name, channelGroupingName(config_)));
  auto results = makeVoidResults();
  const char* index = "AWG_DEMOD_TRIGGER1_INDEX";
  if (config_.deviceType == deviceCorvan) {
    if (args.size() != 1 || !isConstOrCvar(args[0])) throw CustomFunctionsException(formatMessageS(59, name));
    const std::int32_t sine = argumentInt(args[0]);
    if (sine != 1 && sine != 2) {
      if (args[0].argKind == akARG) return results;
      throw CustomFunctionsValueException(formatMessageArgs(209, name, "1 or 2"), 0);
    }
    if (sine == 2) index = "AWG_DEMOD_TRIGGER2_INDEX";
  } else if (!args.empty()) {
    throw CustomFunctionsException(formatMessageS(63, name));
  }
  results->appendAsm(asmCommands_->stTriggerIndex(static_cast<std::uint32_t>(constantValue(scope, index))));
  return results;
}

}  // namespace qorvex::awg
