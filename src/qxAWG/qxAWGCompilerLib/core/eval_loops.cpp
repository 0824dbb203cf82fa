// while, do/while, for and repeat. A loop whose control is known while
// compiling is unrolled pass by pass; every other loop becomes labels, a
// branch back and a loop marker for the prefetch plan.
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/core/eval_operands.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"

namespace qorvex::awg {

namespace op = operand;

namespace {

ExpressionPtr child(const ExpressionPtr& node, std::size_t i) {
  return node->children.size() > i ? node->children[i] : nullptr;
}

void linkAfter(const std::shared_ptr<Node>& last, const std::shared_ptr<Node>& next) {
  last->next = next;
  if (next) next->prev = last;
}

// Links child under a loop node's child chain. Every node keeps its own asm
// id, so a play of a condition, count, init or step (a call that plays) is
// emitted where that part's code runs, not where the body starts.
void appendChild(const std::shared_ptr<Node>& parent, const std::shared_ptr<Node>& child) {
  if (!parent || !child) return;
  if (!parent->body) {
    parent->body = child;
    child->prev = parent;
    return;
  }
  linkAfter(Node::lastOfChain(parent->body), child);
}

// A loop that may run no pass: the planner must not assume its body is entered.
void setAlwaysEntered(const std::shared_ptr<Node>& loop, bool always) { loop->dynamicLoop = always ? 0 : 1; }

bool oneCvar(const EvalResultsPtr& r) { return op::is(r, vtCVAR); }

}  // namespace

AsmList Compiler::branchIfZero(const EvalResultsPtr& condition, const std::string& label, std::string_view construct) {
  return branchOn(condition, label, false, construct);
}

AsmList Compiler::branchIfNonZero(const EvalResultsPtr& condition, const std::string& label,
                                  std::string_view construct) {
  return branchOn(condition, label, true, construct);
}

AsmList Compiler::branchOn(const EvalResultsPtr& condition, const std::string& label, bool onNonZero,
                           std::string_view construct) {
  AsmList list;
  if (!condition || condition->values.empty()) return list;
  if (condition->values.size() > 1) {
    reportError(formatMessage(123), -1);
    return list;
  }
  if (op::isVar(condition)) {
    list.push_back(onNonZero ? asmCommands().brnz(op::reg(condition), label, 0)
                             : asmCommands().brz(op::reg(condition), label, 0));
  } else if (op::isConstant(condition)) {
    if (constantTruth(op::value(condition), construct) == onNonZero) list.push_back(asmCommands().branchLabel(label, 0));
  } else {
    reportError(formatMessage(123), -1);
  }
  return list;
}

void Compiler::Unroller::pass(const EvalResultsPtr& body) {
  if (body && previous && previous->node) {
    if (!first) first = previous->node;
    linkAfter(Node::lastOfChain(previous->node), body->node);
  }
  previous = body;
  if (body) {
    // Only the pass's node and return flag are read after this: its
    // instructions move, which keeps a long unrolling from copying each one.
    result->appendAsmList(std::move(body->asmList));
    compiler.checkGrowingCode(kept, result->asmList, line);
    if (body->returns) {
      result->setConstValue(body->lastValue());
      stopped = true;
    }
  }
}

// Only the first pass's timing elements are recorded.
void Compiler::Unroller::suspendOnce() {
  if (suspended) return;
  compiler.timingGraph().suspend();
  suspended = true;
}

// Past the configured limit the error is reported and the compile ends.
void Compiler::Unroller::countPass() {
  if (passes++ > compiler.config().unrollLimit) {
    compiler.reportError(formatMessage(120), -1);
    throw UnrollLimitException();
  }
  compiler.setCurrentLine(line);
  compiler.budget().chargePass();
}

void Compiler::Unroller::finish() {
  compiler.timingGraph().resume();
  if (previous) result->node = first ? first : previous->node;
}

EvalResultsPtr Compiler::evaluateWhile(const ExpressionPtr& node,
                                                      const ScopePtr& scope) {
  auto result = makeEvalResults();
  auto loopScope = scope->addChildScope("while");
  auto condition = evaluate(child(node, 0), loopScope);
  if (!condition) {
    reportError(formatMessageS(38, "while"), -1);
    return result;
  }
  if (condition->failed) return failedResults();  // the cause is reported
  const std::string whileLabel = makeUniqueLabel("while");
  result->appendAsm(asmCommands().label(whileLabel));
  result->appendAsmList(condition->asmList);
  result->text = "while (" + condition->text + ")";
  const auto element = makeElement(TimingElement::cond, result->text, scope->scopeName(), currentLine());
  timingGraph().addElement(*element);
  timingGraph().closeLink(element->id, 0);
  timingGraph().openLink(element->id, "true", 0);
  EvalResultsPtr lastBody;
  // A run-time loop whose condition is tested first may run its body no
  // time at all: a return in the body then ends no path through the loop.
  bool bodyRuns = true;
  if (!oneCvar(condition)) {
    const std::string loopLabel = makeUniqueLabel("loop");
    const std::string endLabel = makeUniqueLabel("end");
    const AsmList exit = branchIfZero(condition, endLabel, "while");
    bodyRuns = exit.empty();
    result->appendAsmList(exit);
    result->setTimingId(element->id);
    const AsmEntry marker = asmCommands().loopMarker();
    setAlwaysEntered(marker.node, exit.empty());
    result->appendAsm(marker);
    result->node = marker.node;
    result->appendAsm(asmCommands().label(loopLabel));
    loopScope->setScopeType(Resources::scopeLoop);
    lastBody = evaluate(child(node, 1), loopScope->addChildScope("while-body"));
    if (lastBody) result->appendAsmList(std::move(lastBody->asmList));
    result->appendAsm(asmCommands().branchLabel(whileLabel, 0));
    result->appendAsm(asmCommands().label(endLabel));
    appendChild(result->node, condition->node);
    if (lastBody) appendChild(result->node, lastBody->node);
  } else {
    Unroller unroll(*this, result);
    while (!unroll.stopped && constantTruth(op::value(condition), "while")) {
      unroll.pass(evaluate(child(node, 1), loopScope->addChildScope("unroll")));
      lastBody = unroll.previous;
      condition = evaluate(child(node, 0), loopScope);
      if (!condition) {
        reportError(formatMessageS(38, "while"), -1);
        return result;
      }
      unroll.countPass();
      unroll.suspendOnce();
      if (hasError()) break;  // the compile fails: more passes only repeat the error
    }
    unroll.finish();
  }
  result->returns = bodyRuns && lastBody && lastBody->returns;
  timingGraph().closeLink(element->id, 0);
  timingGraph().openLink(element->id, "false", 0);
  return result;
}

EvalResultsPtr Compiler::evaluateDoWhile(const ExpressionPtr& node,
                                                        const ScopePtr& scope) {
  auto result = makeEvalResults();
  const std::string doLabel = makeUniqueLabel("do");
  const std::string whileLabel = makeUniqueLabel("while");
  const std::string endLabel = makeUniqueLabel("end");
  result->appendAsm(asmCommands().label(doLabel));
  const auto start = makeElement(TimingElement::inst, "do", scope->scopeName(), currentLine());
  timingGraph().closeLink(start->id, 0);
  enterElement(*start);
  auto loopScope = scope->addChildScope("dowhile");
  loopScope->setDryRun(true);
  EvalResultsPtr condition;
  try {
    condition = evaluate(child(node, 1), loopScope);
  } catch (...) {
    loopScope->setDryRun(false);
    throw;
  }
  if (!condition) {
    reportError(formatMessageS(38, "do/while"), -1);
    return result;
  }
  if (condition->failed) {
    loopScope->setDryRun(false);
    return failedResults();
  }
  const bool unrolled = oneCvar(condition);
  if (!unrolled) loopScope->setScopeType(Resources::scopeLoop);
  loopScope->setDryRun(false);
  auto body = evaluate(child(node, 0), loopScope->addChildScope("dowhile-body"));
  if (body) result->appendAsmList(std::move(body->asmList));
  auto second = evaluate(child(node, 1), loopScope);
  result->appendAsm(asmCommands().label(whileLabel));
  EvalResultsPtr lastCondition = condition;
  EvalResultsPtr lastBody = body;
  if (!unrolled) {
    result->appendAsmList(condition->asmList);
    const AsmEntry marker = asmCommands().loopMarker();
    setAlwaysEntered(marker.node, true);
    result->appendAsm(marker);
    result->node = marker.node;
    result->appendAsmList(branchIfNonZero(condition, doLabel, "do/while"));
    result->appendAsm(asmCommands().label(endLabel));
    appendChild(result->node, condition->node);
    if (body) appendChild(result->node, body->node);
  } else {
    Unroller unroll(*this, result);
    // The first pass is already in the result; it only joins the chain.
    unroll.previous = body;
    unroll.stopped = body && body->returns;
    lastCondition = second;
    if (!(second && op::single(second) && op::value(second).toDouble() == 0.0)) {
      while (!unroll.stopped) {
        unroll.pass(evaluate(child(node, 0), loopScope->addChildScope("unroll")));
        lastBody = unroll.previous;
        lastCondition = evaluate(child(node, 1), loopScope);
        if (!lastCondition) {
          reportError(formatMessageS(38, "do/while"), -1);
          return result;
        }
        unroll.countPass();
        unroll.suspendOnce();
        if (hasError()) break;  // the compile fails: more passes only repeat the error
        if (op::value(lastCondition).toDouble() == 0.0) break;
      }
    }
    unroll.finish();
  }
  result->returns = lastBody && lastBody->returns;
  result->text = "while (" + (lastCondition ? lastCondition->text : std::string()) + ")";
  if (lastCondition) timingGraph().removeElement(lastCondition->timingElementId);
  const auto test = makeElement(TimingElement::cond, result->text, scope->scopeName(), currentLine());
  timingGraph().closeLink(test->id, 0);
  timingGraph().addElement(*test);
  timingGraph().openLink(test->id, "true", 0);
  timingGraph().closeLink(start->id, 0);
  timingGraph().openLink(test->id, "false", 0);
  return result;
}

EvalResultsPtr Compiler::evaluateFor(const ExpressionPtr& node, const ScopePtr& scope) {
  auto result = makeEvalResults();
  auto loopScope = scope->addChildScope("for");
  auto init = evaluate(child(node, 0), loopScope);
  if (init) {
    timingGraph().removeElement(init->timingElementId);
    result->appendAsmList(init->asmList);
  } else {
    init = makeEvalResults();
  }
  const std::string forLabel = makeUniqueLabel("for");
  result->appendAsm(asmCommands().label(forLabel));
  auto condition = evaluate(child(node, 1), loopScope);
  if (hasFailed(condition)) return failedResults();
  const bool noCondition = !condition;
  if (condition) {
    timingGraph().removeElement(condition->timingElementId);
  } else {
    condition = makeEvalResults();
  }
  // An unrolled loop applies the step after each pass only; evaluated here
  // for its text, it must not change the compile-time variables (without an
  // init to reset them, every unrolled loop would start one step late).
  const bool unrolls = oneCvar(condition);
  EvalResultsPtr step;
  loopScope->setDryRun(unrolls);
  try {
    step = evaluate(child(node, 2), loopScope);
  } catch (...) {
    loopScope->setDryRun(false);
    throw;
  }
  loopScope->setDryRun(false);
  if (step) {
    timingGraph().removeElement(step->timingElementId);
    step->setTimingId(-1);
  } else {
    step = makeEvalResults();
  }
  result->text = "for (" + init->text + "; " + condition->text + "; " + step->text + ")";
  const auto element = makeElement(TimingElement::cond, result->text, scope->scopeName(), currentLine());
  timingGraph().closeLink(element->id, 0);
  timingGraph().addElement(*element);
  timingGraph().openLink(element->id, "true", 0);
  result->setTimingId(element->id);
  EvalResultsPtr lastBody;
  bool bodyRuns = true;  // as in the while loop
  if (!oneCvar(condition)) {
    const std::string bodyLabel = makeUniqueLabel("body");
    const std::string endLabel = makeUniqueLabel("end");
    result->appendAsmList(condition->asmList);
    const AsmList exit = branchIfZero(condition, endLabel, "for");
    bodyRuns = noCondition || exit.empty();
    result->appendAsmList(exit);
    result->appendAsm(asmCommands().label(bodyLabel));
    loopScope->setScopeType(Resources::scopeLoop);
    const AsmEntry marker = asmCommands().loopMarker();
    setAlwaysEntered(marker.node, noCondition || exit.empty());
    result->appendAsm(marker);
    result->node = marker.node;
    lastBody = evaluate(child(node, 3), loopScope->addChildScope("for-body"));
    if (lastBody) result->appendAsmList(std::move(lastBody->asmList));
    result->appendAsmList(step->asmList);
    result->appendAsm(asmCommands().branchLabel(forLabel, 0));
    result->appendAsm(asmCommands().label(endLabel));
    for (const auto& part : {init, condition, step}) appendChild(result->node, part->node);
    if (lastBody) appendChild(result->node, lastBody->node);
  } else {
    result->asmList.clear();
    loopScope = scope->addChildScope("for");
    evaluate(child(node, 0), loopScope);
    Unroller unroll(*this, result);
    while (!unroll.stopped && op::value(condition).toDouble() != 0.0) {
      unroll.pass(evaluate(child(node, 3), loopScope->addChildScope("unroll")));
      lastBody = unroll.previous;
      evaluate(child(node, 2), loopScope);
      unroll.countPass();
      condition = evaluate(child(node, 1), loopScope);
      if (!condition) return result;
      unroll.suspendOnce();
      if (hasError()) break;  // the compile fails: more passes only repeat the error
    }
    unroll.finish();
  }
  result->returns = bodyRuns && lastBody && lastBody->returns;
  timingGraph().closeLink(element->id, 0);
  timingGraph().openLink(element->id, "false", 0);
  return result;
}

EvalResultsPtr Compiler::evaluateRepeat(const ExpressionPtr& node,
                                                       const ScopePtr& scope) {
  auto result = makeEvalResults();
  auto loopScope = scope->addChildScope("repeat");
  auto count = evaluate(child(node, 0), loopScope);
  if (!count) {
    reportError(formatMessageS(38, "repeat"), -1);
    return result;
  }
  if (count->failed) return failedResults();  // the cause is reported
  const bool constantCount = op::isConstant(count);
  // A count that is neither a var nor a constant would leave the loop
  // counter unset before its first test: refuse it instead of looping.
  if (!constantCount && !op::isVar(count)) {
    reportError(formatMessageS(38, "repeat"), -1);
    return result;
  }
  if (constantCount && op::value(count).toInt() < 0) {
    reportError(formatMessage(179), -1);
    return result;
  }
  result->appendAsmList(count->asmList);
  result->text = "repeat(" + count->text + ")";
  timingGraph().removeElement(count->timingElementId);
  const auto element = makeElement(TimingElement::cond, result->text, scope->scopeName(), currentLine());
  timingGraph().closeLink(element->id, 0);
  timingGraph().addElement(*element);
  timingGraph().openLink(element->id, "repeat", 0);
  bool mayBeZero = true;
  const std::int32_t counter = nextRegisterId();
  bool unrolled = false;
  if (constantCount) {
    const std::uint32_t k = op::value(count).toUint();
    if (k <= 1) {
      unrolled = true;
    } else {
      mayBeZero = false;
      if (k <= config().unrollLimit) {
        const std::int32_t line = currentLine();
        loopScope->setDryRun(true);
        EvalResultsPtr trial;
        try {
          trial = evaluate(child(node, 1), loopScope->addChildScope("maybe_unroll"));
        } catch (...) {
          loopScope->setDryRun(false);
          throw;
        }
        loopScope->setDryRun(false);
        setCurrentLine(line);
        unrolled = !trial || trial->asmList.empty();
      }
      if (!unrolled) result->appendAsmList(asmCommands().addi(counter, 0, static_cast<std::int32_t>(k)));
    }
  } else {
    result->appendAsmList(asmCommands().addi(counter, op::reg(count), 0));
  }
  EvalResultsPtr lastBody;
  if (unrolled) {
    Unroller unroll(*this, result);
    const std::int32_t passes = op::value(count).toInt();
    for (std::int32_t i = 0; i < passes && !unroll.stopped; ++i) {
      unroll.pass(evaluate(child(node, 1), loopScope->addChildScope("unroll")));
      lastBody = unroll.previous;
      unroll.suspendOnce();
    }
    unroll.finish();
  } else {
    const std::string loopLabel = makeUniqueLabel("loop");
    std::string endLabel;
    if (mayBeZero) {
      endLabel = makeUniqueLabel("end");
      result->appendAsm(asmCommands().brz(counter, endLabel, 0));
    }
    result->appendAsm(asmCommands().label(loopLabel));
    const AsmEntry marker = asmCommands().loopMarker();
    setAlwaysEntered(marker.node, !mayBeZero);
    result->appendAsm(marker);
    result->node = marker.node;
    result->setTimingId(element->id);
    loopScope->setScopeType(Resources::scopeLoop);
    lastBody = evaluate(child(node, 1), loopScope);
    if (lastBody) {
      result->appendAsmList(std::move(lastBody->asmList));
      result->setConstValue(lastBody->lastValue());
    }
    result->appendAsmList(asmCommands().addi(counter, counter, -1));
    result->appendAsm(asmCommands().brgz(counter, loopLabel, 0));
    if (mayBeZero) result->appendAsm(asmCommands().label(endLabel));
    appendChild(result->node, count->node);
    if (lastBody) appendChild(result->node, lastBody->node);
  }
  result->returns = (unrolled || !mayBeZero) && lastBody && lastBody->returns;  // a zero count skips the body
  timingGraph().closeLink(element->id, 0);
  timingGraph().openLink(element->id, "done", 0);
  return result;
}

}  // namespace qorvex::awg
