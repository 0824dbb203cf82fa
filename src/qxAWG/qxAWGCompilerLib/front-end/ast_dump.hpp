#pragma once
// Text form of a syntax tree, one node per line with its source line.
#include "qxAWG/qxAWGCompilerLib/front-end/expression.hpp"

#include <ostream>
#include <string>

namespace qorvex::awg {

void dumpAst(std::ostream& out, const ExpressionPtr& node, const std::string& prefix = {});
// To standard output.
void dumpAst(const ExpressionPtr& node, const std::string& prefix = {});
std::string astText(const ExpressionPtr& node);

}  // namespace qorvex::awg
