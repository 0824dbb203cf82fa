// How a call that names no user function is resolved: deprecated names,
// FIFO-refused names, registered built-ins, compile-time maths, and last
// the waveform functions through generate.
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"

#include <cmath>
#include <random>

namespace qorvex::awg {

EvalResultsPtr CustomFunctions::callFunction(const std::string& name, const BuiltinArguments& arguments,
                                             ScopePtr scope) {
  if (const auto deprecated = deprecatedFunctions_.find(name); deprecated != deprecatedFunctions_.end()) {
    const auto& instead = deprecated->second;
    if (instead.size() == 1) {
      if (warningCallback_) warningCallback_(formatMessageArgs(52, name, instead[0]));
    } else if (instead.size() == 2) {
      if (warningCallback_) warningCallback_(formatMessageArgs(53, name, instead[0], instead[1]));
    } else {
      throw CustomFunctionsException(formatMessageArgs(54, name));
    }
  }
  if (config_.fifoPlayMode && fifoIncompatibleFunctions_.count(name))
    throw CustomFunctionsException(formatMessageArgs(55, name));

  if (const auto handler = functions_.find(name); handler != functions_.end())
    return handler->second(arguments, std::move(scope));

  if (mathCompiler_.hasFunction(name, arguments.size(), false)) {
    std::vector<double> values;
    values.reserve(arguments.size());
    bool parameter = false;
    for (const auto& argument : arguments) {
      if (argument.varType != vtCONST && argument.varType != vtCVAR)
        throw CustomFunctionsException(formatMessageArgs(71, name));
      values.push_back(argument.value.toDouble());
      parameter = parameter || argument.argKind == akARG;
    }
    // An argument standing for a parameter of the function being defined
    // has no value yet: the result stands for one too, and a value the
    // function refuses is for the calls to report (log of the stand-in 0).
    double result = 0.0;
    try {
      result = mathCompiler_.evaluate(name, values);
    } catch (const MathCompilerException& e) {
      if (!parameter) throw CustomFunctionsException(e.what());
    }
    auto results = makeEvalResults();
    if (parameter && !(std::fabs(result) < 2147483648.0)) result = 0.0;
    results->setFullValue(vtCONST, parameter ? akARG : akNONE, Value(result), -1);
    return results;
  }
  return callWaveformFunction(name, arguments, std::move(scope));
}

EvalResultsPtr CustomFunctions::callWaveformFunction(const std::string& name, const BuiltinArguments& arguments,
                                                     ScopePtr scope) {
  BuiltinArguments withName;
  withName.reserve(arguments.size() + 1);
  withName.push_back(EvalResultValue{vtSTRING, akNONE, Value(name), -1});
  withName.insert(withName.end(), arguments.begin(), arguments.end());
  return generate(withName, std::move(scope));
}

EvalResultsPtr CustomFunctions::generate(const BuiltinArguments& args, ScopePtr) {
  if (args.empty() || args.front().varType != vtSTRING) throw CustomFunctionsException(messageTemplate(99));
  // The name is read as text whatever Value the string operand holds.
  const auto name = args.front().value.tag() == tagNONE ? std::string() : args.front().value.toString();
  if (args.size() < 2) throw CustomFunctionsException(formatMessageArgs(94, name));

  auto results = makeEvalResults();
  std::vector<Value> values;
  values.reserve(args.size() - 1);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto& argument = args[i];
    if (argument.varType == vtVAR) throw CustomFunctionsException(formatMessageArgs(100, name));
    if (argument.argKind == akARG) {
      // Depends on a parameter of the enclosing user function: nothing to make yet.
      results->setKindValue(vtWAVE, akARG, Value(std::string()));
      return results;
    }
    values.push_back(argument.value);
  }
  try {
    return waveformGenerator_->evaluate(name, values);
  } catch (const WaveformGeneratorValueException& e) {
    throw CustomFunctionsValueException(e.what(), waveformArgumentIndex(e));
  } catch (const WaveformGeneratorException& e) {
    throw CustomFunctionsException(e.what());
  }
}

bool CustomFunctions::isPredefined(const std::string& name) const {
  return functions_.count(name) != 0 || deprecatedFunctions_.count(name) != 0 ||
         mathCompiler_.hasFunction(name, 0, true) || (waveformGenerator_ && waveformGenerator_->hasFunction(name));
}

EvalResultsPtr CustomFunctions::randomSeed(const BuiltinArguments& args, ScopePtr) {
  checkDeviceSupport("randomSeed", maskAllButBriskQA);
  if (!args.empty())
    throw CustomFunctionsException(formatMessageArgs(165, std::string("randomSeed"), 0, static_cast<int>(args.size())));
  std::random_device device;
  const std::uint64_t seed = (std::uint64_t{device()} << 32) | device();
  sequencerRandomEngine().seed(seed);
  return makeEvalResults();
}

}  // namespace qorvex::awg
