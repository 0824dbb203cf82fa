// Comparisons, logical and bitwise operators and shifts. A run-time
// comparison leaves 0 or 1 in a fresh register through a conditional branch;
// the sequencer has no compare instruction and shifts one bit at a time.
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/core/eval_operands.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

#include <cmath>

namespace qorvex::awg {

namespace op = operand;

void Compiler::appendTrueShape(const EvalResultsPtr& result, std::int32_t difference,
                               std::int32_t target) {
  const std::string label = makeUniqueLabel("true");
  result->appendAsm(asmCommands().setOne(target));
  result->appendAsm(asmCommands().brgz(difference, label, 0));
  result->appendAsm(asmCommands().clearRegister(target));
  result->appendAsm(asmCommands().label(label));
}

void Compiler::appendFalseShape(const EvalResultsPtr& result, std::int32_t difference,
                                std::int32_t target) {
  const std::string label = makeUniqueLabel("false");
  result->appendAsm(asmCommands().clearRegister(target));
  result->appendAsm(asmCommands().brgz(difference, label, 0));
  result->appendAsm(asmCommands().setOne(target));
  result->appendAsm(asmCommands().label(label));
}

// a > b and b < a are one test: the difference greater - lesser (plus one
// when the constant is the greater side, testing greater >= lesser + 1
// the other way round) decides, so both operators share this code; the
// operands' lists come in source order.
EvalResultsPtr Compiler::orderedComparison(const EvalResultsPtr& left, const EvalResultsPtr& right,
                                           const EvalResultsPtr& greater, const EvalResultsPtr& lesser,
                                           std::int32_t code) {
  auto result = makeEvalResults();
  result->appendAsmList(left->asmList);
  result->appendAsmList(right->asmList);
  if (op::isVar(greater) && op::isConstant(lesser)) {
    const auto c = op::checkedInt(op::value(lesser));
    const auto imm = immediateOrReport(c ? std::optional<std::int64_t>(-*c) : std::nullopt, lesser, code);
    if (!imm) return result;
    const std::int32_t d = nextRegisterId();
    const std::int32_t res = nextRegisterId();
    result->appendAsmList(asmCommands().addi(d, op::reg(greater), *imm));
    appendTrueShape(result, d, res);
    result->setFullValue(vtVAR, akBOOL, Value(), res);
  } else if (op::isConstant(greater) && op::isVar(lesser)) {
    const auto c = op::checkedInt(op::value(greater));
    const auto imm = immediateOrReport(c ? std::optional<std::int64_t>(1 - *c) : std::nullopt, greater, code);
    if (!imm) return result;
    const std::int32_t d = nextRegisterId();
    const std::int32_t res = nextRegisterId();
    result->appendAsmList(asmCommands().addi(d, op::reg(lesser), *imm));
    appendFalseShape(result, d, res);
    result->setFullValue(vtVAR, akBOOL, Value(), res);
  } else if (op::isVar(greater) && op::isVar(lesser)) {
    const std::int32_t d = nextRegisterId();
    const std::int32_t res = nextRegisterId();
    result->appendAsmList(asmCommands().addi(d, op::reg(greater), 0));
    result->appendAsm(asmCommands().subr(d, op::reg(lesser)));
    appendTrueShape(result, d, res);
    result->setFullValue(vtVAR, akBOOL, Value(), res);
  } else if (op::isConstant(greater) && op::isConstant(lesser)) {
    const bool holds = op::value(greater).toDouble() > op::value(lesser).toDouble();
    result->setFullValue(resultVarType(op::type(left), op::type(right)), akBOOL,
                         Value(static_cast<std::int32_t>(holds ? 1 : 0)), -1);
  } else {
    reportError(formatMessageSS(142, typeNameOf(left), typeNameOf(right)), -1);
  }
  return result;
}

EvalResultsPtr Compiler::evaluateGreater(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr&) {
  return orderedComparison(left, right, left, right, opGT);
}

EvalResultsPtr Compiler::evaluateLess(EvalResultsPtr left, EvalResultsPtr right, const ScopePtr&) {
  return orderedComparison(left, right, right, left, opLT);
}

EvalResultsPtr Compiler::evaluateEqual(EvalResultsPtr left,
                                                      EvalResultsPtr right,
                                                      const ScopePtr&) {
  auto result = makeEvalResults();
  result->appendAsmList(left->asmList);
  result->appendAsmList(right->asmList);
  std::int32_t d = -1;
  if (op::isVar(left) && op::isConstant(right)) {
    const auto c = op::checkedInt(op::value(right));
    if (!c) {
      immediateOrReport(std::nullopt, right, opEQ);
      return result;
    }
    const double x = op::value(right).toDouble();
    if (x > 2147483647.0 && x < 4294967295.0) {
      d = nextRegisterId();
      result->appendAsmList(asmCommands().addi(d, op::reg(left), 0));
      const std::int32_t e = nextRegisterId();
      result->appendAsmList(asmCommands().addi(e, 0, static_cast<std::int32_t>(*c)));
      result->appendAsm(asmCommands().subr(d, e));
    } else {
      const auto imm = immediateOrReport(-*c, right, opEQ);
      if (!imm) return result;
      d = nextRegisterId();
      result->appendAsmList(asmCommands().addi(d, op::reg(left), *imm));
    }
  } else if (op::isConstant(left) && op::isVar(right)) {
    const auto c = op::checkedInt(op::value(left));
    const auto imm = immediateOrReport(c ? std::optional<std::int64_t>(-*c) : std::nullopt, left, opEQ);
    if (!imm) return result;
    d = nextRegisterId();
    result->appendAsmList(asmCommands().addi(d, op::reg(right), *imm));
  } else if (op::isVar(left) && op::isVar(right)) {
    d = nextRegisterId();
    result->appendAsmList(asmCommands().addi(d, op::reg(left), 0));
    result->appendAsm(asmCommands().subr(d, op::reg(right)));
  } else if (op::isConstant(left) && op::isConstant(right)) {
    const bool equal = op::equalValues(op::value(left), op::value(right));
    result->setFullValue(vtCVAR, akBOOL, Value(static_cast<std::int32_t>(equal ? 1 : 0)), -1);
    return result;
  } else {
    reportError(formatMessageSS(142, typeNameOf(left), typeNameOf(right)), -1);
    return result;
  }
  const std::int32_t res = nextRegisterId();
  const std::string label = makeUniqueLabel("true");
  result->appendAsm(asmCommands().setOne(res));
  result->appendAsm(asmCommands().brz(d, label, 0));
  result->appendAsm(asmCommands().clearRegister(res));
  result->appendAsm(asmCommands().label(label));
  result->setFullValue(vtVAR, akBOOL, Value(), res);
  return result;
}

EvalResultsPtr Compiler::invertComparison(const EvalResultsPtr& given, const ScopePtr& scope) {
  if (!given) return makeEvalResults();
  EvalResultsPtr operand = given;
  if (op::kind(operand) != akBOOL) operand = toBoolOperand(operand, scope);
  if (op::isVar(operand)) {
    const std::int32_t c = nextRegisterId();
    operand->appendAsmList(asmCommands().xnori(c, op::reg(operand), -2));
    operand->setFullValue(vtVAR, akNONE, Value(), c);
  } else if (op::isConstant(operand)) {
    operand->setFullValue(op::type(operand), akNONE, Value(static_cast<std::int32_t>(op::value(operand).toInt() ^ 1)),
                          -1);
  } else {
    reportError(formatMessageS(16, typeNameOf(operand)), -1);
  }
  return operand;
}

namespace {

// x & b with b a truth value is 0 or 1 again; x | b is one only when x is
// a truth value too.
ArgKind bitwiseArgKind(ArgKind a, ArgKind b, bool isOr) {
  if (!isOr || (a == akBOOL && b == akBOOL)) return mergeArgKind(a, b);
  return numberArgKind(a, b);
}

}  // namespace

EvalResultsPtr Compiler::bitwise(EvalResultsPtr left, EvalResultsPtr right,
                                               const ScopePtr& scope, bool isOr, bool logical) {
  auto result = makeEvalResults();
  const ArgKind kind = bitwiseArgKind(op::kind(left), op::kind(right), isOr);
  // In && and || (both operands truth values) a truth constant decides at
  // compile time: and-false / or-true is the constant itself, and-true /
  // or-false is the var as a truth value. The bitwise & and | take it as the
  // number 0 or 1 (v | (1 > 2) is v, as in C). When
  // the var comes with code (a call, an increment), that code still runs and
  // the decided constant is its value, in a register.
  const auto boolShortCut = [&](const EvalResultsPtr& var,
                                const EvalResultsPtr& constant) -> EvalResultsPtr {
    if (op::value(constant).toBool() == isOr) {
      auto decided = makeEvalResults();
      if (var->asmList.empty()) {
        decided->setFullValue(op::type(constant), akBOOL, op::value(constant), -1);
        return decided;
      }
      decided->appendAsmList(var->asmList);
      const std::int32_t r = nextRegisterId();
      decided->appendAsmList(asmCommands().addiValue(r, 0, op::value(constant)));
      decided->setFullValue(vtVAR, akBOOL, Value(), r);
      return decided;
    }
    auto converted = toBoolOperand(var, scope);
    if (op::single(converted)) {
      converted->setFullValue(vtVAR, mergeArgKind(op::kind(converted), op::kind(constant)), Value(),
                              op::reg(converted));
    }
    return converted;
  };
  if (op::isVar(left) && op::isConstant(right)) {
    if (logical && op::kind(right) == akBOOL) return boolShortCut(left, right);
    const std::int32_t r = nextRegisterId();
    result->appendAsmList(left->asmList);
    result->appendAsmList(isOr ? asmCommands().oriValue(r, op::reg(left), op::value(right))
                               : asmCommands().andiValue(r, op::reg(left), op::value(right)));
    result->setFullValue(vtVAR, kind, Value(), r);
  } else if (op::isConstant(left) && op::isVar(right)) {
    if (logical && op::kind(left) == akBOOL) return boolShortCut(right, left);
    const std::int32_t r = nextRegisterId();
    result->appendAsmList(right->asmList);
    result->appendAsmList(isOr ? asmCommands().oriValue(r, op::reg(right), op::value(left))
                               : asmCommands().andiValue(r, op::reg(right), op::value(left)));
    result->setFullValue(vtVAR, kind, Value(), r);
  } else if (op::isVar(left) && op::isVar(right)) {
    const std::int32_t r = nextRegisterId();
    result->appendAsmList(left->asmList);
    result->appendAsmList(right->asmList);
    result->appendAsmList(asmCommands().addi(r, op::reg(left), 0));
    result->appendAsm(isOr ? asmCommands().orr(r, op::reg(right)) : asmCommands().andr(r, op::reg(right)));
    result->setFullValue(vtVAR, kind, Value(), r);
  } else if (op::isConstant(left) && op::isConstant(right)) {
    const std::uint32_t a = op::value(left).toUint();
    const std::uint32_t b = op::value(right).toUint();
    result->setFullValue(resultVarType(op::type(left), op::type(right)), kind,
                         Value(isOr ? (a | b) : (a & b)), -1);
  } else {
    reportError(formatMessageSS(isOr ? 140 : 139, typeNameOf(left), typeNameOf(right)), -1);
  }
  return result;
}

EvalResultsPtr Compiler::evaluateBitAnd(EvalResultsPtr left,
                                                       EvalResultsPtr right,
                                                       const ScopePtr& scope) {
  return bitwise(std::move(left), std::move(right), scope, false, false);
}

EvalResultsPtr Compiler::evaluateBitOr(EvalResultsPtr left,
                                                      EvalResultsPtr right,
                                                      const ScopePtr& scope) {
  return bitwise(std::move(left), std::move(right), scope, true, false);
}

EvalResultsPtr Compiler::evaluateLogicalAnd(EvalResultsPtr left,
                                                           EvalResultsPtr right,
                                                           const ScopePtr& scope) {
  return bitwise(toBoolOperand(left, scope, "&&"), toBoolOperand(right, scope, "&&"), scope, false, true);
}

EvalResultsPtr Compiler::evaluateLogicalOr(EvalResultsPtr left,
                                                          EvalResultsPtr right,
                                                          const ScopePtr& scope) {
  return bitwise(toBoolOperand(left, scope, "||"), toBoolOperand(right, scope, "||"), scope, true, true);
}

EvalResultsPtr Compiler::evaluateShift(EvalResultsPtr left,
                                                      EvalResultsPtr right,
                                                      const ScopePtr&, bool shiftRight) {
  auto result = makeEvalResults();
  const std::int32_t code = shiftRight ? opSHR : opSHL;
  // The amount of a constant shift: its magnitude modulo 32, a negative amount
  // turning the direction round.
  const auto amount = [&](std::int64_t n, bool& right) {
    if (n < 0) right = !right;
    return static_cast<std::uint32_t>((n < 0 ? -n : n) % 32);
  };
  if (op::isConstant(left) && op::isConstant(right)) {
    const auto x = op::checkedInt(op::value(left));
    const auto n = op::checkedInt(op::value(right));
    if (!x || !n) {
      immediateOrReport(std::nullopt, !x ? left : right, code);
      return result;
    }
    bool toRight = shiftRight;
    const std::uint32_t count = amount(*n == INT32_MIN ? 0 : *n, toRight);
    const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(*x));
    const std::int32_t shifted = toRight ? (static_cast<std::int32_t>(bits) >> count)
                                         : static_cast<std::int32_t>(bits << count);
    result->setFullValue(resultVarType(op::type(left), op::type(right)), numberArgKind(op::kind(left), op::kind(right)),
                         Value(shifted), -1);
    return result;
  }
  if (!op::isVar(left) && !op::isVar(right)) {
    reportError(formatMessageSS(206, typeNameOf(left), typeNameOf(right)), -1);
    return result;
  }
  result->appendAsmList(left->asmList);
  if (op::isVar(right)) result->appendAsmList(right->asmList);
  const std::int32_t r = nextRegisterId();
  result->setFullValue(vtVAR, numberArgKind(op::kind(left), op::kind(right)), Value(), r);
  std::int32_t source = -1;
  if (op::isVar(left)) {
    source = op::reg(left);
  } else if (op::isConstant(left)) {
    source = nextRegisterId();
    result->appendAsmList(asmCommands().addiValue(source, 0, op::value(left)));
  } else {
    reportError(formatMessageSS(206, typeNameOf(left), typeNameOf(right)), -1);
    return result;
  }
  const auto shiftOnce = [&](bool toRight) { return toRight ? asmCommands().ssr(r) : asmCommands().ssl(r); };
  if (op::isConstant(right)) {
    const auto n = op::checkedInt(op::value(right));
    if (!n) {
      immediateOrReport(std::nullopt, right, code);
      return result;
    }
    bool toRight = shiftRight;
    const std::uint32_t count = amount(*n == INT32_MIN ? 0 : *n, toRight);
    result->appendAsmList(asmCommands().addi(r, source, 0));
    for (std::uint32_t i = 0; i < count; ++i) result->appendAsm(shiftOnce(toRight));
    return result;
  }
  if (!op::isVar(right)) {
    reportError(formatMessageSS(206, typeNameOf(left), typeNameOf(right)), -1);
    return result;
  }
  const std::int32_t n = op::reg(right);
  const std::string shiftLabel = makeUniqueLabel("shift");
  const std::string endLabel = makeUniqueLabel("end");
  const std::int32_t t = nextRegisterId();
  result->appendAsmList(asmCommands().addi(r, source, 0));
  result->appendAsm(asmCommands().brgz(n, shiftLabel, 0));
  result->appendAsm(asmCommands().brz(n, endLabel, 0));
  result->appendAsm(asmCommands().clearRegister(t));
  result->appendAsm(asmCommands().subr(t, n));
  result->appendAsmList(asmCommands().andi(t, t, 31));
  const std::string reversedLoop = makeUniqueLabel("iloop");
  result->appendAsm(asmCommands().label(reversedLoop));
  result->appendAsm(shiftOnce(!shiftRight));
  result->appendAsmList(asmCommands().addi(t, t, -1));
  result->appendAsm(asmCommands().brgz(t, reversedLoop, 0));
  result->appendAsm(asmCommands().brz(0, endLabel, 0));
  result->appendAsm(asmCommands().label(shiftLabel));
  result->appendAsmList(asmCommands().andi(t, n, 31));
  const std::string loop = makeUniqueLabel("loop");
  result->appendAsm(asmCommands().label(loop));
  result->appendAsm(shiftOnce(shiftRight));
  result->appendAsmList(asmCommands().addi(t, t, -1));
  result->appendAsm(asmCommands().brgz(t, loop, 0));
  result->appendAsm(asmCommands().label(endLabel));
  return result;
}

}  // namespace qorvex::awg
