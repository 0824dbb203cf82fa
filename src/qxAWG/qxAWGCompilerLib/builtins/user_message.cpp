// error and info: a message entry whose text the program formats from a
// format text and compile-time values. The text is the user's, so it is
// only ever a Boost.Format format, never a printf one.
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

#include <boost/format.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace qorvex::awg {

namespace {
// A message is for a person to read in the compile messages and is kept in
// the image's listing: 64 KiB holds any sensible one, while a text of
// megabytes would cost a minute of compiling and as much image.
constexpr std::size_t maxUserMessageBytes = 65536;
// A format whose text could grow past this is refused before it is made;
// below it the message is made and its own length judged (no more text
// than one string value may hold).
constexpr std::uint64_t maxFormattedBytes = std::uint64_t{1} << 20;

void checkMessageLength(std::size_t bytes, const std::string& functionName) {
  if (bytes > maxUserMessageBytes)
    throw CustomFunctionsException(functionName + ": the message is " + std::to_string(bytes) +
                                   " bytes long, more than the limit of " + std::to_string(maxUserMessageBytes) +
                                   " bytes");
}

// The longest text of one number: a double printed whole ("%f" of 1e308)
// has 309 digits, with sign, point and six decimals.
constexpr std::uint64_t numberText = 320;

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The most text a directive's own numbers ask for: its width and precision
// (a position before '$' is no size). Digit runs too long to read count as
// the largest size.
std::uint64_t directiveNumbers(std::string_view spec) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < spec.size();) {
    if (spec[i] < '0' || spec[i] > '9') {
      ++i;
      continue;
    }
    std::uint64_t value = 0;
    std::size_t j = i;
    for (; j < spec.size() && spec[j] >= '0' && spec[j] <= '9'; ++j)
      value = value > UINT64_MAX / 16 ? UINT64_MAX / 16 : value * 10 + static_cast<std::uint64_t>(spec[j] - '0');
    if (j == spec.size() || spec[j] != '$') sum = saturatingAdd(sum, value);
    i = j;
  }
  return sum;
}

// An upper bound of the formatted message's length, from the format text
// and its values alone: the formatter pads to a width before the length can
// be checked, so a width of a gigabyte would be made first. Values taken in
// turn print at most once each; a value named by its position ("%1%",
// "%1$s") may print at every such directive. Each print adds its width,
// precision and a number's sign, exponent and digits.
std::uint64_t formattedLengthBound(std::string_view text, std::uint64_t allValues, std::uint64_t longestValue) {
  constexpr std::string_view printfFlagsAndSizes = "0123456789$-+ #'_=.hlLqjzt*";
  std::uint64_t bound = saturatingAdd(text.size(), allValues);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t end;
    if (i + 1 < text.size() && text[i + 1] == '|') {
      end = text.find('|', i + 2);
      end = end == std::string_view::npos ? text.size() : end + 1;
    } else {
      end = text.find_first_not_of(printfFlagsAndSizes, i + 1);
      end = end == std::string_view::npos ? text.size() : end + 1;
    }
    const std::string_view spec = text.substr(i + 1, end - i - 1);
    const bool positionOnly = !spec.empty() && spec.back() == '%';
    if (positionOnly || spec.find('$') != std::string_view::npos)
      bound = saturatingAdd(bound, longestValue + numberText);
    if (!positionOnly) bound = saturatingAdd(bound, directiveNumbers(spec));
    i = end - 1;
  }
  return bound;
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
  std::uint64_t allValues = 0, longestValue = 0;
  for (std::size_t p = 1; p < args.size(); ++p) {
    const std::uint64_t size = args[p].varType == vtSTRING ? args[p].value.toString().size() : 0;
    allValues = saturatingAdd(allValues, size + numberText);
    longestValue = std::max(longestValue, size);
  }
  if (const auto bound = formattedLengthBound(text, allValues, longestValue); bound > maxFormattedBytes)
    throw CustomFunctionsException(functionName + ": the format's widths and values make a message of up to " +
                                   std::to_string(bound) + " bytes, more than the limit of " +
                                   std::to_string(maxUserMessageBytes) + " bytes");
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
    if (budget_) budget_->chargeMessage(message.size());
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
