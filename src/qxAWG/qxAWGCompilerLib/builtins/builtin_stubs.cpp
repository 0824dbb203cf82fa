// Handlers whose built-ins are not built yet: each call is a compile error
// naming the function. A handler moves out of this file when it is built.
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"

namespace qorvex::awg {

#define QORVEX_BUILTIN_NOT_BUILT(name)                                            \
  EvalResultsPtr CustomFunctions::name(const BuiltinArguments&, ScopePtr) { notBuilt(#name); }

QORVEX_BUILTIN_NOT_BUILT(setDIO)
QORVEX_BUILTIN_NOT_BUILT(prefetchIndexed)
QORVEX_BUILTIN_NOT_BUILT(playWaveIndexed)
QORVEX_BUILTIN_NOT_BUILT(playWaveIndexedNow)
QORVEX_BUILTIN_NOT_BUILT(playAuxWaveIndexed)
QORVEX_BUILTIN_NOT_BUILT(playWaveDIO)
QORVEX_BUILTIN_NOT_BUILT(playWaveVarsel)
QORVEX_BUILTIN_NOT_BUILT(playZero)
QORVEX_BUILTIN_NOT_BUILT(wait)
QORVEX_BUILTIN_NOT_BUILT(waitWave)
QORVEX_BUILTIN_NOT_BUILT(waitTrigger)
QORVEX_BUILTIN_NOT_BUILT(waitAnaTrigger)
QORVEX_BUILTIN_NOT_BUILT(waitDigTrigger)
QORVEX_BUILTIN_NOT_BUILT(waitDIOTrigger)
QORVEX_BUILTIN_NOT_BUILT(waitVarselTrigger)
QORVEX_BUILTIN_NOT_BUILT(waitCntTrigger)
QORVEX_BUILTIN_NOT_BUILT(waitDemodOscPhase)
QORVEX_BUILTIN_NOT_BUILT(waitSineOscPhase)
QORVEX_BUILTIN_NOT_BUILT(waitDemodSample)
QORVEX_BUILTIN_NOT_BUILT(waitPlayQueueEmpty)
QORVEX_BUILTIN_NOT_BUILT(setRate)
QORVEX_BUILTIN_NOT_BUILT(setPrecompClear)
QORVEX_BUILTIN_NOT_BUILT(setWaveDIO)
QORVEX_BUILTIN_NOT_BUILT(unlock)
QORVEX_BUILTIN_NOT_BUILT(sync)
QORVEX_BUILTIN_NOT_BUILT(waitQAResultTrigger)
QORVEX_BUILTIN_NOT_BUILT(startQAResult)
QORVEX_BUILTIN_NOT_BUILT(startQAMonitor)
QORVEX_BUILTIN_NOT_BUILT(setPRNGSeed)
QORVEX_BUILTIN_NOT_BUILT(setPRNGRange)
QORVEX_BUILTIN_NOT_BUILT(startQA)
QORVEX_BUILTIN_NOT_BUILT(resetRTLoggerTimestamp)

#undef QORVEX_BUILTIN_NOT_BUILT

}  // namespace qorvex::awg
