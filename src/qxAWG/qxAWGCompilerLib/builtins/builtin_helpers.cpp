// Helpers of the handlers: the second argument of the data-selecting
// built-ins, waits in place of a play, 64-bit words in two stores, and the
// sample rate frequency words are computed for.
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"

#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"

namespace qorvex::awg {

namespace {
constexpr std::uint32_t secondArgumentAddress = 111;
constexpr std::uint32_t playWaitAddress = 30;
}  // namespace

void attachNode(EvalResults& results, const std::shared_ptr<Node>& node) {
  if (!node) return;
  if (!results.node)
    results.node = node;
  else
    results.node->next = node;
}

std::int32_t argumentInt(const EvalResultValue& v) {
  if (v.argKind == akARG && (v.value.tag() == tagNONE || v.value.tag() == tagSTRING)) return 0;
  return v.value.toInt();
}

Value argumentNumber(const EvalResultValue& v) {
  if (v.argKind == akARG && (v.value.tag() == tagNONE || v.value.tag() == tagSTRING)) return Value(std::int32_t{0});
  return v.value;
}

EvalResultsPtr makeRegisterResults(std::int32_t reg) {
  auto results = makeEvalResults();
  results->setRegisterValue(vtVAR, reg);
  return results;
}

EvalResultsPtr CustomFunctions::storeSecondArgument(const BuiltinArguments& args, EvalResultsPtr results,
                                                    const ScopePtr&) const {
  const auto type = config_.deviceType;
  if ((type != deviceCorvan && type != deviceBriskSG && type != deviceBriskQC) || args.size() != 2) return results;
  const EvalResultValue& second = args[1];
  if (second.varType == vtVAR) {
    results->appendAsm(asmCommands_->suser(second.reg, secondArgumentAddress));
    return results;
  }
  const std::int32_t reg = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(reg, 0, static_cast<std::int32_t>(second.value.toUint())));
  results->appendAsm(asmCommands_->suser(reg, secondArgumentAddress));
  return results;
}

EvalResultsPtr CustomFunctions::waitCycles(std::int32_t cycles, const ScopePtr&) const {
  auto results = makeVoidResults();
  const std::int32_t reg = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(reg, 0, cycles));
  results->appendAsm(asmCommands_->suser(reg, playWaitAddress));
  return results;
}

EvalResultsPtr CustomFunctions::writeWordPair(std::uint64_t value, std::uint32_t lowAddress,
                                              std::uint32_t highAddress, EvalResultsPtr results,
                                              const ScopePtr&) const {
  const std::int32_t reg = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(reg, 0, static_cast<std::int32_t>(value & 0xffffffffu)));
  results->appendAsm(asmCommands_->suser(reg, lowAddress));
  results->appendAsmList(asmCommands_->addi(reg, 0, static_cast<std::int32_t>(value >> 32)));
  results->appendAsm(asmCommands_->suser(reg, highAddress));
  return results;
}

double CustomFunctions::sampleRate() const {
  // The static scope holds the rate the device runs at; a program's own
  // global DEVICE_SAMPLE_RATE does not change it.
  if (staticScope_ && staticScope_->contains("DEVICE_SAMPLE_RATE"))
    return staticScope_->readConst("DEVICE_SAMPLE_RATE").value.toDouble();
  return deviceConstants_.sampleClock;
}

}  // namespace qorvex::awg
