#include "qxAWG/qxAWGCompilerLib/builtins/play_length_argument.hpp"

#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

#include <cmath>
#include <limits>

namespace qorvex::awg {

std::uint32_t playSampleCount(const EvalResultValue& argument, std::size_t position, const std::string& parameter,
                              const std::string& functionName) {
  const double count = argument.value.toDouble();
  const std::string named = std::to_string(position + 1) + " (" + parameter + ")";
  if (std::isnan(count) || count >= 4294967296.0)
    throw CustomFunctionsValueException(formatMessageSS(107, named, functionName), position);
  if (count < 0) throw CustomFunctionsValueException(formatMessageSS(91, named, functionName), position);
  return static_cast<std::uint32_t>(count);
}

}  // namespace qorvex::awg
