// Built-ins that read Varsel, feedback and readout data into a register.
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

namespace qorvex::awg {

namespace {
// Register addresses of the data words.
constexpr std::uint32_t briskQARawAddress = 106;
constexpr std::uint32_t syncorDecoderAddress = 107;
constexpr std::uint32_t syncorRegisterAddress = 108;
constexpr std::uint32_t qaRawAddress = 192;
constexpr std::uint32_t qaProcessedAddress = 193;
constexpr std::uint32_t qaResultAddress = 97;

std::int32_t constant(const std::shared_ptr<Resources>& scope, const char* name) {
  return scope->readConst(name).value.toInt();
}
}  // namespace

EvalResultsPtr CustomFunctions::dataWord(const BuiltinArguments& args, const ScopePtr& scope, bool feedback) {
  const char* name = feedback ? "getFeedback" : "getVarselData";
  checkDeviceSupport(name, maskAllButVarnLI);
  useExternalTriggerMode(externalTriggerVarsel);
  const auto type = config_.deviceType;
  const auto given = static_cast<std::uint64_t>(args.size());
  if (type == deviceVarnQA) {
    if (given != 1) throw CustomFunctionsException(formatMessageArgs(88, name, 1, given));
  } else if (given < 1 || given > 2) {
    throw CustomFunctionsException(formatMessageArgs(89, name, 1, 2, given));
  }
  if (args[0].varType != vtCONST) throw CustomFunctionsException(formatMessageS(59, name));

  const std::int32_t d = args[0].value.toInt();
  const bool mosketSG = type == deviceCorvan || type == deviceBriskSG || type == deviceBriskQC;
  std::uint32_t address = 0;  // 0: the DIO word latched at the trigger
  if (d == constant(scope, "VARSEL_DATA_RAW")) {
    if (type == deviceBriskQA) address = briskQARawAddress;
  } else if (mosketSG && d == constant(scope, "VARSEL_DATA_SYNCOR_REGISTER")) {
    address = syncorRegisterAddress;
  } else if (mosketSG && d == constant(scope, "VARSEL_DATA_SYNCOR_DECODER")) {
    address = syncorDecoderAddress;
  } else if (feedback && type == deviceBriskQC && d == constant(scope, "QA_DATA_RAW")) {
    address = qaRawAddress;
  } else if (feedback && type == deviceBriskQC && d == constant(scope, "QA_DATA_PROCESSED")) {
    address = qaProcessedAddress;
  } else {
    throw CustomFunctionsException(formatMessage(feedback ? 115 : 114));
  }

  auto results = storeSecondArgument(args, makeEvalResults(), scope);
  const std::int32_t value = nextRegisterId();
  results->appendAsm(address == 0 ? asmCommands_->ldiotrig(value) : asmCommands_->ld(value, address));
  results->setRegisterValue(vtVAR, value);
  return results;
}

EvalResultsPtr CustomFunctions::getFeedback(const BuiltinArguments& args, ScopePtr scope) {
  return dataWord(args, scope, true);
}

EvalResultsPtr CustomFunctions::getVarselData(const BuiltinArguments& args, ScopePtr scope) {
  return dataWord(args, scope, false);
}

EvalResultsPtr CustomFunctions::getQAResult(const BuiltinArguments& args, ScopePtr) {
  checkDeviceSupport("getQAResult", deviceVarnQA);
  if (!args.empty()) throw CustomFunctionsException(formatMessageS(63, "getQAResult"));
  const std::int32_t value = nextRegisterId();
  auto results = makeRegisterResults(value);
  results->appendAsm(asmCommands_->ld(value, qaResultAddress));
  return results;
}

}  // namespace qorvex::awg
