// The switch statement. On a compile-time value only the selected case
// keeps its code (the others are checked as a dry run); on a var, a chain of
// compare-and-branch pairs dispatches, and every case block first waits out
// the length of the whole chain so all cases start equally late.
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/core/eval_operands.hpp"
#include "qxAWG/qxAWGCompilerLib/core/operand_plan_nodes.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"

#include <sstream>

namespace qorvex::awg {

namespace op = operand;

namespace {

ExpressionPtr child(const ExpressionPtr& node, std::size_t i) {
  return node->children.size() > i ? node->children[i] : nullptr;
}

bool valued(const EvalResultsPtr& c) { return op::isConstant(c); }

// Sequencer register of the wait counter.
constexpr std::uint32_t waitCounterAddress = 26;

}  // namespace

EvalResultsPtr Compiler::evaluateSwitch(const ExpressionPtr& node, const ScopePtr& scope) {
  auto result = makeEvalResults();
  auto switchScope = scope->addChildScope("switch");
  auto value = evaluate(child(node, 0), switchScope);
  if (!value) {
    reportError(formatMessageS(38, "switch"));
    return result;
  }
  if (value->failed) return failedResults();  // the cause is reported
  result->text = "switch (" + value->text + ")";
  auto element = makeElement(TimingElement::cond, result->text, scope->scopeName(), currentLine());
  timingGraph().addElement(*element);
  timingGraph().closeLink(element->id, 0);
  auto join = makeElement(TimingElement::join, "", "global", 0);
  const ExpressionPtr body = child(node, 1);
  if (op::isVar(value)) {
    switchScope->setScopeType(Resources::scopeBranch);
    if (!body) {
      reportWarning(formatMessage(208));
      return result;
    }
    const auto cases = collectCases(body, switchScope, element, join, value);
    timingGraph().closeLink(join->id, 0);
    result->appendAsmList(value->asmList);
    result->setTimingId(element->id);
    const AsmEntry marker = asmCommands().branchMarker();
    result->appendAsm(marker);
    result->node = marker.node;
    result->node->emptyAlternative = 1;
    const std::int32_t waitRegister = nextRegisterId();
    const std::int32_t count =
        (cycleCount(asOpcode(opcode::brz)) + cycleCount(asOpcode(opcode::addi))) * static_cast<std::int32_t>(cases.size() + 1) - 4;
    AsmList dispatch = asmCommands().addi(waitRegister, 0, count);
    dispatch.push_back(asmCommands().suser(waitRegister, waitCounterAddress));
    result->returns = true;
    const std::string endLabel = makeUniqueLabel("end");
    const std::int32_t waitTrigger = scope->readConst("AWG_WAIT_TRIGGER").value.toInt();
    AsmList blocks;
    AsmList defaultBlock;
    bool defaultReturns = false;
    const auto appendBlock = [&](AsmList& to, const EvalResultsPtr& c) {
      const std::int32_t trigger = nextRegisterId();
      const AsmList load = asmCommands().addi(trigger, 0, waitTrigger);
      to.insert(to.end(), load.begin(), load.end());
      to.push_back(asmCommands().wtrig(trigger, trigger));
      appendMovedEntries(to, std::move(c->asmList));
      to.push_back(asmCommands().brz(0, endLabel, 1));
    };
    for (const auto& c : cases) {
      if (valued(c)) {
        const std::int32_t compare = nextRegisterId();
        const std::string caseLabel = makeUniqueLabel("case");
        const auto k = op::checkedInt(op::value(c));
        const auto imm = immediateOrReport(k ? std::optional<std::int64_t>(-*k) : std::nullopt, c, "case");
        const AsmList difference = asmCommands().addi(compare, op::reg(value), imm.value_or(0));
        dispatch.insert(dispatch.end(), difference.begin(), difference.end());
        dispatch.push_back(asmCommands().brz(compare, caseLabel, 0));
        blocks.push_back(asmCommands().label(caseLabel));
        appendBlock(blocks, c);
        result->node->alternatives.push_back(c->node);
        result->returns = result->returns && c->returns;
      } else {
        result->node->emptyAlternative = 0;
        defaultBlock.clear();
        appendBlock(defaultBlock, c);
        result->node->alternatives.push_back(c->node);
        defaultReturns = c->returns;
      }
    }
    dispatch.push_back(asmCommands().nop());
    std::string defaultLabel;
    if (defaultBlock.empty()) {
      dispatch.push_back(asmCommands().brz(0, endLabel, 0));
    } else {
      defaultLabel = makeUniqueLabel("default");
      dispatch.push_back(asmCommands().brz(0, defaultLabel, 0));
    }
    appendMovedEntries(dispatch, std::move(blocks));
    if (!defaultBlock.empty()) {
      dispatch.push_back(asmCommands().label(defaultLabel));
      appendMovedEntries(dispatch, std::move(defaultBlock));
    }
    dispatch.push_back(asmCommands().label(endLabel));
    result->appendAsmList(std::move(dispatch));
    result->returns = result->returns && defaultReturns;
    result->node = joinPlanChains(value->node, result->node);
  } else if (op::isConstant(value)) {
    switchScope->setDryRun(true);
    if (!body) {
      switchScope->setDryRun(false);
      reportWarning(formatMessage(208));
      return result;
    }
    std::vector<EvalResultsPtr> cases;
    try {
      cases = collectCases(body, switchScope, element, join, value);
    } catch (...) {
      switchScope->setDryRun(false);
      throw;
    }
    timingGraph().closeLink(join->id, 0);
    switchScope->setDryRun(false);
    if (definitionCheck_) result->returns = true;
    EvalResultsPtr match;
    EvalResultsPtr fallback;
    bool defaultReturns = false;
    for (const auto& c : cases) {
      if (valued(c)) {
        // The case a var of the same value would take: by whole numbers, as
        // the case was found live (a selected case that was not live would
        // have no code, a live one not selected would run its compile-time
        // effects only).
        if (c->lastValue().toInt() == value->lastValue().toInt()) match = c;
        result->returns = result->returns && c->returns;
      } else {
        fallback = c;
        defaultReturns = c->returns;
      }
    }
    const EvalResultsPtr chosen = match ? match : fallback;
    if (chosen) {
      result->appendAsmList(std::move(chosen->asmList));
      if (chosen->returns) {
        result->setConstValue(switchScope->returnValue());
        if (!definitionCheck_) {
          result->returns = true;
          return result;
        }
      } else {
        result->node = chosen->node;
      }
    }
    if (definitionCheck_) result->returns = result->returns && defaultReturns;
  } else {
    reportError(formatMessageS(38, "switch"));
  }
  timingGraph().openLink(join->id, "", 0);
  timingGraph().addElement(*join);
  return result;
}

std::vector<EvalResultsPtr> Compiler::collectCases(const ExpressionPtr& body, const ScopePtr& switchScope,
                                                   const ElementPtr& switchElement, const ElementPtr& joinElement,
                                                   const EvalResultsPtr& value) {
  std::vector<EvalResultsPtr> cases;
  SeenCases seen;
  if (body->kind != eSTMTLIST) {
    evaluateCase(body, cases, seen, switchScope, switchElement, value);
    return cases;
  }
  for (std::size_t i = 0; i < body->children.size(); ++i) {
    const ExpressionPtr& statement = body->children[i];
    if (statement && statement->kind == eCOMMAND && statement->command == eCASE) {
      if (i > 0) timingGraph().closeLink(joinElement->id, 0);
      try {
        evaluateCase(statement, cases, seen, switchScope, switchElement, value);
      } catch (const CompilerException& e) {
        reportError(e.what());
      }
    } else if (!cases.empty()) {
      auto c = evaluate(statement, switchScope);
      if (!c) continue;
      auto& last = cases.back();
      last->appendAsmList(std::move(c->asmList));
      if (c->node) {
        if (last->node) {
          const auto tail = lastNode(last->node);
          tail->next = c->node;
          c->node->prev = tail;
        } else {
          last->node = c->node;
        }
      }
      last->returns = last->returns && c->returns;
    } else {
      reportError(formatMessage(26));
      break;
    }
  }
  return cases;
}

void Compiler::evaluateCase(const ExpressionPtr& caseNode, std::vector<EvalResultsPtr>& cases, SeenCases& seen,
                            const ScopePtr& switchScope, const ElementPtr& switchElement,
                            const EvalResultsPtr& value) {
  auto label = evaluateCaseLabel(caseNode, switchScope, switchElement);
  const std::int32_t line = caseNode->line;
  if (valued(label)) {
    if (!seen.values.insert(op::value(label).toInt()).second)
      reportError(formatMessageI(24, op::value(label).toInt()), line);
  } else if (seen.hasDefault) {
    reportError(formatMessage(25), line);
  } else {
    seen.hasDefault = true;
  }
  bool live = true;
  if (op::isConstant(value)) {
    if (valued(label)) {
      live = op::value(value).toInt() == op::value(label).toInt();
      if (live) switchScope->setCaseMatched(true);
    } else {
      live = !switchScope->caseMatched();
      if (live) switchScope->setCaseMatched(true);
    }
  }
  const bool saved = switchScope->dryRun();
  if (live) switchScope->setDryRun(false);
  EvalResultsPtr statement;
  try {
    statement = evaluate(child(caseNode, 1), switchScope);
  } catch (...) {
    if (saved && live) switchScope->setDryRun(true);
    throw;
  }
  if (saved && live) switchScope->setDryRun(true);
  if (statement) {
    if (live) {
      label->appendAsmList(std::move(statement->asmList));
      label->node = statement->node;
    }
    label->returns = statement->returns;
  }
  cases.push_back(label);
}

EvalResultsPtr Compiler::evaluateCaseLabel(const ExpressionPtr& caseNode, const ScopePtr& switchScope,
                                           const ElementPtr& switchElement) {
  auto result = makeEvalResults();
  const std::int32_t link = timingGraph().openLink(switchElement->id, "", 0);
  auto label = evaluate(child(caseNode, 0), switchScope);
  if (!label) {
    timingGraph().setLinkLabel(link, "default");
    return result;
  }
  if (!op::is(label, vtCONST)) throw CompilerException(formatMessage(23));
  const Value v = op::value(label);
  const auto whole = op::checkedInt(v);
  if (!whole) throw CompilerException(formatMessageSS(107, label->text, "case"));
  if (v.toDouble() != static_cast<double>(*whole)) {
    std::ostringstream given;
    given << v.toDouble();
    reportWarning(formatMessageArgs(28, given.str(), static_cast<std::int32_t>(*whole)));
  }
  if (*whole < 0) throw CompilerException(formatMessageI(27, static_cast<std::int32_t>(*whole)));
  timingGraph().removeElement(label->timingElementId);
  result->setConstValue(v);
  timingGraph().setLinkLabel(link, "case " + v.toString());
  return result;
}

}  // namespace qorvex::awg
