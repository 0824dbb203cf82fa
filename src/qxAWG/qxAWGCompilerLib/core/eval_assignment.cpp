// Assignment, ++ and --: a var is written by code, compile-time variables
// by updating the symbol table, a waveform element in the sample data.
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/core/eval_operands.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

namespace qorvex::awg {

namespace op = operand;

namespace {

// The variable an assignment writes: the left child, or for w[i] the array
// node's own first child.
std::string targetName(const ExpressionPtr& node) {
  if (!node || node->children.empty() || !node->children[0]) return {};
  const ExpressionPtr& target = node->children[0];
  if (target->kind == eARRAY) return !target->children.empty() && target->children[0] ? target->children[0]->name : "";
  return target->name;
}

}  // namespace

void Compiler::markAssignmentFailed(const ExpressionPtr& assignment, const ScopePtr& scope) {
  const std::string name = targetName(assignment);
  if (!name.empty()) scope->markWriteFailed(name);
}

void Compiler::writeWaveElement(const EvalResultsPtr& target, const EvalResultsPtr& value,
                                const std::string& name, const ScopePtr& scope) {
  std::shared_ptr<Waveform> wave = target->waveform;
  if (!wave) return;
  if (wave->counter >= 2) {
    // Identical generator calls share one waveform: write a private copy.
    auto copy = wavetable()->cloneWaveform(wave);
    --wave->counter;
    scope->writeWave(name, copy->name, op::kind(value));
    wave = copy;
  }
  // Bounded by the samples held, not by the memory size: an index past them
  // addresses no sample.
  const std::uint32_t index = op::value(target).toUint();
  wave->signal.allocate([this] { budget_.throwIfCancelled(); });
  if (index >= wave->signal.samples.size() || index >= wave->signal.markers.size()) {
    reportError(formatMessage(15), -1);
    return;
  }
  wave->signal.samples[index] = op::value(value).toDouble();
  wave->signal.markers[index] = 0;
  wave->detached = true;  // no identical generator call may reuse it now
}

EvalResultsPtr Compiler::evaluateAssign(EvalResultsPtr left,
                                                       EvalResultsPtr right, const ExpressionPtr& node,
                                                       const ScopePtr& scope) {
  auto result = makeEvalResults();
  EvalResultsPtr target = left && left->arrayElement ? left->arrayElement : left;
  if (!op::single(target) || op::type(target) == vtNONE || !op::single(right) || op::type(right) == vtNONE) {
    return result;
  }
  const std::string name = targetName(node);
  const VarType t = op::type(target);
  const VarType r = op::type(right);
  const ArgKind rk = op::kind(right);
  const auto mismatch = [&](const std::string& given, const std::string& wanted) {
    reportError(formatMessageSS(135, given, wanted), -1);
  };
  try {
    if (t == vtVAR && r == vtVAR) {
      scope->markVarWritten(name);
      result->appendAsmList(right->asmList);
      result->appendAsmList(asmCommands().addi(op::reg(target), op::reg(right), 0));
      result->appendAsm(asmCommands().setvarMarker(op::reg(target)));
    } else if (t == vtVAR && op::isConstant(right)) {
      scope->markVarWritten(name);
      result->appendAsmList(asmCommands().addiValue(op::reg(target), 0, op::value(right)));
      result->appendAsm(asmCommands().setvarMarker(op::reg(target)));
    } else if (t == vtCONST && op::isConstant(right)) {
      scope->writeConst(name, op::value(right).toDouble(), rk, false);
      result->setFullValue(vtCONST, rk, op::value(right), -1);
    } else if (t == vtCVAR && op::isConstant(right)) {
      scope->writeCvar(name, op::value(right).toDouble(), rk);
      result->setFullValue(vtCVAR, rk, op::value(right), -1);
    } else if (t == vtSTRING && r == vtSTRING) {
      scope->writeString(name, op::value(right).sharedText(), rk);
      result->setFullValue(vtSTRING, rk, op::value(right), -1);
    } else if (t == vtWAVE && r == vtWAVE) {
      if (op::kind(target) == akVECT) {
        mismatch("wave", "const");
      } else if (rk == akVECT) {
        mismatch("const", "wave");
      } else {
        scope->writeWave(name, op::value(right).toString(), rk);
        result->setFullValue(vtWAVE, rk, op::value(right), -1);
      }
    } else if (t == vtWAVE && r == vtSTRING) {
      if (op::kind(target) == akVECT) {
        mismatch("string", "const");
      } else if (rk == akARG) {
        const auto created = wavetable()->newWaveform(name);
        scope->writeWave(name, created->name, akNONE);
        result->setFullValue(vtWAVE, akARG, Value(created->name), -1);
      } else if (wavetable()->hasWaveform(op::value(right).toString())) {
        scope->writeWave(name, op::value(right).toString(), rk);
        result->setFullValue(vtWAVE, rk, op::value(right), -1);
      } else {
        reportError(formatMessageS(227, op::value(right).toString()), -1);
      }
    } else if (t == vtWAVE && op::kind(target) == akVECT && op::isConstant(right)) {
      writeWaveElement(target, right, name, scope);
    } else {
      mismatch(varTypeName(r), varTypeName(t));
    }
  } catch (const ResourcesException& e) {
    const std::string text = e.what();
    reportError(text.empty() ? std::string("Resource Exception") : text, -1);
  }
  return result;
}

EvalResultsPtr Compiler::stepVariable(EvalResultsPtr left,
                                                     EvalResultsPtr right,
                                                     const ScopePtr& scope, bool increment) {
  const std::int32_t delta = increment ? 1 : -1;
  const std::int32_t code = increment ? 108 : 109;
  auto result = makeEvalResults();
  const auto report = [&](const EvalResultsPtr& operand) {
    reportError(formatMessageSS(code, typeNameOf(operand), operand->text), -1);
  };
  const auto writeCvar = [&](const EvalResultsPtr& operand, double newValue) {
    try {
      scope->writeCvar(operand->text, newValue, akNONE);
    } catch (const ResourcesException&) {
      report(operand);
    }
  };
  if (op::isVar(left)) {
    result->appendAsmList(left->asmList);
    const std::int32_t r = nextRegisterId();
    result->setRegisterValue(vtVAR, r);
    result->appendAsmList(asmCommands().addi(r, op::reg(left), 0));
    result->appendAsmList(asmCommands().addi(op::reg(left), op::reg(left), delta));
  } else if (op::isVar(right)) {
    result->appendAsmList(right->asmList);
    result->setRegisterValue(vtVAR, op::reg(right));
    result->appendAsmList(asmCommands().addi(op::reg(right), op::reg(right), delta));
  } else if (op::is(left, vtCVAR)) {
    const double old = op::value(left).toDouble();
    result->setFullValue(vtCVAR, akNONE, Value(old), -1);
    writeCvar(left, old + delta);
  } else if (op::is(right, vtCVAR)) {
    const double updated = op::value(right).toDouble() + delta;
    writeCvar(right, updated);
    result->setFullValue(vtCVAR, akNONE, Value(updated), -1);
  } else if (op::single(left) && op::type(left) != vtNONE) {
    report(left);
  } else if (op::single(right) && op::type(right) != vtNONE) {
    report(right);
  }
  return result;
}

EvalResultsPtr Compiler::evaluateIncrement(EvalResultsPtr left,
                                                          EvalResultsPtr right,
                                                          const ScopePtr& scope) {
  return stepVariable(std::move(left), std::move(right), scope, true);
}

EvalResultsPtr Compiler::evaluateDecrement(EvalResultsPtr left,
                                                          EvalResultsPtr right,
                                                          const ScopePtr& scope) {
  return stepVariable(std::move(left), std::move(right), scope, false);
}

}  // namespace qorvex::awg
