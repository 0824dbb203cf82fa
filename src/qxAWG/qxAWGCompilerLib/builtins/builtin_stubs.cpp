// Handlers whose built-ins are not built yet: each call is a compile error
// naming the function. A handler moves out of this file when it is built.
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"

namespace qorvex::awg {

#define QORVEX_BUILTIN_NOT_BUILT(name)                                            \
  EvalResultsPtr CustomFunctions::name(const BuiltinArguments&, ScopePtr) { notBuilt(#name); }

QORVEX_BUILTIN_NOT_BUILT(setDIO)
QORVEX_BUILTIN_NOT_BUILT(setID)
QORVEX_BUILTIN_NOT_BUILT(prefetchIndexed)
QORVEX_BUILTIN_NOT_BUILT(playWaveIndexed)
QORVEX_BUILTIN_NOT_BUILT(playWaveIndexedNow)
QORVEX_BUILTIN_NOT_BUILT(playAuxWaveIndexed)
QORVEX_BUILTIN_NOT_BUILT(playWaveDIO)
QORVEX_BUILTIN_NOT_BUILT(playWaveVarsel)
QORVEX_BUILTIN_NOT_BUILT(playZero)
QORVEX_BUILTIN_NOT_BUILT(wait)
QORVEX_BUILTIN_NOT_BUILT(waitWave)
QORVEX_BUILTIN_NOT_BUILT(resetOscPhase)
QORVEX_BUILTIN_NOT_BUILT(setSinePhase)
QORVEX_BUILTIN_NOT_BUILT(waitPlayQueueEmpty)
QORVEX_BUILTIN_NOT_BUILT(setTrigger)
QORVEX_BUILTIN_NOT_BUILT(setInt)
QORVEX_BUILTIN_NOT_BUILT(setDouble)
QORVEX_BUILTIN_NOT_BUILT(setUserReg)
QORVEX_BUILTIN_NOT_BUILT(setWaveDIO)
QORVEX_BUILTIN_NOT_BUILT(unlock)
QORVEX_BUILTIN_NOT_BUILT(sync)
QORVEX_BUILTIN_NOT_BUILT(setSweepStep)
QORVEX_BUILTIN_NOT_BUILT(setOscFreq)

#undef QORVEX_BUILTIN_NOT_BUILT

}  // namespace qorvex::awg
