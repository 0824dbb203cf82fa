// executeTableEntry, configFreqSweep and at.
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/node_value_words.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

#include <cmath>

namespace qorvex::awg {

namespace {
constexpr std::uint32_t timeAddress = 29;
constexpr std::uint32_t sweepOscillatorAddress = 140;
constexpr std::uint32_t sweepStartLow = 142;
constexpr std::uint32_t sweepStartHigh = 143;
constexpr std::uint32_t sweepStepLow = 144;
constexpr std::uint32_t sweepStepHigh = 145;
constexpr double largestSweepFrequency = 1e9;
constexpr std::int32_t commandTableRun = 10;

std::int32_t constant(const std::shared_ptr<Resources>& scope, const char* name) {
  return scope->readConst(name).value.toInt();
}
}  // namespace

EvalResultsPtr CustomFunctions::executeTableEntry(const BuiltinArguments& args, ScopePtr scope) {
  const char* name = "executeTableEntry";
  checkDeviceSupport(name, maskMosketSG);
  if (args.empty())
    throw CustomFunctionsException(formatMessageArgs(58, name, 1, static_cast<std::uint64_t>(args.size())));
  auto results = storeSecondArgument(args, makeVoidResults(), scope);
  const EvalResultValue& a = args[0];
  const std::uint32_t n = deviceConstants_.triggerBitShift;
  const bool isConst = a.varType == vtCONST;
  const std::int32_t d = isConst ? a.value.toInt() : 0;
  if (isConst && d == constant(scope, "VARSEL_DATA_RAW")) {
    results->appendAsm(asmCommands_->wvft(0, 1u << n));
  } else if (isConst && (d == constant(scope, "VARSEL_DATA_SYNCOR_REGISTER") ||
                         d == constant(scope, "VARSEL_DATA_SYNCOR_DECODER"))) {
    results->appendAsm(asmCommands_->wvft(0, 9u << n));
  } else if (isConst && config_.deviceType == deviceBriskQC && d == constant(scope, "QA_DATA_RAW")) {
    throw CustomFunctionsException(formatMessage(45));
  } else if (isConst && config_.deviceType == deviceBriskQC && d == constant(scope, "QA_DATA_PROCESSED")) {
    results->appendAsm(asmCommands_->wvft(0, 16u << n));
  } else if (a.varType == vtVAR) {
    results->appendAsm(asmCommands_->wvft(a.reg, 1u << (n + 1)));
  } else if (isConstOrCvar(a)) {
    const std::int32_t index = a.value.toInt();
    if (index < 0 || static_cast<std::uint32_t>(index) > (1u << n) - 1) throw CustomFunctionsException(formatMessage(46));
    results->appendAsm(asmCommands_->wvft(0, static_cast<std::uint32_t>(index)));
  } else {
    throw CustomFunctionsException(formatMessage(44));
  }
  return results;
}

EvalResultsPtr CustomFunctions::configFreqSweep(const BuiltinArguments& args, ScopePtr scope) {
  const char* name = "configFreqSweep";
  checkDeviceSupport(name, maskBrisk);
  if (args.size() != 3)
    throw CustomFunctionsException(formatMessageArgs(65, name, 3, static_cast<std::uint64_t>(args.size())));
  auto results = makeVoidResults();
  for (const auto& a : args)
    if (a.varType == vtVAR) throw CustomFunctionsException(formatMessageS(62, name));
  const auto invalid = [&](std::uint64_t argument) {
    return CustomFunctionsValueException(formatMessageArgs(107, argument, name), argument);
  };
  const double oscillator = args[0].value.toDouble();
  // Written so that NaN fails each test too.
  if (!(oscillator >= 0 && oscillator <= static_cast<double>(deviceConstants_.oscillatorCount) - 1)) throw invalid(0);
  const double rate = sampleRate();
  std::int64_t words[2];
  for (std::uint64_t k = 1; k <= 2; ++k) {
    const double f = args[k].value.toDouble();
    if (!(std::fabs(f) <= largestSweepFrequency)) throw invalid(k);
    // A tiny sample rate would push the word past 64 bits.
    const auto word = frequencyWord(f, rate);
    if (!word) throw invalid(k);
    words[k - 1] = *word;
  }
  writeWordPair(static_cast<std::uint64_t>(words[0]), sweepStartLow, sweepStartHigh, results, scope);
  writeWordPair(static_cast<std::uint64_t>(words[1]), sweepStepLow, sweepStepHigh, results, scope);
  const std::int32_t oscReg = nextRegisterId();
  const auto oscIndex = static_cast<std::int32_t>(oscillator);
  results->appendAsmList(asmCommands_->addi(oscReg, 0, oscIndex));
  results->appendAsm(asmCommands_->suser(oscReg, sweepOscillatorAddress));
  setCommandRegister(commandTableRun, results, scope);
  if (config_.deviceType == deviceBriskSG || config_.deviceType == deviceBriskQC)
    recordNodeWriteIfKnown("sgchannels/" + std::to_string(config_.awgIndex) + "/oscs/" + std::to_string(oscIndex) +
                           "/freq");
  return results;
}

EvalResultsPtr CustomFunctions::at(const BuiltinArguments& args, ScopePtr scope) {
  checkDeviceSupport("at", maskVarn);
  if (args.size() != 1) throw CustomFunctionsException(formatMessageS(64, "at"));
  const EvalResultValue& time = args[0];
  if (time.argKind == akBOOL && warningCallback_) warningCallback_(formatMessageS(51, "at"));
  auto results = makeEvalResults();
  if (time.varType == vtVAR) {
    results->appendAsm(asmCommands_->suser(time.reg, timeAddress));
  } else if (isConstOrCvar(time)) {
    const std::int32_t reg = nextRegisterId();
    results->appendAsmList(asmCommands_->addi(reg, 0, time.value.toInt()));
    results->appendAsm(asmCommands_->suser(reg, timeAddress));
  } else {
    throw CustomFunctionsException(formatMessageS(64, "at"));
  }
  const std::int32_t trigger = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(trigger, 0, constant(scope, "AWG_TIME_TRIGGER")));
  results->appendAsm(asmCommands_->wtrig(trigger, trigger));
  return results;
}

}  // namespace qorvex::awg
