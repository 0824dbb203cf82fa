// A user function's body is checked where the function is defined, with each
// parameter standing for the values of the calls to come (argument kind
// arg, value 0). What the body computes from such a value is known only at
// a call: an operation that fails for the stand-in (log of 0, a bitwise and
// of a negative number) is no fault of the body, as no call need pass that
// value. Each call evaluates the body with its own values and reports what
// fails there.
#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"
#include "qxAWG/qxAWGCompilerLib/core/eval_operands.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/front_end_exception.hpp"

#include <boost/numeric/conversion/converter_policies.hpp>

#include <stdexcept>

namespace qorvex::awg {

namespace op = operand;

namespace {

bool isNumber(const EvalResultsPtr& operand) { return op::isVar(operand) || op::isConstant(operand); }

}  // namespace

bool Compiler::standsForParameter(const EvalResultsPtr& operand) {
  return op::isConstant(operand) && op::kind(operand) == akARG;
}

EvalResultsPtr Compiler::parameterPlaceholder(VarType type) {
  auto result = makeEvalResults();
  if (type == vtVAR)
    result->setRegisterValue(vtVAR, nextRegisterId());
  else
    result->setFullValue(type, akARG, Value(std::int32_t{0}), -1);
  return result;
}

EvalResultsPtr Compiler::withParameterValues(const EvalResultsPtr& left, const EvalResultsPtr& right,
                                             CallRef<EvalResultsPtr()> step) {
  const bool absentRight = !right || right->values.empty();
  const bool numbers = isNumber(left) && (absentRight || isNumber(right));
  if (!numbers || !(standsForParameter(left) || (!absentRight && standsForParameter(right)))) return step();

  const std::size_t messagesBefore = messages_.size();
  const std::uint64_t errorsBefore = errorsReported_;
  const bool flagBefore = errorFlag_;
  EvalResultsPtr result;
  try {
    result = step();
  } catch (const ValueException&) {
  } catch (const boost::numeric::bad_numeric_cast&) {
  } catch (const std::logic_error&) {
    // The text-to-number conversions' invalid argument and out of range.
  }
  const VarType type = absentRight ? op::type(left) : resultVarType(op::type(left), op::type(right));
  if (result && errorsReported_ == errorsBefore) {
    if (!op::isConstant(result)) return result;
    // Still a stand-in: later steps on it are judged the same way. Its value
    // stays a 32-bit number, so no truth test or conversion fails on it.
    const Value value = op::value(result);
    const bool whole = op::isNumber(value) && op::checkedInt(value).has_value();
    result->setFullValue(op::type(result), akARG, whole ? value : Value(std::int32_t{0}), -1);
    return result;
  }
  // Taken back: the failure belongs to a value no call has passed yet.
  for (std::size_t i = messagesBefore; i < messages_.size(); ++i)
    messageKeys_.erase({messages_[i].line, messages_[i].text});
  messages_.resize(messagesBefore);
  errorsReported_ = errorsBefore;
  errorFlag_ = flagBefore;
  return parameterPlaceholder(type == vtCVAR ? vtCVAR : (type == vtVAR ? vtVAR : vtCONST));
}

}  // namespace qorvex::awg
