// Command dispatch and the conditionals if, if/else and cond ? a : b. A
// compile-time condition keeps only the taken branch's code (the other is
// still checked as a dry run); a var condition branches at run time.
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/core/eval_operands.hpp"
#include "qxAWG/qxAWGCompilerLib/core/operand_plan_nodes.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"

namespace qorvex::awg {

namespace op = operand;

namespace {

ExpressionPtr child(const ExpressionPtr& node, std::size_t i) {
  return node->children.size() > i ? node->children[i] : nullptr;
}

void addBranchPath(const std::shared_ptr<Node>& branch, const std::shared_ptr<Node>& path) {
  if (branch) branch->alternatives.push_back(path);
}

}  // namespace

EvalResultsPtr Compiler::evaluateCommand(const ExpressionPtr& node,
                                                        const ScopePtr& scope) {
  auto result = makeEvalResults();
  switch (node->command) {
    case eIF: return evaluateIf(node, scope);
    case eIFELSE: return evaluateIfElse(node, scope);
    case eSWITCH: return evaluateSwitch(node, scope);
    case eCASE: throw CompilerException(formatMessage(29));
    case eFOR: return evaluateFor(node, scope);
    case eWHILE: return evaluateWhile(node, scope);
    case eDOWHILE: return evaluateDoWhile(node, scope);
    case eREPEAT: return evaluateRepeat(node, scope);
    case eCONDEXPR: return evaluateConditional(node, scope);
    case eCONTINUE:
    case eBREAK: return evaluateJump(node);
    case eRETURN: return evaluateReturn(node, scope);
    case eNEG: return evaluateNegate(node, scope);
    case ePOS: return evaluate(child(node, 0), scope);
    case eINV: return evaluateInvert(node, scope);
    case eNOT: return evaluateNot(node, scope);
    case eNOCMD: reportError(formatMessage(33), -1); return result;
    default: return result;
  }
}

std::int32_t Compiler::lineOr(const ExpressionPtr& node) const {
  return node && node->line >= 0 ? node->line : -1;
}

EvalResultsPtr Compiler::evaluateIf(const ExpressionPtr& node, const ScopePtr& scope) {
  auto result = makeEvalResults();
  const std::string endLabel = makeUniqueLabel("end");
  auto args = scope->addChildScope("if-args");
  auto condition = evaluate(child(node, 0), args);
  if (!condition) {
    reportError(formatMessageS(38, "if"), -1);
    return result;
  }
  if (condition->failed) return failedResults();  // the cause is reported
  result->text = "if (" + condition->text + ")";
  const auto cond = makeElement(TimingElement::cond, result->text, scope->scopeName(), currentLine());
  timingGraph().removeElement(condition->timingElementId);
  timingGraph().closeLink(cond->id, 0);
  timingGraph().addElement(*cond);
  const auto join = makeElement(TimingElement::join, "", scope->scopeName(), 0);
  auto branchScope = scope->addChildScope("if");
  bool taken = false;
  bool never = false;
  if (op::isVar(condition)) {
    timingGraph().openLink(cond->id, "true", 0);
    result->appendAsmList(condition->asmList);
    const AsmEntry marker = asmCommands().branchMarker();
    result->appendAsm(marker);
    result->node = marker.node;
    result->node->emptyAlternative = 1;
    result->appendAsmList(branchIfZero(condition, endLabel, "if"));
    result->setTimingId(cond->id);
    result->appendAsm(asmCommands().label(makeUniqueLabel("if")));
    branchScope->setScopeType(Resources::scopeBranch);
    auto body = evaluate(child(node, 1), branchScope->addChildScope("if-body"));
    if (body) {
      result->appendAsmList(std::move(body->asmList));
      addBranchPath(result->node, body->node);
    }
    AsmEntry end = asmCommands().label(endLabel);
    end.timingElement = join->id;
    result->appendAsm(end);
    result->node = joinPlanChains(condition->node, result->node);
  } else if (op::isConstant(condition)) {
    if (constantTruth(op::value(condition), "if")) {
      auto body = evaluate(child(node, 1), branchScope);
      if (body) {
        result->appendAsmList(std::move(body->asmList));
        result->setConstValue(body->lastValue());
        result->node = body->node;
        result->returns = body->returns;
      }
      taken = true;
    } else {
      never = true;
    }
    timingGraph().openLink(cond->id, "true", never ? 1 : 0);
  } else {
    reportError(formatMessageS(38, "if"), lineOr(child(node, 0)));
  }
  timingGraph().openLink(cond->id, "false", 0);
  timingGraph().closeLink(join->id, taken ? 1 : 0);
  timingGraph().closeLink(join->id, never ? 1 : 0);
  enterElement(*join);
  return result;
}

EvalResultsPtr Compiler::evaluateIfElse(const ExpressionPtr& node,
                                                       const ScopePtr& scope) {
  auto result = makeEvalResults();
  auto args = scope->addChildScope("if-args");
  auto condition = evaluate(child(node, 0), args);
  if (!condition) {
    reportError(formatMessageS(38, "if"), -1);
    return result;
  }
  if (condition->failed) return failedResults();  // the cause is reported
  result->text = "if (" + condition->text + ")";
  const auto cond = makeElement(TimingElement::cond, result->text, scope->scopeName(), currentLine());
  timingGraph().closeLink(cond->id, 0);
  timingGraph().addElement(*cond);
  const auto join = makeElement(TimingElement::join, "", scope->scopeName(), 0);
  if (op::isVar(condition)) {
    timingGraph().openLink(cond->id, "true", 0);
    result->appendAsmList(condition->asmList);
    const std::string ifLabel = makeUniqueLabel("if");
    const std::string elseLabel = makeUniqueLabel("else");
    const std::string endLabel = makeUniqueLabel("end");
    const AsmEntry marker = asmCommands().branchMarker();
    result->appendAsm(marker);
    result->node = marker.node;
    result->appendAsmList(branchIfZero(condition, elseLabel, "if"));
    result->setTimingId(cond->id);
    auto trueScope = scope->addChildScope("if-true");
    trueScope->setScopeType(Resources::scopeBranch);
    auto whenTrue = evaluate(child(node, 1), trueScope->addChildScope("if-true-body"));
    timingGraph().openLink(cond->id, "false", 0);
    auto falseScope = scope->addChildScope("if-false");
    falseScope->setScopeType(Resources::scopeBranch);
    auto whenFalse = evaluate(child(node, 2), falseScope->addChildScope("if-false-body"));
    result->appendAsm(asmCommands().label(ifLabel));
    if (whenTrue) {
      result->appendAsmList(std::move(whenTrue->asmList));
      addBranchPath(result->node, whenTrue->node);
    } else {
      result->node->emptyAlternative = 1;
    }
    setCurrentLine(child(node, 0) ? child(node, 0)->line : currentLine());
    result->appendAsm(asmCommands().branchLabel(endLabel, 0));
    result->appendAsm(asmCommands().label(elseLabel));
    if (whenFalse) {
      result->appendAsmList(std::move(whenFalse->asmList));
      addBranchPath(result->node, whenFalse->node);
    } else {
      result->node->emptyAlternative = 1;
    }
    AsmEntry end = asmCommands().label(endLabel);
    end.timingElement = join->id;
    result->appendAsm(end);
    if (whenTrue && whenFalse) result->returns = whenTrue->returns && whenFalse->returns;
    result->node = joinPlanChains(condition->node, result->node);
    timingGraph().closeLink(join->id, 0);
    timingGraph().closeLink(join->id, 0);
  } else if (op::isConstant(condition)) {
    const bool holds = constantTruth(op::value(condition), "if");
    EvalResultsPtr skipped;
    EvalResultsPtr taken;
    // The branch not taken is evaluated first, on trial, for its errors.
    timingGraph().openLink(cond->id, holds ? "false" : "true", 1);
    scope->setDryRun(true);
    try {
      skipped = evaluate(child(node, holds ? 2 : 1), scope->addChildScope(holds ? "if-false" : "if-true"));
    } catch (...) {
      scope->setDryRun(false);
      throw;
    }
    scope->setDryRun(false);
    timingGraph().openLink(cond->id, holds ? "true" : "false", 0);
    taken = evaluate(child(node, holds ? 1 : 2), scope->addChildScope(holds ? "if-true" : "if-false"));
    if (taken) {
      result->appendAsmList(std::move(taken->asmList));
      result->setConstValue(taken->lastValue());
      result->returns = taken->returns;
      result->node = taken->node;
    }
    if (definitionCheck_) result->returns = skipped && taken && skipped->returns && taken->returns;
    timingGraph().closeLink(join->id, 0);
    timingGraph().closeLink(join->id, 1);
  } else {
    reportError(formatMessageS(38, "if"), lineOr(child(node, 0)));
  }
  enterElement(*join);
  return result;
}

EvalResultsPtr Compiler::copyIntoRegister(const EvalResultsPtr& target,
                                                         const EvalResultsPtr& value,
                                                         std::int32_t reg) {
  if (op::isVar(value)) {
    target->appendAsmList(value->asmList);
    target->appendAsmList(asmCommands().addi(reg, op::reg(value), 0));
    return target;
  }
  if (op::isConstant(value)) {
    const auto n = op::checkedInt(op::value(value));
    if (!n) {
      immediateOrReport(std::nullopt, value, "?:");
      return nullptr;
    }
    target->appendAsmList(asmCommands().addi(reg, 0, static_cast<std::int32_t>(*n)));
    return target;
  }
  reportError(formatMessageS(222, typeNameOf(value)), -1);
  return nullptr;
}

EvalResultsPtr Compiler::evaluateConditional(const ExpressionPtr& node,
                                                            const ScopePtr& scope) {
  auto result = makeEvalResults();
  auto condition = evaluate(child(node, 0), scope);
  if (!condition) {
    reportError(formatMessage(31), -1);
    return result;
  }
  if (condition->failed) return failedResults();  // the cause is reported
  timingGraph().removeElement(condition->timingElementId);
  if (op::isVar(condition)) {
    const std::string elseLabel = makeUniqueLabel("else");
    const std::string endLabel = makeUniqueLabel("end");
    result->appendAsmList(condition->asmList);
    const AsmEntry marker = asmCommands().branchMarker();
    result->appendAsm(marker);
    result->node = marker.node;
    result->appendAsmList(branchIfZero(condition, elseLabel, "?:"));
    auto a = evaluate(child(node, 1), scope->addChildScope("if"));
    if (a) timingGraph().removeElement(a->timingElementId);
    auto b = evaluate(child(node, 2), scope->addChildScope("else"));
    if (b) timingGraph().removeElement(b->timingElementId);
    const std::int32_t r = nextRegisterId();
    result->setRegisterValue(vtVAR, r);
    if (!copyIntoRegister(result, a, r)) return makeEvalResults();
    result->appendAsm(asmCommands().branchLabel(endLabel, 0));
    result->appendAsm(asmCommands().label(elseLabel));
    if (!copyIntoRegister(result, b, r)) return makeEvalResults();
    result->appendAsm(asmCommands().label(endLabel));
    // Each side's plays (a call that plays) are a path of the branch.
    addBranchPath(result->node, a->node);
    addBranchPath(result->node, b->node);
    result->text = "(" + condition->text + ") ? " + (a ? a->text : "") + " : " + (b ? b->text : "");
    result->node = joinPlanChains(condition->node, result->node);
  } else if (op::isConstant(condition)) {
    const bool holds = constantTruth(op::value(condition), "?:");
    auto skipped = holds ? evaluate(child(node, 2), scope->addChildScope("else"))
                         : evaluate(child(node, 1), scope->addChildScope("if"));
    if (skipped) timingGraph().removeElement(skipped->timingElementId);
    auto taken = holds ? evaluate(child(node, 1), scope->addChildScope("if"))
                       : evaluate(child(node, 2), scope->addChildScope("else"));
    if (taken) {
      timingGraph().removeElement(taken->timingElementId);
      if (op::isVar(taken)) {
        result->appendAsmList(std::move(taken->asmList));
        result->node = taken->node;
        const std::int32_t r = nextRegisterId();
        result->setRegisterValue(vtVAR, r);
        result->appendAsmList(asmCommands().addi(r, op::reg(taken), 0));
      } else {
        // Chosen by a parameter's stand-in: the value stands in too.
        const ArgKind kind = standsForParameter(condition) && op::isConstant(taken) ? akARG : taken->singleArgKind();
        result->setKindValue(taken->singleVarType(), kind, taken->lastValue());
      }
    }
    const auto& whenTrue = holds ? taken : skipped;
    const auto& whenFalse = holds ? skipped : taken;
    result->text = "(" + condition->text + ") ? " + (whenTrue ? whenTrue->text : "") + " : " +
                   (whenFalse ? whenFalse->text : "");
  } else {
    reportError(formatMessage(31), -1);
  }
  const auto element = makeElement(TimingElement::inst, result->text, scope->scopeName(), currentLine());
  result->setTimingId(element->id);
  timingGraph().closeLink(element->id, 0);
  enterElement(*element);
  return result;
}

}  // namespace qorvex::awg
