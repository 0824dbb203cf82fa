// Leaves of the syntax tree: variable uses and declarations, literals,
// waveform element reads and labels.
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <algorithm>
#include <cstdio>

namespace qorvex::awg {

EvalResultsPtr Compiler::evaluateVariable(const ExpressionPtr& node, const ScopePtr& scope) {
  auto result = makeEvalResults();
  const auto& name = node->name;
  result->text = name;
  try {
    switch (node->declaredType) {
      case vtNONE: {
        const bool mustHoldValue = node->readFlag != 0;
        if (mustHoldValue && scope->writeFailed(name)) {
          result->failed = true;
          return result;
        }
        const auto type = scope->getVarType(name);
        switch (type) {
          case vtVAR:
            if (mustHoldValue && !scope->dryRun()) scope->checkReadable(name);
            result->setRegisterValue(vtVAR, scope->getRegister(name));
            break;
          case vtSTRING: result->setValue(scope->readString(name, mustHoldValue)); break;
          case vtCONST: result->setValue(scope->readConst(name, mustHoldValue)); break;
          case vtWAVE: result->setValue(scope->readWave(name, mustHoldValue)); break;
          case vtCVAR: result->setValue(scope->readCvar(name, mustHoldValue)); break;
          default: break;
        }
        break;
      }
      case vtVAR:
        scope->declareVar(name, akNONE);
        result->setRegisterValue(vtVAR, scope->getRegister(name));
        break;
      case vtSTRING:
        scope->declareString(name, akNONE);
        result->setVarType(vtSTRING);
        break;
      case vtCONST:
        scope->declareConst(name, akNONE);
        result->setVarType(vtCONST);
        break;
      case vtCVAR:
        scope->declareCvar(name, akNONE);
        result->setVarType(vtCVAR);
        break;
      case vtWAVE: {
        const auto waveform = wavetable_->newWaveform(name);
        scope->declareWave(name, waveform->name);
        result->setStringValue(vtWAVE, waveform->name);
        break;
      }
      default:
        reportError(formatMessageArgs(218, name), node->line >= 0 ? node->line : currentLine_);
        break;
    }
  } catch (const ResourcesException& e) {
    reportError(e.what(), node->line >= 0 ? node->line : currentLine_);
  }
  return result;
}

EvalResultsPtr Compiler::evaluateValue(const ExpressionPtr& node) {
  auto result = makeEvalResults();
  if (node->declaredType == vtSTRING) {
    std::string text = node->name;
    if (!text.empty() && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
      text = text.size() == 1 ? std::string() : text.substr(1, text.size() - 2);
    result->setStringValue(vtSTRING, text);
    result->text = text;
    return result;
  }
  result->setConstDouble(node->number);
  // As a stream with precision 5 writes it, without a stream's set-up for
  // every literal that a loop evaluates again.
  char text[32];
  const int written = std::snprintf(text, sizeof text, "%.5g", node->number);
  result->text.assign(text, static_cast<std::size_t>(std::clamp(written, 0, static_cast<int>(sizeof text) - 1)));
  return result;
}

EvalResultsPtr Compiler::evaluateArray(const ExpressionPtr& node, const ScopePtr& scope) {
  auto result = makeEvalResults();
  if (node->children.size() != 2) return result;
  const auto array = evaluate(node->children[0], scope);
  const auto index = evaluate(node->children[1], scope);
  if (hasFailed(array) || hasFailed(index)) return failedResults();
  if (!array || array->values.size() != 1 || array->values.front().varType != vtWAVE) {
    reportError(formatMessageArgs(13));
    return result;
  }
  if (!index || index->values.size() != 1 ||
      (index->values.front().varType != vtCONST && index->values.front().varType != vtCVAR)) {
    reportError(formatMessageArgs(14));
    return result;
  }
  const auto waveformName = array->values.front().value.toString();
  const auto waveform = wavetable_->findWaveform(waveformName);
  if (!waveform) {
    reportError(formatMessageArgs(227, waveformName));
    return result;
  }
  // Bounded by the samples the waveform holds (not its size in memory, which
  // is larger and would read past them); a negative or NaN index is out of range too.
  waveform->signal.allocate([this] { budget_.throwIfCancelled(); });
  const auto& samples = waveform->signal.samples;
  const Value& indexValue = index->values.front().value;
  if (!(indexValue.toDouble() >= 0.0) || indexValue.toUint() >= samples.size()) {
    reportError(formatMessageArgs(15));
    return result;
  }
  const auto element = indexValue.toUint();
  result->arrayElement = makeEvalResults();
  result->arrayElement->setKindValue(vtWAVE, akVECT, Value(element));
  result->arrayElement->waveform = waveform;
  result->setTypedValue(vtCVAR, Value(samples[element]));
  return result;
}

EvalResultsPtr Compiler::evaluateLabel(const ExpressionPtr& node) {
  auto result = makeEvalResults();
  const auto& first = node->children.empty() ? nullptr : node->children.front();
  result->appendAsm(asmCommands_->label(first ? first->name : node->name));
  return result;
}

}  // namespace qorvex::awg
