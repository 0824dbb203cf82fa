// Compiler::evaluate and the list evaluators: the recursion guard, the
// cancel poll, the current line, and how lists thread their children's
// results into one.
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/core/operand_plan_nodes.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"

#include <algorithm>

namespace qorvex::awg {
namespace {

// Lowers the depth on every way out, exceptions included: callers that catch
// an evaluation error and go on must not inherit the raised depth.
class DepthGuard {
public:
  explicit DepthGuard(std::uint64_t& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

private:
  std::uint64_t& depth_;
};

[[noreturn]] void misplaced(const ExpressionPtr& node, const char* where) {
  throw CompilerException("Internal compiler error: type " + expressionTypeName(node->kind) + " should never " +
                          where + ".");
}

// Appends a child's chain to a list's chain; the tail is kept so long lists
// join in linear time.
void joinChain(std::shared_ptr<Node>& head, std::shared_ptr<Node>& tail, const std::shared_ptr<Node>& chain) {
  if (!chain) return;
  if (!head)
    head = chain;
  else
    tail->next = chain;
  tail = lastNode(chain);
}

bool joinsItsPartsPlans(const ExpressionPtr& node) {
  if (node->kind == eSTMTLIST || node->kind == eFUNCTION) return true;
  if (node->kind != eCOMMAND) return false;
  switch (node->command) {
    case eIF:
    case eIFELSE:
    case eSWITCH:
    case eFOR:
    case eWHILE:
    case eDOWHILE:
    case eREPEAT:
    case eCONDEXPR: return true;
    default: return false;
  }
}

// Evaluates through dispatch; only a subtree that made plan nodes can have
// left one out of its chain, and lists and control statements join their
// parts' chains themselves.
template <class Dispatch>
EvalResultsPtr keepingPlanNodes(const ExpressionPtr& node, Dispatch&& dispatch) {
  const auto nodesBefore = nodesMade();
  auto result = dispatch();
  if (result && nodesMade() != nodesBefore && !joinsItsPartsPlans(node)) keepOperandPlanNodes(*result);
  return result;
}

}  // namespace

EvalResultsPtr Compiler::evaluate(const ExpressionPtr& node, const ScopePtr& scope) {
  if (!node) return nullptr;
  DepthGuard depth(recursionDepth_);
  if (recursionDepth_ >= recursionLimit)
    throw CompilerException("Internal compiler error: Recursion depth limit (" + std::to_string(recursionLimit) +
                            ") exceeded during program evaluation");
  // A stop ends the evaluation by exception: no caller is handed a missing
  // result that it would take for a value.
  budget_.throwIfCancelled();
  setCurrentLine(node->line);
  budget_.chargeStep();
  budget_.checkBuiltCode();
  const auto errorsBefore = errorsReported_;
  auto result = keepingPlanNodes(node, [&] { return dispatch(node, scope); });
  flagFailure(result, errorsBefore);
  return result;
}

EvalResultsPtr Compiler::dispatch(const ExpressionPtr& node, const ScopePtr& scope) {
  switch (node->kind) {
    case eCOMMAND: return evaluateCommand(node, scope);
    case eFUNCTION: return evaluateFunctionDefinition(node, scope);
    case eFUNCTIONCALL: return evaluateFunctionCall(node, scope);
    case eVARIABLE: return evaluateVariable(node, scope);
    case eOPERATOR: return evaluateOperator(node, scope);
    case eARRAY: return evaluateArray(node, scope);
    case eARGLIST: return evaluateArgumentList(node, scope);
    case eDECLLIST: return evaluateDeclarationList(node, scope);
    case eSTMTLIST: return evaluateStatementList(node, scope);
    case eLABEL: return evaluateLabel(node);
    case eVARIABLETYPE: return nullptr;
    case eVALUE: return evaluateValue(node);
    default: misplaced(node, "need to be evaluated");
  }
}

EvalResultsPtr Compiler::evaluateStatement(const ExpressionPtr& node, const ScopePtr& scope) {
  if (!node) return nullptr;
  setCurrentLine(node->line);
  switch (node->kind) {
    case eCOMMAND:
    case eFUNCTION:
    case eFUNCTIONCALL:
    case eVARIABLE:
    case eOPERATOR:
    case eDECLLIST:
    case eSTMTLIST: return keepingPlanNodes(node, [&] { return dispatch(node, scope); });
    default: misplaced(node, "appear in a statement list");
  }
}

EvalResultsPtr Compiler::evaluateArgument(const ExpressionPtr& node, const ScopePtr& scope) {
  if (!node) return nullptr;
  setCurrentLine(node->line);
  switch (node->kind) {
    case eCOMMAND:
    case eFUNCTIONCALL:
    case eVARIABLE:
    case eOPERATOR:
    case eARRAY:
    case eVALUE: {
      const auto errorsBefore = errorsReported_;
      auto result = keepingPlanNodes(node, [&] { return dispatch(node, scope); });
      flagFailure(result, errorsBefore);
      return result;
    }
    default: misplaced(node, "appear in an argument list");
  }
}

void Compiler::checkGrowingCode(KeptInstructionBound& kept, const AsmList& list, std::int32_t line) {
  // The largest instruction memory of any device: code still growing is
  // refused past it even where it may yet be dropped (a path a compile-time
  // decision does not take), as no device could run it.
  static const std::uint64_t anyDeviceLimit = [] {
    std::uint64_t most = 0;
    for (const auto type : {deviceVarnLI, deviceCorvan, deviceVarnQA, deviceBriskQA, deviceBriskSG, deviceBriskQC})
      most = std::max(most, getDeviceConstants(type).maxInstructions);
    return most;
  }();
  const auto limit = std::max(deviceConstants_.maxInstructions, anyDeviceLimit);
  kept.feedNewEntriesNear(list, limit);
  if (kept.count() <= limit) return;
  reportError(formatMessageArgs(12, kept.count(), deviceConstants_.maxInstructions), line);
  throw ProgramTooLargeException();
}

EvalResultsPtr Compiler::evaluateStatementList(const ExpressionPtr& node, const ScopePtr& scope) {
  auto result = makeEvalResults();
  // Nested lists (bodies of loops, functions, cases) are bounded as they
  // grow; the top-level list by the device's limit below.
  KeptInstructionBound nested;
  std::shared_ptr<Node> tail;
  const auto& children = node->children;
  for (std::size_t i = 0; i < children.size(); ++i) {
    auto statement = evaluateStatement(children[i], scope);
    if (!statement) {
      addMessage(CompilerMessage::warning, currentLine_, formatMessageArgs(18, std::string("statement")));
      return result;
    }
    if (scope == globalScope_) {
      keptInstructions_.feed(statement->asmList);
      if (keptInstructions_.count() > deviceConstants_.maxInstructions) {
        reportError(formatMessageArgs(12, keptInstructions_.count(), deviceConstants_.maxInstructions), 0);
        throw ProgramTooLargeException();
      }
    }
    result->appendAsmList(std::move(statement->asmList));
    if (scope != globalScope_) checkGrowingCode(nested, result->asmList, lineOr(children[i]));
    result->values.insert(result->values.end(), statement->values.begin(), statement->values.end());
    if (!statement->returns) {
      if (i > 0) result->text += ", ";
      result->text += statement->text;
      joinChain(result->node, tail, statement->node);
      continue;
    }
    const auto& child = children[i];
    if (child && child->kind == eCOMMAND && child->command == eRETURN && i + 1 < children.size()) {
      const auto& next = children[i + 1];
      const std::int32_t line = next && next->line >= 0 ? next->line : currentLine_;
      addMessage(CompilerMessage::warning, line, formatMessageArgs(34));
    }
    result->returns = true;
    if (statement->failed) {
      result->failed = true;  // the returned value failed: calls yield nothing
      return result;
    }
    try {
      scope->setReturnValue(statement->lastValue());
    } catch (const ResourcesException& e) {
      reportError(e.what(), -1);
    }
    return result;
  }
  return result;
}

EvalResultsPtr Compiler::evaluateArgumentList(const ExpressionPtr& node, const ScopePtr& scope) {
  auto result = makeEvalResults();
  const auto& children = node->children;
  for (std::size_t i = 0; i < children.size(); ++i) {
    auto argument = evaluateArgument(children[i], scope);
    if (!argument) {
      addMessage(CompilerMessage::warning, currentLine_, formatMessageArgs(18, std::string("argument")));
      return result;
    }
    // One failed argument fails the list: the call would be refused for a
    // count or type the first error caused.
    if (argument->failed) result->failed = true;
    result->appendAsmList(std::move(argument->asmList));
    result->values.insert(result->values.end(), argument->values.begin(), argument->values.end());
    result->returns = result->returns || argument->returns;
    if (i > 0) result->text += ", ";
    result->text += argument->text;
  }
  return result;
}

EvalResultsPtr Compiler::evaluateDeclarationList(const ExpressionPtr& node, const ScopePtr& scope) {
  auto result = makeEvalResults();
  const auto& children = node->children;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const auto& child = children[i];
    EvalResultsPtr declaration;
    if (child && child->kind == eVARIABLE)
      declaration = evaluateVariable(child, scope);
    else if (child && child->kind == eOPERATOR)
      declaration = evaluateOperator(child, scope);
    if (!declaration) {
      addMessage(CompilerMessage::warning, currentLine_, formatMessageArgs(18, std::string("declaration")));
      return result;
    }
    result->appendAsmList(std::move(declaration->asmList));
    result->values.insert(result->values.end(), declaration->values.begin(), declaration->values.end());
    result->returns = result->returns || declaration->returns;
    if (i > 0) result->text += ", ";
    result->text += declaration->text;
  }
  return result;
}

}  // namespace qorvex::awg
