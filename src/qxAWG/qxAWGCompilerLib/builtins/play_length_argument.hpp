#pragma once
// Sample counts and offsets the play built-ins take as const arguments.
#include "qxAWG/qxAWGCompilerLib/front-end/value.hpp"

#include <cstdint>
#include <string>

namespace qorvex::awg {

// The argument as an unsigned 32-bit sample count: negative → 91, NaN,
// infinite or past 32 bits → 107 (a wrapped count would play something
// else), both as value errors at the argument's 0-based position. The
// parameter reads as "3 (length)" in the message.
std::uint32_t playSampleCount(const EvalResultValue& argument, std::size_t position, const std::string& parameter,
                              const std::string& functionName);

}  // namespace qorvex::awg
