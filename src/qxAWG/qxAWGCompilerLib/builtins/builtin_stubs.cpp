// Handlers whose built-ins are not built yet: each call is a compile error
// naming the function. A handler moves out of this file when it is built.
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"

namespace qorvex::awg {

#define QORVEX_BUILTIN_NOT_BUILT(name)                                            \
  EvalResultsPtr CustomFunctions::name(const BuiltinArguments&, ScopePtr) { notBuilt(#name); }

QORVEX_BUILTIN_NOT_BUILT(setID)
QORVEX_BUILTIN_NOT_BUILT(waitTrigger)
QORVEX_BUILTIN_NOT_BUILT(waitAnaTrigger)
QORVEX_BUILTIN_NOT_BUILT(waitDigTrigger)
QORVEX_BUILTIN_NOT_BUILT(waitDIOTrigger)
QORVEX_BUILTIN_NOT_BUILT(waitVarselTrigger)
QORVEX_BUILTIN_NOT_BUILT(waitCntTrigger)
QORVEX_BUILTIN_NOT_BUILT(waitDemodOscPhase)
QORVEX_BUILTIN_NOT_BUILT(waitSineOscPhase)
QORVEX_BUILTIN_NOT_BUILT(resetOscPhase)
QORVEX_BUILTIN_NOT_BUILT(setSinePhase)
QORVEX_BUILTIN_NOT_BUILT(waitDemodSample)
QORVEX_BUILTIN_NOT_BUILT(setTrigger)
QORVEX_BUILTIN_NOT_BUILT(setInt)
QORVEX_BUILTIN_NOT_BUILT(setDouble)
QORVEX_BUILTIN_NOT_BUILT(setUserReg)
QORVEX_BUILTIN_NOT_BUILT(setRate)
QORVEX_BUILTIN_NOT_BUILT(setPrecompClear)
QORVEX_BUILTIN_NOT_BUILT(waitQAResultTrigger)
QORVEX_BUILTIN_NOT_BUILT(startQAResult)
QORVEX_BUILTIN_NOT_BUILT(startQAMonitor)
QORVEX_BUILTIN_NOT_BUILT(setPRNGSeed)
QORVEX_BUILTIN_NOT_BUILT(setPRNGRange)
QORVEX_BUILTIN_NOT_BUILT(startQA)
QORVEX_BUILTIN_NOT_BUILT(resetRTLoggerTimestamp)
QORVEX_BUILTIN_NOT_BUILT(setSweepStep)
QORVEX_BUILTIN_NOT_BUILT(setOscFreq)

#undef QORVEX_BUILTIN_NOT_BUILT

}  // namespace qorvex::awg
