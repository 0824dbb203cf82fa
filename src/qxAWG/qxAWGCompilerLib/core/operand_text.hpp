#pragma once
// The printable text of an expression rebuilt from its operands' texts, with
// parentheses wherever the operators' order needs them, so the text (shown
// as a waveform's "function" in the image) reads back to the value computed.
#include "qxAWG/qxAWGCompilerLib/front-end/expression.hpp"

#include <cstdint>
#include <string>

namespace qorvex::awg {

// The operand's text as the left or right operand of the binary operator op.
std::string operandText(const ExpressionPtr& operand, const std::string& text, std::int32_t op, bool rightSide);
// The operand's text behind a prefix operator (-, ~, !).
std::string prefixOperandText(const ExpressionPtr& operand, const std::string& text);

}  // namespace qorvex::awg
