#include "qxAWG/qxAWGCompilerLib/core/operand_text.hpp"

namespace qorvex::awg {

namespace {

// Binding strength of the binary operators, C's order: higher binds tighter.
int precedence(std::int32_t op) {
  switch (op) {
    case opMUL:
    case opDIV:
    case opMOD: return 10;
    case opADD:
    case opSUB: return 9;
    case opSHL:
    case opSHR: return 8;
    case opLT:
    case opGT:
    case opLE:
    case opGE: return 7;
    case opEQ:
    case opNE: return 6;
    case opAND: return 5;
    case opXOR: return 4;
    case opOR: return 3;
    case opLAND: return 2;
    case opLOR: return 1;
    case opASSIGN: return 0;
    default: return 11;  // ++ and --: postfix, binding like a primary
  }
}

bool isConditional(const ExpressionPtr& node) {
  return node && node->kind == eCOMMAND && node->command == eCONDEXPR;
}

bool isBinary(const ExpressionPtr& node) {
  return node && node->kind == eOPERATOR && node->op != opINC && node->op != opDEC && node->children.size() > 1;
}

std::string wrapped(const std::string& text) { return "(" + text + ")"; }

}  // namespace

std::string operandText(const ExpressionPtr& operand, const std::string& text, std::int32_t op, bool rightSide) {
  if (text.empty()) return text;
  if (isConditional(operand)) return op == opASSIGN && rightSide ? text : wrapped(text);
  if (!isBinary(operand)) return text;
  const int inner = precedence(operand->op), outer = precedence(op);
  // Assignment groups to the right, every other operator to the left.
  const bool needed = inner < outer || (inner == outer && (op == opASSIGN ? !rightSide : rightSide));
  return needed ? wrapped(text) : text;
}

std::string prefixOperandText(const ExpressionPtr& operand, const std::string& text) {
  if (text.empty()) return text;
  return isBinary(operand) || isConditional(operand) ? wrapped(text) : text;
}

}  // namespace qorvex::awg
