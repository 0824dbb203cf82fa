// The registration list: every built-in name of the language, bound to its
// handler, with the deprecated names and the names FIFO play mode refuses.
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"

namespace qorvex::awg {

void CustomFunctions::registerHandler(const std::string& name,
                                      EvalResultsPtr (CustomFunctions::*handler)(const BuiltinArguments&, ScopePtr)) {
  functions_[name] = [this, handler](const BuiltinArguments& args, ScopePtr scope) {
    return (this->*handler)(args, std::move(scope));
  };
}

void CustomFunctions::registerBuiltins() {
  using C = CustomFunctions;
  registerHandler("setDIO", &C::setDIO);
  registerHandler("getDIO", &C::getDIO);
  registerHandler("getDIOTriggered", &C::getDIOTriggered);
  registerHandler("getVarselData", &C::getVarselData);
  registerHandler("getFeedback", &C::getFeedback);
  registerHandler("setID", &C::setID);
  registerHandler("setReadoutRegisterAddress", &C::setID);
  registerHandler("setSeqIndex", &C::setID);
  registerHandler("assignWaveIndex", &C::assignWaveIndex);
  registerHandler("prefetch", &C::prefetch);
  registerHandler("prefetchIndexed", &C::prefetchIndexed);
  registerHandler("playWave", &C::playWave);
  registerHandler("playWaveNow", &C::playWaveNow);
  registerHandler("playWaveIndexed", &C::playWaveIndexed);
  registerHandler("playWaveIndexedNow", &C::playWaveIndexedNow);
  registerHandler("playAuxWave", &C::playAuxWave);
  registerHandler("playAuxWaveIndexed", &C::playAuxWaveIndexed);
  registerHandler("playDIOWave", &C::playDIOWave);
  registerHandler("playWaveDIO", &C::playWaveDIO);
  registerHandler("playWaveVarsel", &C::playWaveVarsel);
  registerHandler("playWaveDigTrigger", &C::playWaveDigTrigger);
  registerHandler("playZero", &C::playZero);
  registerHandler("playHold", &C::playHold);
  registerHandler("wait", &C::wait);
  registerHandler("waitWave", &C::waitWave);
  registerHandler("waitTrigger", &C::waitTrigger);
  registerHandler("waitAnaTrigger", &C::waitAnaTrigger);
  registerHandler("waitDigTrigger", &C::waitDigTrigger);
  registerHandler("waitDIOTrigger", &C::waitDIOTrigger);
  registerHandler("waitVarselTrigger", &C::waitVarselTrigger);
  registerHandler("waitCntTrigger", &C::waitCntTrigger);
  registerHandler("waitOscPhaseOfDemod", &C::waitDemodOscPhase);
  registerHandler("waitDemodOscPhase", &C::waitDemodOscPhase);
  registerHandler("waitSineOscPhase", &C::waitSineOscPhase);
  registerHandler("resetOscPhase", &C::resetOscPhase);
  registerHandler("setSinePhase", &C::setSinePhase);
  registerHandler("incrementSinePhase", &C::incrementSinePhase);
  registerHandler("waitDemodSample", &C::waitDemodSample);
  registerHandler("waitPlayQueueEmpty", &C::waitPlayQueueEmpty);
  registerHandler("setTrigger", &C::setTrigger);
  registerHandler("getTrigger", &C::getTrigger);
  registerHandler("getAnaTrigger", &C::getAnaTrigger);
  registerHandler("getDigTrigger", &C::getDigTrigger);
  registerHandler("setInt", &C::setInt);
  registerHandler("setDouble", &C::setDouble);
  registerHandler("randomSeed", &C::randomSeed);
  registerHandler("generate", &C::generate);
  registerHandler("setUser", &C::setUserReg);
  registerHandler("setUserReg", &C::setUserReg);
  registerHandler("getUser", &C::getUserReg);
  registerHandler("getUserReg", &C::getUserReg);
  registerHandler("getSweeperLength", &C::getSweeperLength);
  registerHandler("setRate", &C::setRate);
  registerHandler("setPrecompClear", &C::setPrecompClear);
  registerHandler("setWaveDIO", &C::setWaveDIO);
  registerHandler("now", &C::now);
  registerHandler("at", &C::at);
  registerHandler("error", &C::error);
  registerHandler("info", &C::info);
  registerHandler("lock", &C::lock);
  registerHandler("unlock", &C::unlock);
  registerHandler("sync", &C::sync);
  registerHandler("getCnt", &C::getCnt);
  registerHandler("waitQAResultTrigger", &C::waitQAResultTrigger);
  registerHandler("getQAResult", &C::getQAResult);
  registerHandler("startQAResult", &C::startQAResult);
  registerHandler("startQAMonitor", &C::startQAMonitor);
  registerHandler("executeTableEntry", &C::executeTableEntry);
  registerHandler("setPRNGSeed", &C::setPRNGSeed);
  registerHandler("getPRNGValue", &C::getPRNGValue);
  registerHandler("setPRNGRange", &C::setPRNGRange);
  registerHandler("startQA", &C::startQA);
  registerHandler("resetRTLoggerTimestamp", &C::resetRTLoggerTimestamp);
  registerHandler("configFreqSweep", &C::configFreqSweep);
  registerHandler("setSweepStep", &C::setSweepStep);
  registerHandler("setOscFreq", &C::setOscFreq);

  deprecatedFunctions_ = {
      {"setUser", {"setUserReg"}},
      {"getUser", {"getUserReg"}},
      {"getTrigger", {"getDigTrigger", "getAnaTrigger"}},
      {"waitOscPhaseOfDemod", {"waitDemodOscPhase"}},
      {"startQAResult", {"startQA"}},
      {"startQAMonitor", {"startQA"}},
      {"setReadoutRegisterAddress", {"startQA"}},
  };
  fifoIncompatibleFunctions_ = {"prefetchIndexed", "playWaveNow", "playWaveIndexed", "playWaveIndexedNow",
                                "playDIOWave"};
}

}  // namespace qorvex::awg
