// The sequencer's hardware pseudo-random generator: seed and range are
// stored to its registers at run time (getPRNGValue reads the draws).
// randomSeed, which reseeds the compiler's own engine, lives with the call
// bridge.
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

#include <cmath>
#include <optional>

namespace qorvex::awg {

namespace {
constexpr std::uint32_t prngSeedAddress = 116;
constexpr std::uint32_t prngLowerAddress = 117;
constexpr std::uint32_t prngRangeAddress = 118;
constexpr double largestSeed = 65535;
constexpr std::int32_t largestRangeBound = 65534;

bool isVarOrConst(const EvalResultValue& v) { return v.varType == vtVAR || isConstOrCvar(v); }

// A range bound as a whole number, or nothing for NaN and values that no
// 32-bit integer holds (they would wrap into the range otherwise).
std::optional<std::int32_t> rangeBound(const EvalResultValue& v) {
  if (v.argKind == akARG) return argumentInt(v);
  const double x = std::trunc(v.value.toDouble());
  if (!(x >= -2147483648.0 && x <= 2147483647.0)) return std::nullopt;
  return static_cast<std::int32_t>(x);
}
}  // namespace

EvalResultsPtr CustomFunctions::setPRNGSeed(const BuiltinArguments& args, ScopePtr) {
  const char* name = "setPRNGSeed";
  checkDeviceSupport(name, maskMosketSG);
  if (args.size() != 1 || !isVarOrConst(args[0])) throw CustomFunctionsException(formatMessageS(64, name));
  auto results = makeVoidResults();
  const EvalResultValue& seed = args[0];
  if (seed.varType == vtVAR) {
    results->appendAsm(asmCommands_->suser(seed.reg, prngSeedAddress));
    return results;
  }
  std::int32_t word = 0;
  if (seed.argKind == akARG) {
    word = argumentInt(seed);
  } else {
    const double s = seed.value.toDouble();
    // A fraction below one would store the invalid seed 0; NaN is no
    // positive seed either.
    if (s == 0 || (s > 0 && s < 1)) throw CustomFunctionsValueException(formatMessage(200), 0);
    if (!(s > 0)) throw CustomFunctionsValueException(formatMessage(199), 0);
    if (s > largestSeed) throw CustomFunctionsValueException(formatMessage(201), 0);
    word = static_cast<std::int32_t>(s);
  }
  const std::int32_t reg = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(reg, 0, word));
  results->appendAsm(asmCommands_->suser(reg, prngSeedAddress));
  return results;
}

EvalResultsPtr CustomFunctions::setPRNGRange(const BuiltinArguments& args, ScopePtr) {
  checkDeviceSupport("setPRNGRange", maskMosketSG);
  const std::string usage = formatMessage(202);
  if (args.size() != 2) throw CustomFunctionsException(usage);
  auto results = makeVoidResults();
  for (const auto& a : args)
    if (!isConstOrCvar(a)) throw CustomFunctionsException(usage);
  const auto lower = rangeBound(args[0]);
  const auto upper = rangeBound(args[1]);
  const auto outside = [](const std::optional<std::int32_t>& b) { return !b || *b < 0 || *b > largestRangeBound; };
  if (outside(lower) || outside(upper)) throw CustomFunctionsValueException(usage, 0);
  if (*upper < *lower) throw CustomFunctionsException(usage);

  const std::int32_t reg = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(reg, 0, *lower));
  results->appendAsm(asmCommands_->suser(reg, prngLowerAddress));
  results->appendAsmList(asmCommands_->addi(reg, 0, *upper - *lower + 1));
  results->appendAsm(asmCommands_->suser(reg, prngRangeAddress));
  return results;
}

}  // namespace qorvex::awg
