#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"

#include "qxAWG/qxAWGCompilerLib/backend/asm_entry.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/shared_text.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"

#include <algorithm>

namespace qorvex::awg {

void CompileBudget::reset() {
  passes_ = 0;
  calls_ = 0;
  steps_ = 0;
  copiedAtStart_ = textCharactersCopied();
  entriesAtStart_ = asmIdsDrawn();
  nodesAtStart_ = nodesMade();
  waveforms_ = 0;
  waveformOperations_ = 0;
  messageCharacters_ = 0;
}

void CompileBudget::refuse(const std::string& text) {
  if (report_) report_(text);
  throw WorkLimitException(text);
}

void CompileBudget::chargePass() {
  if (++passes_ > limits_.unrolledPasses) refuse(formatNamedMessage("limit.unroll", limits_.unrolledPasses));
}

void CompileBudget::chargeCall() {
  if (++calls_ > limits_.inlinedCalls) refuse(formatNamedMessage("limit.calls", limits_.inlinedCalls));
}

void CompileBudget::chargeStep() {
  if (++steps_ > limits_.evaluationSteps) refuse(formatNamedMessage("limit.steps", limits_.evaluationSteps));
  if (textCharactersCopied() - copiedAtStart_ > limits_.copiedStringCharacters)
    refuse(formatNamedMessage("limit.strings", limits_.copiedStringCharacters));
}

void CompileBudget::checkBuiltCode() {
  const std::int64_t built = std::int64_t{asmIdsDrawn()} - entriesAtStart_;
  if (built > 0 && static_cast<std::uint64_t>(built) > limits_.builtInstructions)
    refuse(formatNamedMessage("limit.instructions", limits_.builtInstructions));
  if (nodesMade() - nodesAtStart_ > limits_.planEntries)
    refuse(formatNamedMessage("limit.plans", limits_.planEntries));
}

void CompileBudget::chargeWaveform(const std::string& function) {
  if (++waveforms_ > limits_.waveforms)
    refuse(formatNamedMessage("limit.waveforms", "'" + function + "'", limits_.waveforms));
}

void CompileBudget::checkStringSize(std::uint64_t characters) {
  if (characters > limits_.stringCharacters)
    refuse(formatNamedMessage("limit.string", characters, limits_.stringCharacters));
}

void CompileBudget::chargeWaveformWork(const std::string& function, std::uint64_t operations) {
  const std::uint64_t left = limits_.waveformOperations - std::min(waveformOperations_, limits_.waveformOperations);
  if (operations > left)
    refuse(formatNamedMessage("limit.wavework", "'" + function + "'", operations, limits_.waveformOperations));
  waveformOperations_ += operations;
}

void CompileBudget::chargeMessage(std::uint64_t characters) {
  const std::uint64_t left = limits_.messageCharacters - std::min(messageCharacters_, limits_.messageCharacters);
  if (characters > left) refuse(formatNamedMessage("limit.messages", limits_.messageCharacters));
  messageCharacters_ += characters;
}

bool CompileBudget::cancelRequested() { return awg::cancelRequested(cancel_); }

void CompileBudget::throwIfCancelled() {
  if (cancelRequested()) throw CompileCancelledException();
}

}  // namespace qorvex::awg
