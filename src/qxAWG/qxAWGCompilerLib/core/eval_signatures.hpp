#pragma once
// Texts that tell user-function overloads apart, and the argument names a
// built-in's argument error is attributed to.
#include "qxAWG/qxAWGCompilerLib/core/eval_results.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/expression.hpp"

#include <string>
#include <vector>

namespace qorvex::awg {

// "(" + the parameters' type names joined by ", " + ")"; "()" for none.
std::string parameterSignature(const ExpressionPtr& parameters);
// The same from the argument values; empty when the call has no argument list.
std::string callSignature(const EvalResultsPtr& arguments);
// Per argument: the variable's name when it is a plain variable, else empty.
std::vector<std::string> argumentVariableNames(const ExpressionPtr& arguments);

}  // namespace qorvex::awg
