// setInt and setDouble: device nodes written by path from the program.
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

namespace qorvex::awg {

namespace {
bool isNumber(const EvalResultValue& v) { return v.varType == vtVAR || isConstOrCvar(v); }
// The request's extra operand when the call gives none.
// Never destroyed: threads left running at exit may still read them.
const auto& unitExtra = *new EvalResultValue{vtCONST, akNONE, Value(1.0), -1};
}  // namespace

EvalResultsPtr CustomFunctions::setInt(const BuiltinArguments& args, ScopePtr scope) {
  checkDeviceSupport("setInt", maskVarnCorvan);
  if (args.size() != 2) throw CustomFunctionsException(formatMessage(184));
  if (args[0].varType != vtSTRING) throw CustomFunctionsException(formatMessageS(185, varTypeName(args[0].varType)));
  if (!isNumber(args[1])) throw CustomFunctionsException(formatMessageS(186, varTypeName(args[1].varType)));
  return writeNode(args[0], args[1], unitExtra, scope, "setInt", 1);
}

EvalResultsPtr CustomFunctions::setDouble(const BuiltinArguments& args, ScopePtr scope) {
  checkDeviceSupport("setDouble", maskVarnCorvan);
  if (args.size() != 2 && args.size() != 3) throw CustomFunctionsException(formatMessage(180));
  if (args[0].varType != vtSTRING) throw CustomFunctionsException(formatMessageS(181, varTypeName(args[0].varType)));
  if (!isNumber(args[1])) throw CustomFunctionsException(formatMessageS(182, varTypeName(args[1].varType)));
  if (args.size() == 3 && !isConstOrCvar(args[2]))
    throw CustomFunctionsException(formatMessageS(183, varTypeName(args[2].varType)));
  return writeNode(args[0], args[1], args.size() == 3 ? args[2] : unitExtra, scope, "setDouble", 1);
}

}  // namespace qorvex::awg
