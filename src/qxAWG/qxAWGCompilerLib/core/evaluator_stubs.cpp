// Evaluators that are not built yet: each records an error naming what the
// program used and yields an empty result, so the rest of the program is
// still checked. An evaluator leaves this file when it is built.
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"

namespace qorvex::awg {
namespace {
std::string notBuilt(const char* what) { return std::string(what) + " is not available in this build"; }
}  // namespace

#define QORVEX_NODE_EVALUATOR_NOT_BUILT(name, what)                          \
  EvalResultsPtr Compiler::name(const ExpressionPtr&, const ScopePtr&) {     \
    reportError(notBuilt(what));                                             \
    return makeEvalResults();                                                \
  }
#define QORVEX_OPERATOR_NOT_BUILT(name, what)                                      \
  EvalResultsPtr Compiler::name(EvalResultsPtr, EvalResultsPtr, const ScopePtr&) { \
    reportError(notBuilt(what));                                                   \
    return makeEvalResults();                                                      \
  }

QORVEX_NODE_EVALUATOR_NOT_BUILT(evaluateCommand, "this statement")
QORVEX_NODE_EVALUATOR_NOT_BUILT(evaluateIf, "if")
QORVEX_NODE_EVALUATOR_NOT_BUILT(evaluateIfElse, "if/else")
QORVEX_NODE_EVALUATOR_NOT_BUILT(evaluateConditional, "the conditional operator")
QORVEX_NODE_EVALUATOR_NOT_BUILT(evaluateReturn, "return")
QORVEX_NODE_EVALUATOR_NOT_BUILT(evaluateNegate, "unary minus")
QORVEX_NODE_EVALUATOR_NOT_BUILT(evaluateInvert, "~")
QORVEX_NODE_EVALUATOR_NOT_BUILT(evaluateNot, "!")
QORVEX_NODE_EVALUATOR_NOT_BUILT(evaluateOperator, "this operator")
QORVEX_NODE_EVALUATOR_NOT_BUILT(evaluateWhile, "while")
QORVEX_NODE_EVALUATOR_NOT_BUILT(evaluateDoWhile, "do/while")
QORVEX_NODE_EVALUATOR_NOT_BUILT(evaluateFor, "for")
QORVEX_NODE_EVALUATOR_NOT_BUILT(evaluateRepeat, "repeat")
QORVEX_NODE_EVALUATOR_NOT_BUILT(evaluateFunctionDefinition, "a function definition")
QORVEX_NODE_EVALUATOR_NOT_BUILT(evaluateFunctionCall, "a function call")
QORVEX_NODE_EVALUATOR_NOT_BUILT(evaluateSwitch, "switch")

QORVEX_OPERATOR_NOT_BUILT(evaluateAdd, "+")
QORVEX_OPERATOR_NOT_BUILT(evaluateSubtract, "-")
QORVEX_OPERATOR_NOT_BUILT(evaluateMultiply, "*")
QORVEX_OPERATOR_NOT_BUILT(evaluateDivide, "/")
QORVEX_OPERATOR_NOT_BUILT(evaluateModulo, "%")
QORVEX_OPERATOR_NOT_BUILT(evaluateGreater, "a comparison")
QORVEX_OPERATOR_NOT_BUILT(evaluateLess, "a comparison")
QORVEX_OPERATOR_NOT_BUILT(evaluateEqual, "a comparison")
QORVEX_OPERATOR_NOT_BUILT(evaluateBitAnd, "&")
QORVEX_OPERATOR_NOT_BUILT(evaluateBitOr, "|")
QORVEX_OPERATOR_NOT_BUILT(evaluateLogicalAnd, "&&")
QORVEX_OPERATOR_NOT_BUILT(evaluateLogicalOr, "||")
QORVEX_OPERATOR_NOT_BUILT(evaluateIncrement, "++")
QORVEX_OPERATOR_NOT_BUILT(evaluateDecrement, "--")

EvalResultsPtr Compiler::scaleWave(double, const EvalResultsPtr&) {
  reportError(notBuilt("scaling a waveform"));
  return makeEvalResults();
}

EvalResultsPtr Compiler::scaleWaveByInt(std::int32_t, const EvalResultsPtr&) {
  reportError(notBuilt("scaling a waveform"));
  return makeEvalResults();
}

EvalResultsPtr Compiler::evaluateShift(EvalResultsPtr, EvalResultsPtr, const ScopePtr&, bool) {
  reportError(notBuilt("a shift"));
  return makeEvalResults();
}

EvalResultsPtr Compiler::invertComparison(const EvalResultsPtr& operand, const ScopePtr&) {
  reportError(notBuilt("a comparison"));
  return operand;
}

AsmList Compiler::branchIfZero(const EvalResultsPtr&, const std::string&) {
  reportError(notBuilt("a condition"));
  return {};
}

AsmList Compiler::branchIfNonZero(const EvalResultsPtr&, const std::string&) {
  reportError(notBuilt("a condition"));
  return {};
}

std::vector<EvalResultsPtr> Compiler::collectCases(const ExpressionPtr&, const ScopePtr&, const ElementPtr&,
                                                   const ElementPtr&, const EvalResultsPtr&) {
  reportError(notBuilt("switch"));
  return {};
}

void Compiler::evaluateCase(const ExpressionPtr&, std::vector<EvalResultsPtr>&, const ScopePtr&, const ElementPtr&,
                            const EvalResultsPtr&) {
  reportError(notBuilt("case"));
}

EvalResultsPtr Compiler::evaluateCaseLabel(const ExpressionPtr&, const ScopePtr&, const ElementPtr&) {
  reportError(notBuilt("case"));
  return makeEvalResults();
}

EvalResultsPtr Compiler::evaluateAssign(EvalResultsPtr, EvalResultsPtr, const ExpressionPtr&, const ScopePtr&) {
  reportError(notBuilt("assignment"));
  return makeEvalResults();
}

#undef QORVEX_NODE_EVALUATOR_NOT_BUILT
#undef QORVEX_OPERATOR_NOT_BUILT

}  // namespace qorvex::awg
