#pragma once
// Test-only: turns syntax trees back into Cadl source.
#include "qxAWG/qxAWGCompilerLib/front-end/expression.hpp"

#include <string>

namespace qorvex::awg::test {

// Source that parses to the same tree (lines included): every token is put
// on the line of the node it starts.
std::string printSource(const ExpressionPtr& program);

// One expression with every operation in parentheses, for comparison with
// an independent C parser. Compound assignments appear expanded.
std::string printParenthesised(const ExpressionPtr& expression);

// The canonical text of a number in both printers ("%.17g", 1e999 for infinity).
std::string numberText(double value);

}  // namespace qorvex::awg::test
