// Settings for the plays that follow (default rate, precompensation clear),
// left as plan markers the prefetch planner applies, and the reset of the
// real-time logger's time stamp.
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

namespace qorvex::awg {

namespace {
constexpr std::uint32_t loggerTimestampAddressVarnQA = 98;
constexpr std::uint32_t loggerTimestampAddress = 109;

EvalResultsPtr markerResults(const AsmEntry& entry) {
  auto results = makeEvalResults();
  results->node = entry.node;
  results->appendAsm(entry);
  return results;
}
}  // namespace

EvalResultsPtr CustomFunctions::setRate(const BuiltinArguments& args, ScopePtr) {
  checkDeviceSupport("setRate", maskAllButBriskQA);
  if (args.size() != 1) throw CustomFunctionsException(formatMessage(188));
  if (!isConstOrCvar(args[0])) throw CustomFunctionsException(formatMessage(187));
  // The planner checks the rate against the plays it reaches.
  return markerResults(asmCommands_->rateMarker(argumentInt(args[0])));
}

EvalResultsPtr CustomFunctions::setPrecompClear(const BuiltinArguments& args, ScopePtr) {
  checkDeviceSupport("setPrecompClear", deviceCorvan);
  if (args.size() != 1) throw CustomFunctionsException(formatMessage(190));
  if (!isConstOrCvar(args[0])) throw CustomFunctionsException(formatMessage(189));
  return markerResults(asmCommands_->setPrecompMarker(argumentInt(args[0]) != 0 ? 1 : 0));
}

EvalResultsPtr CustomFunctions::resetRTLoggerTimestamp(const BuiltinArguments& args, ScopePtr) {
  const char* name = "resetRTLoggerTimestamp";
  checkDeviceSupport(name, maskMosketSGVarnQA);
  if (!args.empty()) throw CustomFunctionsException(formatMessageS(63, name));
  auto results = makeVoidResults();
  const auto address = config_.deviceType == deviceVarnQA ? loggerTimestampAddressVarnQA : loggerTimestampAddress;
  results->appendAsm(asmCommands_->st(0, address));
  return results;
}

}  // namespace qorvex::awg
