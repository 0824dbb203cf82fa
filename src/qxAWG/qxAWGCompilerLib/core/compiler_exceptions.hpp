#pragma once
// Exceptions of the compiler core and of the built-in and waveform
// functions: one message text each (the value variant also the argument
// concerned); what() falls back to a fixed text when the message is empty.
// At the facade every compile failure becomes QXAWGCompilerException.
// The front end's (ResourcesException, ValueException, VarTypeException,
// MathCompilerException) and the back end's (OptimizeException,
// TimingAnalysisException) are included, so this header names them all.
#include "qxAWG/qxAWGCompilerLib/backend/asm_optimizer.hpp"
#include "qxAWG/qxAWGCompilerLib/backend/timing_analysis.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/front_end_exception.hpp"
// The waveform library's own (WaveformGeneratorException, ...): one definition each.
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_exceptions.hpp"
#include "utils/exception/qx_exception.hpp"

#include <cstdint>
#include <exception>
#include <string>

namespace qorvex::awg {

class CompilerException : public MessageException {
public:
  explicit CompilerException(std::string message = {}) : MessageException(std::move(message), "Compiler Exception") {}
};

// Ends the compile at once once a compile-time loop ran past the unroll
// limit (its message is reported already): an enclosing loop going on would
// unroll the runaway loop again in each of its passes.
class UnrollLimitException : public MessageException {
public:
  UnrollLimitException() : MessageException({}, "Compiler Exception") {}
};

// Ends the compile once the program is known not to fit the instruction
// memory (its message is reported already): the rest would cost time and
// memory for nothing.
class ProgramTooLargeException : public MessageException {
public:
  ProgramTooLargeException() : MessageException({}, "Compiler Exception") {}
};

class CustomFunctionsException : public MessageException {
public:
  explicit CustomFunctionsException(std::string message = {})
      : MessageException(std::move(message), "CustomFunctions Exception") {}
};

// An error about one argument of a built-in: its 0-based position, and the
// argument's name, filled in by the call evaluation when the error leaves
// an inlined user function.
class CustomFunctionsValueException : public MessageException {
public:
  CustomFunctionsValueException(std::string message, std::uint64_t argumentIndex, std::string argumentName = {})
      : MessageException(std::move(message), "CustomFunctions Exception"),
        argumentIndex_(argumentIndex),
        argumentName_(std::move(argumentName)) {}
  std::uint64_t argumentIndex() const noexcept { return argumentIndex_; }
  std::string argumentName() const { return argumentName_; }
  void setArgumentName(std::string name) { argumentName_ = std::move(name); }

private:
  std::uint64_t argumentIndex_;
  std::string argumentName_;
};

}  // namespace qorvex::awg
