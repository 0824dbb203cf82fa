// Operator dispatch and the arithmetic operators: fold what is known while
// compiling, emit register code for vars, and hand waveforms to the
// waveform functions.
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/core/operand_text.hpp"
#include "qxAWG/qxAWGCompilerLib/core/eval_operands.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <cmath>
#include <utility>

namespace qorvex::awg {

namespace op = operand;
using ResultPtr = EvalResultsPtr;

namespace {

// Text joining the operand texts; empty for the codes that have none.
const char* operatorJoin(std::int32_t code) {
  switch (code) {
    case opADD: return " + ";
    case opSUB: return " - ";
    case opMUL: return " * ";
    case opDIV: return " / ";
    case opMOD: return " % ";
    case opSHR: return " >> ";
    case opSHL: return " << ";
    case opGT: return " > ";
    case opLT: return " < ";
    case opLE: return " <= ";
    case opGE: return " >= ";
    case opEQ: return " == ";
    case opNE: return " != ";
    case opAND: return " & ";
    case opOR: return " | ";
    case opLAND: return " && ";
    case opLOR: return " || ";
    case opASSIGN: return " = ";
    default: return nullptr;
  }
}

// An operand's code is spent once combined: moving it keeps deep
// nesting linear instead of copying the subtree at every level.
void appendAll(const ResultPtr& to, AsmList&& list) { to->appendAsmList(std::move(list)); }

// What an arithmetic operator computes on two known numbers, and the
// instruction that combines two registers (none for *, / and %: the
// sequencer has no multiply or divide).
struct ArithmeticRule {
  double (*fold)(double, double);
  AsmEntry (AsmCommands::*registerForm)(std::int32_t, std::int32_t) const;
};

// Indexed by operator code: + - * / % are 0 to 4.
constexpr ArithmeticRule arithmeticRules[] = {
    {[](double a, double b) { return a + b; }, &AsmCommands::addr},
    {[](double a, double b) { return a - b; }, &AsmCommands::subr},
    {[](double a, double b) { return a * b; }, nullptr},
    {[](double a, double b) { return a / b; }, nullptr},
    {[](double a, double b) { return std::fmod(a, b); }, nullptr},
};
static_assert(opADD == 0 && opSUB == 1 && opMUL == 2 && opDIV == 3 && opMOD == 4);

const ArithmeticRule& arithmeticRule(std::int32_t code) { return arithmeticRules[code]; }

// Two known operands folded into one constant of their combined type.
ResultPtr foldKnown(const ResultPtr& left, const ResultPtr& right, std::int32_t code) {
  auto result = makeEvalResults();
  result->setFullValue(resultVarType(op::type(left), op::type(right)), numberArgKind(op::kind(left), op::kind(right)),
                       Value(arithmeticRule(code).fold(op::value(left).toDouble(), op::value(right).toDouble())), -1);
  return result;
}

// Two vars combined into a fresh register: a copy of the left one, then
// the operator's register instruction with the right one.
ResultPtr combineRegisters(AsmCommands& asmCommands, const ResultPtr& left, const ResultPtr& right,
                           std::int32_t code) {
  auto result = makeEvalResults();
  const std::int32_t r = nextRegisterId();
  appendAll(result, std::move(left->asmList));
  appendAll(result, std::move(right->asmList));
  appendAll(result, asmCommands.addi(r, op::reg(left), 0));
  result->appendAsm((asmCommands.*arithmeticRule(code).registerForm)(r, op::reg(right)));
  result->setRegisterValue(vtVAR, r);
  return result;
}

}  // namespace

std::string Compiler::typeNameOf(const EvalResultsPtr& operand) {
  return varTypeName(op::type(operand));
}

std::optional<std::int32_t> Compiler::immediateOrReport(std::optional<std::int64_t> value,
                                                        const EvalResultsPtr& operand,
                                                        std::int32_t operatorCode) {
  return immediateOrReport(value, operand, operatorTypeName(operatorCode));
}

std::optional<std::int32_t> Compiler::immediateOrReport(std::optional<std::int64_t> value,
                                                        const EvalResultsPtr& operand,
                                                        const std::string& function) {
  if (auto fitted = op::fitImmediate(value)) return fitted;
  const std::string name = operand && !operand->text.empty() ? operand->text : std::string("constant");
  reportError(formatMessageSS(107, name, function), -1);
  return std::nullopt;
}

EvalResultsPtr Compiler::evaluateOperator(const ExpressionPtr& node,
                                                         const ScopePtr& scope) {
  auto result = makeEvalResults();
  if (!node) {
    reportError(formatMessage(43), -1);
    return result;
  }
  if (node->kind != eOPERATOR) {
    reportError(formatMessage(143), node->line);
    return result;
  }
  const ExpressionPtr leftNode = node->children.size() > 0 ? node->children[0] : nullptr;
  const ExpressionPtr rightNode = node->children.size() > 1 ? node->children[1] : nullptr;
  if (node->declaredType != vtNONE && node->op == opASSIGN && leftNode) leftNode->declaredType = node->declaredType;

  timingGraph().suspend();
  ResultPtr left;
  ResultPtr right;
  try {
    left = leftNode ? evaluate(leftNode, scope) : makeEvalResults();
    right = rightNode ? evaluate(rightNode, scope) : makeEvalResults();
  } catch (...) {
    timingGraph().resume();
    throw;
  }
  timingGraph().resume();
  if (!left || !right) return result;
  if ((leftNode && left->failed) || (rightNode && right->failed)) {
    // The target keeps no value: its later reads would only repeat the cause.
    if (node->op == opASSIGN && rightNode && right->failed) markAssignmentFailed(node, scope);
    return failedResults();
  }

  try {
    result->setVarType(resultVarType(op::type(left), op::type(right)));
    const std::string leftText = operandText(leftNode, left->text, node->op, false);
    const std::string rightText = operandText(rightNode, right->text, node->op, true);
    const auto apply = [&]() -> ResultPtr {
      ResultPtr out = result;
      switch (node->op) {
        case opADD: out = evaluateAdd(left, right, scope); break;
        case opSUB: out = evaluateSubtract(left, right, scope); break;
        case opMUL: out = evaluateMultiply(left, right, scope); break;
        case opDIV: out = evaluateDivide(left, right, scope); break;
        case opMOD: out = evaluateModulo(left, right, scope); break;
        case opSHR: out = evaluateShift(left, right, scope, true); break;
        case opSHL: out = evaluateShift(left, right, scope, false); break;
        case opGT: out = evaluateGreater(left, right, scope); break;
        case opLT: out = evaluateLess(left, right, scope); break;
        case opLE: out = invertComparison(evaluateGreater(left, right, scope), scope); break;
        case opGE: out = invertComparison(evaluateLess(left, right, scope), scope); break;
        case opEQ: out = evaluateEqual(left, right, scope); break;
        case opNE: out = invertComparison(evaluateEqual(left, right, scope), scope); break;
        case opINC: out = evaluateIncrement(left, right, scope); break;
        case opDEC: out = evaluateDecrement(left, right, scope); break;
        case opAND: out = evaluateBitAnd(left, right, scope); break;
        case opOR: out = evaluateBitOr(left, right, scope); break;
        // The refused operators yield no value: a typed operand without one
        // would fail the whole compile in the next conversion.
        case opXOR:
          reportError(formatMessage(236), -1);
          out = makeEvalResults();
          break;
        case opLAND: out = evaluateLogicalAnd(left, right, scope); break;
        case opLOR: out = evaluateLogicalOr(left, right, scope); break;
        case opASSIGN: out = evaluateAssign(left, right, node, scope); break;
        case opNONE:
          reportError(formatMessage(122), node->line);
          out = makeEvalResults();
          break;
        default: out = makeEvalResults(); break;
      }
      return out;
    };
    // Assignments and steps write symbols, and ^ is no operator of the
    // language: only operators that compute a value take a stand-in.
    const bool valueOperator = node->op <= opNE || node->op == opAND || node->op == opOR || node->op == opLAND ||
                               node->op == opLOR;
    ResultPtr out = valueOperator ? withParameterValues(left, right, apply) : apply();
    result = out ? out : makeEvalResults();
    if (node->op == opINC || node->op == opDEC) {
      result->text = leftText + rightText + (node->op == opINC ? "++" : "--");
    } else if (const char* join = operatorJoin(node->op)) {
      result->text = leftText + join + rightText;
    }
  } catch (const VarTypeException& e) {
    const std::string text = e.what();
    reportError(text.empty() ? std::string("VarType Exception") : text, node->line);
    return result;
  }

  const auto element = makeElement(TimingElement::inst, result->text, scope->scopeName(), node->line);
  result->setTimingId(element->id);
  timingGraph().closeLink(element->id, 0);
  timingGraph().addElement(*element);
  timingGraph().openLink(element->id, "", 0);
  return result;
}

EvalResultsPtr Compiler::evaluateAdd(EvalResultsPtr left,
                                                    EvalResultsPtr right,
                                                    const ScopePtr&) {
  auto result = makeEvalResults();
  if (op::isVar(left) && op::isConstant(right)) {
    const std::int32_t r = nextRegisterId();
    appendAll(result, std::move(left->asmList));
    appendAll(result, asmCommands().addiValue(r, op::reg(left), op::value(right)));
    result->setRegisterValue(vtVAR, r);
  } else if (op::isConstant(left) && op::isVar(right)) {
    const std::int32_t r = nextRegisterId();
    appendAll(result, std::move(right->asmList));
    appendAll(result, asmCommands().addiValue(r, op::reg(right), op::value(left)));
    result->setRegisterValue(vtVAR, r);
  } else if (op::isVar(left) && op::isVar(right)) {
    return combineRegisters(asmCommands(), left, right, opADD);
  } else if (op::isConstant(left) && op::isConstant(right)) {
    return foldKnown(left, right, opADD);
  } else if (op::is(left, vtSTRING) && op::is(right, vtSTRING)) {
    const SharedText leftText = op::value(left).sharedText(), rightText = op::value(right).sharedText();
    budget_.checkStringSize(leftText.size() + rightText.size());
    result->setFullValue(vtSTRING, mergeArgKind(op::kind(left), op::kind(right)),
                         Value(SharedText::join(leftText, rightText)), -1);
  } else if (op::is(left, vtWAVE) && op::is(right, vtWAVE)) {
    return applyWaveFunction("add", left, right);
  } else if (op::is(left, vtWAVE) && op::isConstant(right)) {
    if (op::kind(left) == akARG) return left;
    const auto rect = makeRectWave(waveLength(left), op::value(right).toDouble());
    return applyWaveFunction("add", left, rect);
  } else if (op::isConstant(left) && op::is(right, vtWAVE)) {
    if (op::kind(right) == akARG) return right;
    const auto rect = makeRectWave(waveLength(right), op::value(left).toDouble());
    return applyWaveFunction("add", rect, right);
  } else {
    reportError(formatMessageSS(112, typeNameOf(left), typeNameOf(right)), -1);
  }
  return result;
}

EvalResultsPtr Compiler::evaluateSubtract(EvalResultsPtr left,
                                                         EvalResultsPtr right,
                                                         const ScopePtr&) {
  auto result = makeEvalResults();
  if (op::isVar(left) && op::isConstant(right)) {
    const auto c = op::checkedInt(op::value(right));
    const auto imm = immediateOrReport(c ? std::optional<std::int64_t>(-*c) : std::nullopt, right, opSUB);
    if (!imm) return result;
    const std::int32_t r = nextRegisterId();
    appendAll(result, std::move(left->asmList));
    appendAll(result, asmCommands().addi(r, op::reg(left), *imm));
    result->setRegisterValue(vtVAR, r);
  } else if (op::isConstant(left) && op::isVar(right)) {
    const std::int32_t r = nextRegisterId();
    appendAll(result, std::move(right->asmList));
    appendAll(result, asmCommands().addiValue(r, 0, op::value(left)));
    result->appendAsm(asmCommands().subr(r, op::reg(right)));
    result->setRegisterValue(vtVAR, r);
  } else if (op::isVar(left) && op::isVar(right)) {
    return combineRegisters(asmCommands(), left, right, opSUB);
  } else if (op::isConstant(left) && op::isConstant(right)) {
    return foldKnown(left, right, opSUB);
  } else if (op::is(left, vtWAVE) && op::is(right, vtWAVE)) {
    return applyWaveFunction("add", left, scaleWaveByInt(-1, right));
  } else if (op::is(left, vtWAVE) && op::isConstant(right)) {
    return applyWaveFunction("add", left, makeRectWave(waveLength(left), -op::value(right).toDouble()));
  } else if (op::isConstant(left) && op::is(right, vtWAVE)) {
    const auto rect = makeRectWave(waveLength(right), op::value(left).toDouble());
    return applyWaveFunction("add", rect, scaleWaveByInt(-1, right));
  } else {
    reportError(formatMessageSS(113, typeNameOf(left), typeNameOf(right)), -1);
  }
  return result;
}

EvalResultsPtr Compiler::evaluateMultiply(EvalResultsPtr left,
                                                         EvalResultsPtr right,
                                                         const ScopePtr&) {
  if (op::isVar(left) && op::isConstant(right)) return multiplyByConstant(left, right);
  if (op::isConstant(left) && op::isVar(right)) return multiplyByConstant(right, left);
  auto result = makeEvalResults();
  if (op::isConstant(left) && op::isConstant(right)) {
    return foldKnown(left, right, opMUL);
  } else if (op::is(left, vtWAVE) && op::is(right, vtWAVE)) {
    return applyWaveFunction("multiply", left, right);
  } else if (op::isConstant(left) && op::is(right, vtWAVE)) {
    return scaleWave(op::value(left).toDouble(), right);
  } else if (op::is(left, vtWAVE) && op::isConstant(right)) {
    return scaleWave(op::value(right).toDouble(), left);
  } else {
    reportError(formatMessageSS(136, typeNameOf(left), typeNameOf(right)), -1);
  }
  return result;
}

EvalResultsPtr Compiler::evaluateDivide(EvalResultsPtr left,
                                                       EvalResultsPtr right,
                                                       const ScopePtr&) {
  auto result = makeEvalResults();
  // A placeholder argument has no value to divide by yet.
  if (op::kind(left) == akARG || op::kind(right) == akARG) return left;
  if (op::isVar(left) || op::isVar(right)) {
    reportError(formatMessage(217), -1);
  } else if (op::isConstant(left) && op::isConstant(right)) {
    const double divisor = op::value(right).toDouble();
    if (divisor == 0.0) {
      reportError(formatMessage(40), -1);
    } else {
      return foldKnown(left, right, opDIV);
    }
  } else if (op::isConstant(left) && op::is(right, vtWAVE)) {
    reportError(formatMessage(41), -1);
  } else if (op::is(left, vtWAVE) && op::isConstant(right)) {
    const double divisor = op::value(right).toDouble();
    if (divisor == 0.0) {
      reportError(formatMessage(40), -1);
    } else {
      right->setConstValue(Value(1.0 / divisor));
      return scaleWave(1.0 / divisor, left);
    }
  } else {
    reportError(formatMessageSS(137, typeNameOf(left), typeNameOf(right)), -1);
  }
  return result;
}

EvalResultsPtr Compiler::evaluateModulo(EvalResultsPtr left,
                                                       EvalResultsPtr right,
                                                       const ScopePtr&) {
  auto result = makeEvalResults();
  if (op::kind(left) == akARG || op::kind(right) == akARG) return left;
  if (op::isConstant(left) && op::isConstant(right)) {
    const double divisor = op::value(right).toDouble();
    // fmod by zero is NaN; report it the way the division does.
    if (divisor == 0.0) {
      reportError(formatMessage(40), -1);
      return result;
    }
    return foldKnown(left, right, opMOD);
  } else {
    reportError(formatMessageSS(138, typeNameOf(left), typeNameOf(right)), -1);
  }
  return result;
}

std::uint32_t Compiler::waveLength(const EvalResultsPtr& wave) {
  return wavetable()->waveformLength(op::value(wave).toString());
}

EvalResultsPtr Compiler::scaleWave(double factor, const EvalResultsPtr& wave) {
  if (op::kind(wave) == akARG) return wave;
  try {
    return waveformGenerator()->evaluate("scale", {op::value(wave), Value(factor)});
  } catch (const WaveformGeneratorValueException& e) {
    reportError(e.what());
  } catch (const WaveformGeneratorException& e) {
    reportError(e.what());
  }
  return makeEvalResults();
}

EvalResultsPtr Compiler::scaleWaveByInt(std::int32_t factor, const EvalResultsPtr& wave) {
  return scaleWave(static_cast<double>(factor), wave);
}

}  // namespace qorvex::awg
