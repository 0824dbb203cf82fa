// Handlers whose built-ins are not built yet: each call is a compile error
// naming the function. A handler moves out of this file when it is built.
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"

namespace qorvex::awg {

#define QORVEX_BUILTIN_NOT_BUILT(name)                                            \
  EvalResultsPtr CustomFunctions::name(const BuiltinArguments&, ScopePtr) { notBuilt(#name); }

QORVEX_BUILTIN_NOT_BUILT(setID)
QORVEX_BUILTIN_NOT_BUILT(resetOscPhase)
QORVEX_BUILTIN_NOT_BUILT(setSinePhase)
QORVEX_BUILTIN_NOT_BUILT(setTrigger)
QORVEX_BUILTIN_NOT_BUILT(setInt)
QORVEX_BUILTIN_NOT_BUILT(setDouble)
QORVEX_BUILTIN_NOT_BUILT(setUserReg)
QORVEX_BUILTIN_NOT_BUILT(setSweepStep)
QORVEX_BUILTIN_NOT_BUILT(setOscFreq)

#undef QORVEX_BUILTIN_NOT_BUILT

}  // namespace qorvex::awg
