// playZero, a play of silence without a waveform, and prefetchIndexed,
// which no device supports any longer.
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/play_context.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/play_length_argument.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"

namespace qorvex::awg {

namespace {
constexpr std::int32_t allChannels = 0x3fff;
constexpr std::int32_t noDevice = 0;
}  // namespace

EvalResultsPtr CustomFunctions::playZero(const BuiltinArguments& args, ScopePtr) {
  const std::string name = "playZero";
  checkDeviceSupport(name, maskAll);
  const auto given = static_cast<std::uint64_t>(args.size());
  if (args.empty()) throw CustomFunctionsException(formatMessageArgs(58, name, 1, given));
  if (args.size() >= 3) throw CustomFunctionsException(formatMessageArgs(66, name, 2, given));
  auto results = makeVoidResults();
  if (args[0].argKind == akARG) return results;

  std::uint32_t length = 0;
  std::int32_t lengthRegister = 0;
  if (args[0].varType == vtVAR) {
    if (config_.deviceType == deviceVarnLI) throw CustomFunctionsException(formatMessageS(100, name));
    lengthRegister = args[0].reg;
  } else {
    length = alignPlayLength(extendPlayLength(playSampleCount(args[0], 0, "length", name)));
    const bool vornik = !isMosketGeneration(config_.deviceType);
    if (vornik && length >= deviceConstants_.cacheSize)
      throw CustomFunctionsException(formatMessageArgs(75, name, 1, deviceConstants_.cacheSize));
  }
  const std::int32_t rate = args.size() == 2 ? toPlayRate(args[1], name, false) : -1;
  const AsmEntry play =
      asmCommands_->play(nullptr, false, 0, false, rate, allChannels, false, 0, length, lengthRegister, 0);
  attachNode(*results, play.node);
  results->appendAsm(play);
  return results;
}

EvalResultsPtr CustomFunctions::prefetchIndexed(const BuiltinArguments&, ScopePtr) {
  checkDeviceSupport("prefetchIndexed", noDevice);
  return makeVoidResults();
}

}  // namespace qorvex::awg
