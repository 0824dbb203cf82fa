// Code-generation helpers the statement and operator evaluators share:
// truth values, multiplication by a constant, and waveform operands.
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"

#include <cmath>
#include <exception>
#include <sstream>

namespace qorvex::awg {

bool Compiler::constantTruth(const Value& value, std::string_view construct) {
  // One rule for every construct, so one constant is never both true and
  // false: its whole number, truncated toward zero, is tested (0.5 is false).
  try {
    return value.toInt() != 0;
  } catch (const std::exception&) {
    std::ostringstream text;
    text << "'" << construct << "' can't take ";
    if (value.tag() == tagSTRING)
      text << "\"" << value.toString() << "\" as a truth value: it is not a whole number";
    else
      text << value.toDouble() << " as a truth value: its whole number lies outside the 32-bit range";
    throw ValueException(text.str());
  }
}

EvalResultsPtr Compiler::toBoolOperand(const EvalResultsPtr& operand, const ScopePtr&, std::string_view construct) {
  if (!operand) return makeEvalResults();
  // A register holding a truth value is one already; a constant is decided
  // by the one truth rule of constantTruth, whatever its tag.
  if (operand->values.size() == 1 && operand->values.front().argKind == akBOOL &&
      operand->values.front().varType == vtVAR)
    return operand;
  auto result = makeEvalResults();
  result->appendAsmList(operand->asmList);
  const auto type = operand->singleVarType();
  switch (type) {
    case vtVAR: {
      const auto reg = nextRegisterId();
      const auto label = makeUniqueLabel("bool");
      result->appendAsmList(asmCommands_->addi(reg, 0, 0));
      result->appendAsm(asmCommands_->brz(operand->values.front().reg, label, 0));
      result->appendAsmList(asmCommands_->addi(reg, 0, 1));
      result->appendAsm(asmCommands_->label(label));
      result->setFullValue(vtVAR, akBOOL, Value(), reg);
      break;
    }
    case vtCONST:
    case vtCVAR:
      result->setFullValue(type, operand->singleArgKind() == akBOOL ? akBOOL : akNONE,
                           Value(std::int32_t{constantTruth(operand->lastValue(), construct) ? 1 : 0}), -1);
      break;
    case vtSTRING:
      result->setTypedValue(vtCONST, Value(std::int32_t{operand->lastValue().textIsEmpty() ? 0 : 1}));
      break;
    default: reportError(formatMessageArgs(17, varTypeName(type))); break;
  }
  return result;
}

EvalResultsPtr Compiler::multiplyByConstant(const EvalResultsPtr& var, const EvalResultsPtr& constant) {
  auto result = makeEvalResults();
  const auto factor = constant->lastValue();
  const double x = factor.toDouble();
  if (!(x == std::floor(x)) || x < 0) {
    reportError(formatMessageArgs(134));
    return result;
  }
  if (var->singleArgKind() == akARG || constant->singleArgKind() == akARG) return var;
  const auto n = factor.toUint();
  const auto reg = nextRegisterId();
  result->setRegisterValue(vtVAR, reg);
  result->appendAsmList(var->asmList);
  if (n == 0) {
    result->appendAsmList(asmCommands_->addi(reg, 0, 0));
    return result;
  }
  const auto source = var->values.empty() ? -1 : var->values.front().reg;
  bool started = false;
  for (int bit = 31; bit >= 0; --bit) {
    if (started) result->appendAsm(asmCommands_->ssl(reg));
    if ((n >> bit) & 1u) {
      if (started) {
        result->appendAsm(asmCommands_->addr(reg, source));
      } else {
        result->appendAsmList(asmCommands_->addi(reg, source, 0));
        started = true;
      }
    }
  }
  return result;
}

EvalResultsPtr Compiler::makeRectWave(std::uint32_t length, double amplitude) {
  try {
    return waveformGenerator_->evaluate("rect", {Value(length), Value(amplitude)});
  } catch (const WaveformGeneratorValueException& e) {
    reportError(e.what());
  } catch (const WaveformGeneratorException& e) {
    reportError(e.what());
  }
  return makeEvalResults();
}

EvalResultsPtr Compiler::applyWaveFunction(const std::string& name, const EvalResultsPtr& left,
                                           const EvalResultsPtr& right) {
  if (left->values.size() == 1 && left->values.front().argKind == akARG) return left;
  if (right->values.size() == 1 && right->values.front().argKind == akARG) return right;
  try {
    return waveformGenerator_->evaluate(name, {left->lastValue(), right->lastValue()});
  } catch (const WaveformGeneratorValueException& e) {
    reportError(e.what());
  } catch (const WaveformGeneratorException& e) {
    reportError(e.what());
  }
  return makeEvalResults();
}

}  // namespace qorvex::awg
