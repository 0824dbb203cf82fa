// assignWaveIndex: a fixed wave index for the waveform a play with the same
// arguments would play, with its play configuration kept for the command
// table. No instruction; a load marker carries the waveform into the plan.
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <algorithm>

namespace qorvex::awg {

EvalResultsPtr CustomFunctions::assignWaveIndex(const BuiltinArguments& args, ScopePtr) {
  const std::string name = "assignWaveIndex";
  checkDeviceSupport(name, maskAllButBriskQA);
  if (args.empty())
    throw CustomFunctionsException(formatMessageArgs(58, name, 2, static_cast<std::uint64_t>(args.size())));
  PlayContext context = makePlayContext(name, false);
  const std::size_t position = context.parseArguments(args);
  // Without an index after the waveforms there is nothing to assign.
  if (position >= args.size() || !isConstOrCvar(args[position]))
    throw CustomFunctionsException(formatMessageS(145, name));
  if (position + 1 != args.size()) throw CustomFunctionsException(formatMessageS(146, name));
  const std::int32_t index = argumentInt(args[position]);

  auto results = makeVoidResults();
  if (std::any_of(args.begin(), args.end(), [](const EvalResultValue& a) { return a.argKind == akARG; }))
    return results;

  const std::uint32_t longest = context.longestWaveformLength();
  std::shared_ptr<Waveform> waveform;
  if (config_.coreIndex < context.coreCount()) {
    const auto& slots = context.slots(config_.coreIndex);
    std::int32_t mask = 0x3fff;
    for (std::size_t j = 0; j < slots.size(); ++j) {
      if (playValueText(slots[j].value).empty()) continue;
      for (const auto c : slots[j].channels) {
        const auto bit = static_cast<std::uint32_t>(c - 1) + 7 * static_cast<std::uint32_t>(j);
        if (bit < 32) mask = static_cast<std::int32_t>(static_cast<std::uint32_t>(mask) & ~(1u << bit));
      }
    }
    const auto values = slotWaveformValues(slots);
    if (!values.empty()) {
      waveform = assemblePlayWaveform(values, config_.channelsPerCore, false, name, longest, false);
      waveform->used = true;
      const PlayConfig play =
          asmCommands_->makePlayConfig(waveform, firstSlotEmpty(values), 0, 0, false, -1, mask, false, 0);
      waveform->playConfig = play.toWord(-1);
      wavetable_->assignIndex(waveform, index);
      waveform->minLength = deviceConstants_.minIndexedWaveformLength;
    }
  }
  checkWaveformLength(waveform, deviceConstants_.minIndexedWaveformLength);
  AsmEntry load = asmCommands_->loadMarker();
  load.node->waveform = waveform;
  attachNode(*results, load.node);
  results->appendAsm(load);
  return results;
}

}  // namespace qorvex::awg
