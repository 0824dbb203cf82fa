#pragma once
// The waveform functions of the language (rect, add, gauss, ...), called by
// name with compile-time arguments; each result is a waveform registered in
// the wavetable, named by the wave value it returns.
#include "qxAWG/qxAWGCompilerLib/core/cancel_callback.hpp"
#include "qxAWG/qxAWGCompilerLib/core/eval_results.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/value.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qorvex::awg {

class Wavetable;

class WaveformGenerator {
public:
  using WarningCallback = std::function<void(const std::string&)>;

  WaveformGenerator(std::shared_ptr<Wavetable> wavetable, WarningCallback warning);

  void setCancelCallback(CancelCallbackRef callback);
  // One wave value naming the produced waveform. Throws
  // WaveformGeneratorException or WaveformGeneratorValueException.
  EvalResultsPtr evaluate(const std::string& name, const std::vector<Value>& arguments);
  bool hasFunction(const std::string& name) const;
  std::string callFunction(const std::string& name, const std::vector<Value>& arguments);

private:
  std::shared_ptr<Wavetable> wavetable_;
  WarningCallback warning_;
  CancelCallbackRef cancel_;
};

}  // namespace qorvex::awg
