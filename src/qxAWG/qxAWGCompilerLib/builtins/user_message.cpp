// error and info: a message entry whose text the program formats from a
// format text and compile-time values. The text is the user's, so it is
// only ever a Boost.Format format, never a printf one.
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

#include <boost/format.hpp>

#include <cmath>

namespace qorvex::awg {

namespace {
// A message is for a person to read in the compile messages and is kept in
// the image's listing: 64 KiB holds any sensible one, while a text of
// megabytes would cost a minute of compiling and as much image.
constexpr std::size_t maxUserMessageBytes = 65536;

void checkMessageLength(std::size_t bytes, const std::string& functionName) {
  if (bytes > maxUserMessageBytes)
    throw CustomFunctionsException(functionName + ": the message is " + std::to_string(bytes) +
                                   " bytes long, more than the limit of " + std::to_string(maxUserMessageBytes) +
                                   " bytes");
}
}  // namespace

std::string CustomFunctions::formatUserMessage(const BuiltinArguments& args, const std::string& functionName) const {
  if (args.empty()) throw CustomFunctionsException(formatMessageS(132, functionName));
  const auto wrongType = [&](const EvalResultValue& v, std::uint64_t position) {
    return CustomFunctionsException(formatMessageArgs(67, varTypeName(v.varType), functionName, position, "string"));
  };
  if (args[0].varType != vtSTRING) throw wrongType(args[0], 1);
  const std::string text = args[0].value.toString();
  checkMessageLength(text.size(), functionName);
  try {
    boost::format format(text);
    for (std::size_t p = 1; p < args.size(); ++p) {
      const EvalResultValue& v = args[p];
      if (v.varType == vtCONST || v.varType == vtCVAR) {
        const double x = v.value.toDouble();
        // Whole numbers print as integers; those beyond 32 bits keep their
        // value rather than wrap.
        if (std::isfinite(x) && x == std::round(x) && std::fabs(x) < 9.2e18)
          format % static_cast<std::int64_t>(x);
        else
          format % x;
      } else if (v.varType == vtSTRING) {
        format % v.value.toString();
      } else {
        throw wrongType(v, p + 1);
      }
    }
    std::string message = format.str();
    checkMessageLength(message.size(), functionName);
    return message;
  } catch (const boost::io::format_error& e) {
    // A format text that does not fit its values is this call's error.
    throw CustomFunctionsException(functionName + ": " + e.what());
  }
}

EvalResultsPtr CustomFunctions::error(const BuiltinArguments& args, ScopePtr) {
  auto results = makeEvalResults();
  results->appendAsm(asmCommands_->message(formatUserMessage(args, "error"), true));
  return results;
}

EvalResultsPtr CustomFunctions::info(const BuiltinArguments& args, ScopePtr) {
  auto results = makeEvalResults();
  results->appendAsm(asmCommands_->message(formatUserMessage(args, "info"), false));
  return results;
}

}  // namespace qorvex::awg
