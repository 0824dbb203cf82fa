#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"

#include "qxAWG/qxAWGCompilerLib/core/device_names.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <algorithm>

namespace qorvex::awg {

CustomFunctions::CustomFunctions(const AWGCompilerConfig& config, const DeviceConstants& deviceConstants,
                                 std::shared_ptr<Wavetable> wavetable,
                                 std::shared_ptr<WaveformGenerator> waveformGenerator,
                                 std::shared_ptr<AsmCommands> asmCommands, WarningCallback warningCallback)
    : config_(config),
      deviceConstants_(deviceConstants),
      wavetable_(std::move(wavetable)),
      playWavetable_(std::make_shared<Wavetable>(deviceConstants, config.baseAddress, config.cacheSizeLimit,
                                                 config.cacheDirectory)),
      waveformGenerator_(std::move(waveformGenerator)),
      asmCommands_(std::move(asmCommands)),
      warningCallback_(std::move(warningCallback)) {
  registerBuiltins();
}

CustomFunctions::~CustomFunctions() = default;

std::vector<std::string> CustomFunctions::builtinNames() const {
  std::vector<std::string> names;
  names.reserve(functions_.size());
  for (const auto& [name, handler] : functions_) names.push_back(name);
  return names;
}

void CustomFunctions::checkDeviceSupport(const std::string& name, std::int32_t mask) const {
  const auto type = static_cast<std::int32_t>(config_.deviceType);
  if ((type & mask) != type)
    throw CustomFunctionsException(formatMessageArgs(70, name, deviceTypeName(type)));
}

void CustomFunctions::checkWaveformLength(const std::shared_ptr<Waveform>& waveform,
                                          std::uint32_t minimumLength) const {
  if (!waveform || !warningCallback_) return;
  const auto length = waveform->length();
  const std::uint64_t granularity = deviceConstants_.granularity;
  if (length < minimumLength) {
    warningCallback_(formatMessageArgs(240, waveform->name, std::to_string(length), std::to_string(minimumLength)));
  } else if (granularity != 0 && length % granularity != 0) {
    const std::uint64_t aligned = (length + granularity - 1) / granularity * granularity;
    const std::uint64_t extended = std::max<std::uint64_t>(waveform->minLength, aligned);
    warningCallback_(formatMessageArgs(224, waveform->name, std::to_string(length), std::to_string(granularity),
                                       std::to_string(extended)));
  }
}

std::uint32_t CustomFunctions::alignPlayLength(std::uint32_t length) const {
  const std::uint32_t granularity = deviceConstants_.granularity;
  if (granularity == 0 || length % granularity == 0) return length;
  // Rounding up past 2^32 would wrap to a short play: the last aligned length is kept instead.
  const std::uint64_t up = std::uint64_t{length} + granularity - length % granularity;
  const auto aligned = static_cast<std::uint32_t>(up <= UINT32_MAX ? up : UINT32_MAX / granularity * granularity);
  if (warningCallback_) warningCallback_(formatMessageArgs(225, length, granularity, aligned));
  return aligned;
}

std::uint32_t CustomFunctions::extendPlayLength(std::uint32_t length) const {
  const std::uint32_t minimum = deviceConstants_.minWaveformLength;
  if (length >= minimum) return length;
  if (warningCallback_) warningCallback_(formatMessageArgs(241, length, minimum));
  return minimum;
}

void CustomFunctions::recordNodeAccess(std::uint32_t address, std::uint32_t words) {
  // All stored words are searched, widths included, so an address equal to
  // an earlier width counts as seen.
  if (std::find(writtenNodes_.begin(), writtenNodes_.end(), address) != writtenNodes_.end()) return;
  writtenNodes_.push_back(address);
  writtenNodes_.push_back(words);
}

EvalResultsPtr CustomFunctions::appendSyncMarker(EvalResultsPtr results, const ScopePtr&) const {
  if (config_.deviceType == deviceCorvan) {
    results->appendAsm(asmCommands_->stZeroTo110());
  } else if (config_.deviceType == deviceVarnLI) {
    auto marker = asmCommands_->syncVornikMarker();
    results->node = marker.node;
    results->appendAsm(marker);
  }
  return results;
}

EvalResultsPtr CustomFunctions::setCommandRegister(std::int32_t value, EvalResultsPtr results,
                                                   const ScopePtr&) const {
  const auto reg = nextRegisterId();
  results->appendAsmList(asmCommands_->addi(reg, 0, value));
  results->appendAsm(asmCommands_->suser(reg, commandRegisterAddress));
  return results;
}

}  // namespace qorvex::awg
