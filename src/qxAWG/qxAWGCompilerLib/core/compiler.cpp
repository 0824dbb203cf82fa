#include "qxAWG/qxAWGCompilerLib/core/compiler.hpp"

#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_description.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <algorithm>

namespace qorvex::awg {

Compiler::Compiler(const AWGCompilerConfig& config, const DeviceConstants& deviceConstants,
                   std::shared_ptr<Wavetable> wavetable)
    : config_(config),
      deviceConstants_(deviceConstants),
      wavetable_(std::move(wavetable)),
      timingGraph_(deviceConstants) {
  auto warn = [this](const std::string& text) { reportWarning(text, -1); };
  asmCommands_ = std::make_shared<AsmCommands>(config.deviceType, warn);
  waveformGenerator_ = std::make_shared<WaveformGenerator>(wavetable_, warn);
  customFunctions_ =
      std::make_shared<CustomFunctions>(config, deviceConstants, wavetable_, waveformGenerator_, asmCommands_, warn);
  waveformGenerator_->setBudget(&budget_);
  customFunctions_->setBudget(&budget_);
  // A limit of the whole compile: the calls under way do not explain it.
  budget_.setReporter([this](const std::string& text) {
    addMessage(CompilerMessage::error, currentLine_, text);
    errorFlag_ = true;
    ++errorsReported_;
  });
  parseContext_.reset();
  wavetable_->setMessageCallback([this](const std::string& text, std::int32_t line) { reportWarning(text, line); });
  parseContext_.setWarningCallback([this](std::int32_t line, const std::string& text) {
    addMessage(CompilerMessage::error, line, text);
    parseContext_.setError();
  });
}

Compiler::~Compiler() = default;

void Compiler::setCancelCallback(CancelCallbackRef callback) {
  cancelCallback_ = callback;
  budget_.setCancelCallback(callback);
  waveformGenerator_->setCancelCallback(std::move(callback));
}

void Compiler::setCurrentLine(std::int32_t line) {
  currentLine_ = line;
  asmCommands_->setLine(line);
  wavetable_->setCurrentLine(line);
}

void Compiler::addMessage(std::int32_t severity, std::int32_t line, const std::string& text) {
  // Messages of every layer name waveforms by their table names; a user
  // knows a computed one only by the call that made it.
  std::string stored = describeWaveformNames(*wavetable_, text);
  if (!stored.empty() && stored.back() == '\n') stored.pop_back();
  if (!messageKeys_.emplace(line, stored).second) return;
  messages_.push_back(CompilerMessage{severity, line, std::move(stored)});
}

std::string Compiler::callContext() const {
  // The innermost two calls and the outermost one: which use of a function
  // failed, and where the program made it, without a line per level of a
  // deep call tree.
  std::string text;
  const std::size_t n = callSites_.size();
  for (std::size_t i = n; i-- > 0;) {
    if (i + 2 < n && i > 0) {
      if (i + 3 == n) text += ", ...";
      continue;
    }
    text += (text.empty() ? " (in '" : ", in '") + callSites_[i].first + "' called on line " +
            std::to_string(callSites_[i].second);
  }
  return text.empty() ? text : text + ")";
}

void Compiler::reportError(const std::string& text, std::int32_t line) {
  const std::int32_t at = line < 0 ? currentLine_ : line;
  const std::string context = callContext();
  if (context.empty()) {
    addMessage(CompilerMessage::error, at, text);
  } else {
    // An error in an inlined body is at a line of the function: the calls
    // that led there tell which use of it failed. One the body's check at
    // its definition reported already fails every call alike: it stays
    // reported once.
    std::string base = text;
    if (!base.empty() && base.back() == '\n') base.pop_back();
    if (!messageKeys_.count({at, describeWaveformNames(*wavetable_, base)}))
      addMessage(CompilerMessage::error, at, base + context);
  }
  errorFlag_ = true;
  ++errorsReported_;
}

EvalResultsPtr Compiler::failedResults() {
  auto result = makeEvalResults();
  result->failed = true;
  return result;
}

void Compiler::flagFailure(const EvalResultsPtr& result, std::uint64_t errorsBefore) const {
  if (!result || result->failed || errorsReported_ == errorsBefore) return;
  const bool valueless = std::all_of(result->values.begin(), result->values.end(),
                                     [](const EvalResultValue& v) { return v.varType == vtNONE; });
  if (valueless) result->failed = true;
}

void Compiler::reportWarning(const std::string& text, std::int32_t line) {
  addMessage(CompilerMessage::warning, line < 0 ? currentLine_ : line, text);
}

void Compiler::reportInfo(const std::string& text, std::int32_t line) {
  addMessage(CompilerMessage::info, line < 0 ? currentLine_ : line, text);
}

void Compiler::enterElement(const TimingElement& element) { awg::enterElement(timingGraph_, element); }

std::vector<std::uint32_t> Compiler::lineNumberTable(std::uint32_t offset) const {
  std::vector<std::uint32_t> words;
  std::uint32_t index = 0;
  std::uint32_t position = 0;
  for (const auto& entry : asmList_) {
    const auto op = entry.instruction.opcode;
    if (op == opNone) continue;
    ++position;
    if (op == opLabel) continue;
    words.insert(words.end(), {offset + index, index, position, static_cast<std::uint32_t>(entry.line)});
    ++index;
  }
  return words;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> Compiler::nodeRecords() const {
  const auto& words = customFunctions_->writtenNodes();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
  for (std::size_t i = 0; i + 1 < words.size(); i += 2) records.emplace_back(words[i], words[i + 1]);
  return records;
}

std::int32_t Compiler::externalTriggerMode() const { return customFunctions_->externalTriggerMode(); }

std::set<std::string> Compiler::requiredOptions() const { return customFunctions_->requiredOptions(); }

}  // namespace qorvex::awg
