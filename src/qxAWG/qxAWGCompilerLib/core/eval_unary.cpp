// return, the refused jumps, and the unary operators -x, ~x and !x.
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/core/operand_text.hpp"
#include "qxAWG/qxAWGCompilerLib/core/eval_operands.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

namespace qorvex::awg {

namespace op = operand;

EvalResultsPtr Compiler::evaluateJump(const ExpressionPtr& node) {
  reportError(formatMessageS(207, node->command == eCONTINUE ? "continue" : "break"), node->line);
  return makeEvalResults();
}

EvalResultsPtr Compiler::evaluateReturn(const ExpressionPtr& node,
                                                       const ScopePtr& scope) {
  auto result = makeEvalResults();
  const ExpressionPtr valueNode = node->children.empty() ? nullptr : node->children[0];
  if (!valueNode) {
    const VarType expected = scope->returnType();
    if (expected != vtVOID) {
      reportError(formatMessageS(174, varTypeName(expected)), -1);
      return makeEvalResults();
    }
    result->text = "return";
  } else {
    auto value = evaluate(valueNode, scope);
    if (!value) {
      reportError(formatMessage(178), -1);
      return result;
    }
    if (value->failed) {
      // Still a return: "reaches end without returning" would follow from the cause.
      auto failed = failedResults();
      failed->returns = true;
      return failed;
    }
    result->appendAsmList(value->asmList);
    result->text = "return " + value->text;
    timingGraph().removeElement(value->timingElementId);
    const VarType t = scope->returnType();
    const VarType e = op::type(value);
    const auto wrongType = [&]() {
      reportError(formatMessageSS(177, varTypeName(t), varTypeName(e)), -1);
      return makeEvalResults();
    };
    switch (t) {
      case vtVAR: {
        const std::int32_t target = scope->returnRegister();
        if (op::isVar(value)) {
          result->appendAsmList(asmCommands().addi(target, op::reg(value), 0));
        } else if (op::isConstant(value)) {
          result->appendAsmList(asmCommands().addiValue(target, 0, op::value(value)));
        } else {
          return wrongType();
        }
        break;
      }
      case vtCONST:
      case vtCVAR:
        if (!op::isConstant(value)) return wrongType();
        result->setConstValue(op::value(value));
        scope->setReturnValue(op::value(value));
        break;
      case vtSTRING:
        if (e != vtSTRING) return wrongType();
        result->setConstValue(op::value(value));
        scope->setReturnValue(op::value(value));
        break;
      case vtWAVE:
        if (e != vtWAVE && e != vtSTRING) return wrongType();
        if (op::kind(value) == akARG && e == vtSTRING) break;
        if (e == vtWAVE) {
          result->setConstValue(op::value(value));
          scope->setReturnValue(op::value(value));
        } else {
          const std::string name = op::value(value).toString();
          if (wavetable()->hasWaveform(name)) {
            result->setKindValue(vtWAVE, op::kind(value), op::value(value));
            scope->setReturnValue(op::value(value));
          } else {
            reportError(formatMessageS(227, name), -1);
          }
        }
        break;
      default:
        reportError(formatMessageS(176, varTypeName(e)), -1);
        return makeEvalResults();
    }
  }
  if (!returnLabels_.empty()) result->appendAsm(asmCommands().branchLabel(returnLabels_.back(), 0));
  result->returns = true;
  const auto element = makeElement(TimingElement::inst, result->text, scope->scopeName(), node->line);
  result->setTimingId(element->id);
  timingGraph().closeLink(element->id, 0);
  timingGraph().addElement(*element);
  timingGraph().openLink(element->id, "", 0);
  return result;
}

EvalResultsPtr Compiler::evaluateNegate(const ExpressionPtr& node,
                                                       const ScopePtr& scope) {
  const ExpressionPtr operand = node->children.empty() ? nullptr : node->children[0];
  auto x = evaluate(operand, scope);
  if (!x) {
    reportError(formatMessageS(121, argKindName(akNONE)), -1);
    return makeEvalResults();
  }
  if (x->failed) return x;
  // The text keeps the sign as written: it names the call in the image's
  // waveform list (vect(-0.5, ...)).
  const std::string text = x->text.empty() ? std::string() : "-" + prefixOperandText(operand, x->text);
  if (op::isVar(x)) {
    const std::int32_t r = nextRegisterId();
    x->appendAsm(asmCommands().clearRegister(r));
    x->appendAsm(asmCommands().subr(r, op::reg(x)));
    x->setRegisterValue(vtVAR, r);
    x->text = text;
  } else if (op::isConstant(x)) {
    return withParameterValues(x, nullptr, [&] {
      x->setConstDouble(-op::value(x).toDouble());
      x->text = text;
      return x;
    });
  } else if (op::is(x, vtWAVE)) {
    auto scaled = scaleWaveByInt(-1, x);
    if (scaled) scaled->text = text;
    return scaled;
  } else {
    reportError(formatMessageS(121, typeNameOf(x)), -1);
  }
  return x;
}

EvalResultsPtr Compiler::evaluateInvert(const ExpressionPtr& node,
                                                       const ScopePtr& scope) {
  auto x = evaluate(node->children.empty() ? nullptr : node->children[0], scope);
  if (!x) {
    reportError(formatMessageS(116, argKindName(akNONE)), -1);
    return makeEvalResults();
  }
  if (x->failed) return x;
  if (op::isVar(x)) {
    const std::int32_t r = nextRegisterId();
    x->appendAsmList(asmCommands().addi(r, 0, -1));
    x->appendAsm(asmCommands().subr(r, op::reg(x)));
    x->setRegisterValue(vtVAR, r);
  } else if (op::isConstant(x)) {
    return withParameterValues(x, nullptr, [&] {
      x->setFullValue(vtCONST, akNONE, Value(static_cast<std::uint32_t>(~op::value(x).toUint())), -1);
      return x;
    });
  } else {
    reportError(formatMessageS(116, typeNameOf(x)), -1);
  }
  return x;
}

EvalResultsPtr Compiler::evaluateNot(const ExpressionPtr& node, const ScopePtr& scope) {
  auto x = evaluate(node->children.empty() ? nullptr : node->children[0], scope);
  if (!x) {
    reportError(formatMessageS(130, argKindName(akNONE)), -1);
    return makeEvalResults();
  }
  if (x->failed) return x;
  if (op::isVar(x)) {
    const std::int32_t r = nextRegisterId();
    const std::string zero = makeUniqueLabel("nzero");
    const std::string end = makeUniqueLabel("end");
    x->appendAsm(asmCommands().clearRegister(r));
    x->appendAsm(asmCommands().brz(op::reg(x), zero, 0));
    x->appendAsm(asmCommands().branchLabel(end, 0));
    x->appendAsm(asmCommands().label(zero));
    x->appendAsm(asmCommands().setOne(r));
    x->appendAsm(asmCommands().label(end));
    x->setRegisterValue(vtVAR, r);
  } else if (op::isConstant(x)) {
    return withParameterValues(x, nullptr, [&] {
      x->setConstValue(Value(static_cast<std::int32_t>(constantTruth(op::value(x), "!") ? 0 : 1)));
      return x;
    });
  } else if (op::is(x, vtSTRING) || op::is(x, vtWAVE)) {
    x->setConstValue(Value(static_cast<std::int32_t>(op::value(x).textIsEmpty() ? 0 : 1)));
  } else {
    reportError(formatMessageS(130, typeNameOf(x)), -1);
  }
  return x;
}

}  // namespace qorvex::awg
