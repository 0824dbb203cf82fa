// Waits without a trigger: wait (cycles), waitWave, waitPlayQueueEmpty,
// the core synchronisation point sync, and unlock, which ends a lock.
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/play_context.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <cmath>
#include <limits>

namespace qorvex::awg {

namespace {
// The Vornik generation counts a wait in register 26 and signals its end on
// the AWG_WAIT_TRIGGER bit.
constexpr std::uint32_t vornikWaitAddress = 26;

// A compile-time cycle count as the wait register holds it: negative and NaN
// counts are no waits (220); past 32 bits the count would wrap to a short wait.
std::uint32_t constantWaitCycles(const EvalResultValue& arg) {
  const double cycles = arg.value.toDouble();
  if (!(cycles >= 0)) throw CustomFunctionsValueException(formatMessage(220), 0);
  if (cycles > static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    throw CustomFunctionsValueException(formatMessageArgs(5, cycles, 32), 0);
  return static_cast<std::uint32_t>(cycles);
}
}  // namespace

EvalResultsPtr CustomFunctions::wait(const BuiltinArguments& args, ScopePtr scope) {
  const std::string name = "wait";
  if (args.size() != 1) throw CustomFunctionsException(formatMessageS(64, name));
  auto results = makeVoidResults();
  const EvalResultValue& arg = args[0];
  if (arg.argKind == akBOOL && warningCallback_) warningCallback_(formatMessageS(51, name));
  if (arg.argKind == akARG) return results;
  const bool mosket = isMosketGeneration(config_.deviceType);

  const auto waitOnTrigger = [&](std::int32_t countRegister, std::int32_t maskRegister) {
    results->appendAsm(asmCommands_->suser(countRegister, vornikWaitAddress));
    results->appendAsm(asmCommands_->wtrig(maskRegister, maskRegister));
  };
  const auto waitTriggerMask = [&] {
    const std::int32_t mask = nextRegisterId();
    results->appendAsmList(asmCommands_->addi(mask, 0, scope->readConst("AWG_WAIT_TRIGGER").value.toInt()));
    return mask;
  };

  if (arg.varType == vtVAR) {
    if (mosket) {
      results->appendAsm(asmCommands_->suser(arg.reg, commandRegisterAddress));
    } else {
      const std::int32_t mask = waitTriggerMask();
      waitOnTrigger(arg.reg, mask);
    }
    return results;
  }
  if (!isConstOrCvar(arg)) throw CustomFunctionsException(formatMessageS(64, name));
  const std::uint32_t cycles = constantWaitCycles(arg);
  if (mosket) return setCommandRegister(static_cast<std::int32_t>(cycles), results, scope);

  const std::uint32_t nopWait = deviceConstants_.maxNopWait;
  if (cycles <= nopWait) {
    for (std::uint32_t i = 0; i < cycles; ++i) results->appendAsm(asmCommands_->nop());
    return results;
  }
  const std::int32_t mask = waitTriggerMask();
  const std::int32_t count = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(count, 0, static_cast<std::int32_t>(cycles - nopWait)));
  waitOnTrigger(count, mask);
  return results;
}

EvalResultsPtr CustomFunctions::waitWave(const BuiltinArguments& args, ScopePtr) {
  checkDeviceSupport("waitWave", maskAllButBriskQA);
  if (!args.empty()) throw CustomFunctionsException(formatMessageS(63, "waitWave"));
  auto results = makeVoidResults();
  results->appendAsm(asmCommands_->wwvf());
  return results;
}

EvalResultsPtr CustomFunctions::waitPlayQueueEmpty(const BuiltinArguments& args, ScopePtr) {
  checkDeviceSupport("waitPlayQueueEmpty", deviceCorvan);
  if (!args.empty()) throw CustomFunctionsException(formatMessageS(63, "waitPlayQueueEmpty"));
  auto results = makeVoidResults();
  results->appendAsm(asmCommands_->wprf());
  return results;
}

EvalResultsPtr CustomFunctions::sync(const BuiltinArguments& args, ScopePtr scope) {
  checkDeviceSupport("sync", maskAllButBriskQA);
  auto results = makeVoidResults();
  if (!args.empty()) throw CustomFunctionsException(formatMessageS(63, "sync"));
  return appendSyncMarker(results, scope);
}

EvalResultsPtr CustomFunctions::unlock(const BuiltinArguments& args, ScopePtr) {
  checkDeviceSupport("unlock", maskVarn);
  if (args.size() != 1) throw CustomFunctionsException(formatMessage(214));
  if (args[0].varType != vtWAVE) throw CustomFunctionsException(formatMessage(215));
  const std::string name = playValueText(args[0]);
  const auto waveform = wavetable_->findWaveform(name);
  if (!waveform) throw CustomFunctionsValueException(formatMessageS(221, name), 0);
  auto results = makeEvalResults();
  const AsmEntry entry = asmCommands_->unlockMarker(waveform);
  results->node = entry.node;
  results->appendAsm(entry);
  return results;
}

}  // namespace qorvex::awg
