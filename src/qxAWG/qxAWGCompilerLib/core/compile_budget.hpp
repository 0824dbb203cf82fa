#pragma once
// The work one compile may do, in one place: compile-time loop passes,
// inlined calls, evaluation steps, instructions and plan entries built, string characters,
// waveforms made and waveform sample operations. Each is charged where the work grows; passing a limit
// reports its message at the line concerned and ends the compile, so no
// program can make the compiler work for hours or exhaust memory before a
// limit speaks. Every charge also polls the cancel callback now and then,
// so an interruption reaches every long loop.
#include "qxAWG/qxAWGCompilerLib/core/cancel_callback.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_exception.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace qorvex::awg {

struct CompileLimits {
  // Passes of all compile-time (unrolled) loops together; one loop alone
  // has the configuration's unroll limit.
  std::uint64_t unrolledPasses = std::uint64_t{1} << 19;
  // Calls of the program's own functions, each inlined: as many as the
  // unrolled passes of all loops together.
  std::uint64_t inlinedCalls = std::uint64_t{1} << 19;
  // Syntax-tree nodes evaluated, inlined calls and unrolled passes included.
  std::uint64_t evaluationSteps = std::uint64_t{1} << 24;
  // Instruction entries built, also those of code later dropped (the paths
  // a compile-time decision does not take).
  std::uint64_t builtInstructions = std::uint64_t{1} << 22;
  // Plays, loads, branches and the other records the waveform planning
  // reads, also those later dropped. Each is far heavier than an
  // instruction, and each play becomes at least one: the largest
  // instruction memory is more than any program can keep.
  std::uint64_t planEntries = std::uint64_t{1} << 15;
  // Waveforms made (each generator call not answered by an identical
  // earlier one): twice the most a wavetable can take.
  std::uint64_t waveforms = std::uint64_t{1} << 15;
  // Characters of one string value.
  std::uint64_t stringCharacters = std::uint64_t{1} << 20;
  // Characters copied out of string values (joins share their parts; a
  // string is copied when it is read whole).
  std::uint64_t copiedStringCharacters = std::uint64_t{1} << 30;
  // Multiply-adds and sample reads of the waveform functions whose work
  // grows faster than their result (filter; add and multiply of many inputs).
  std::uint64_t waveformOperations = std::uint64_t{1} << 28;
  // Characters of the messages (info, error) a compile keeps: each is kept
  // in the instruction list, the listing and the compile's messages.
  std::uint64_t messageCharacters = std::uint64_t{1} << 22;
  // Steps of the timing analysis: instructions simulated along every path
  // and links its delay walks look at.
  std::uint64_t timingWork = std::uint64_t{1} << 28;
};

// Ends the compile at once: the limit's message is reported already.
class WorkLimitException : public MessageException {
public:
  explicit WorkLimitException(std::string message) : MessageException(std::move(message), "Compiler Exception") {}
};

// Ends the compile when the cancel callback answered true: the evaluation
// and every step after it (planning, allocation, optimising, reading wave
// files) stop by this one route, and the compile gives no program.
class CompileCancelledException : public MessageException {
public:
  CompileCancelledException() : MessageException({}, "Compiler Exception") {}
};

class CompileBudget {
public:
  using Reporter = std::function<void(const std::string& text)>;

  CompileBudget() { reset(); }
  // Counters to zero; the limits stay. The thread's instruction and string
  // copy counters are read from here on.
  void reset();
  void setLimits(const CompileLimits& limits) { limits_ = limits; }
  const CompileLimits& limits() const { return limits_; }
  void setCancelCallback(CancelCallbackRef callback) { cancel_ = std::move(callback); }
  // Records a refusal's message at the current line (the compiler's error report).
  void setReporter(Reporter reporter) { report_ = std::move(reporter); }

  // Each throws WorkLimitException after reporting its limit's message.
  void chargePass();
  void chargeCall();
  void chargeStep();
  // Instructions and plan entries built so far.
  void checkBuiltCode();
  // function: the waveform function about to make a waveform.
  void chargeWaveform(const std::string& function);
  // A string value of that many characters is about to be built.
  void checkStringSize(std::uint64_t characters);
  // A message of that many characters is about to be kept.
  void chargeMessage(std::uint64_t characters);
  // function: the waveform function, named in the message.
  void chargeWaveformWork(const std::string& function, std::uint64_t operations);

  // Polls the cancel callback; true once it asked to stop. An
  // implementation that throws instead passes its exception through.
  bool cancelRequested();
  // For loops without a step to return from: throws CompileCancelledException.
  void throwIfCancelled();

  std::uint64_t passes() const { return passes_; }
  std::uint64_t steps() const { return steps_; }
  std::uint64_t waveformOperations() const { return waveformOperations_; }

private:
  [[noreturn]] void refuse(const std::string& text);

  CompileLimits limits_;
  CancelCallbackRef cancel_;
  Reporter report_;
  std::uint64_t passes_ = 0;
  std::uint64_t calls_ = 0;
  std::uint64_t steps_ = 0;
  std::uint64_t copiedAtStart_ = 0;
  std::int64_t entriesAtStart_ = 0;
  std::uint64_t nodesAtStart_ = 0;
  std::uint64_t waveforms_ = 0;
  std::uint64_t waveformOperations_ = 0;
  std::uint64_t messageCharacters_ = 0;
};

}  // namespace qorvex::awg
