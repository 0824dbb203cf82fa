// Plays of a section of a waveform: playWaveIndexed, playAuxWaveIndexed and
// playWaveIndexedNow. The offset goes into a register the play reads; a
// core with nothing to play waits as long as the play would take.
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/play_context.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/play_length_argument.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <limits>

namespace qorvex::awg {

namespace {
constexpr std::int32_t allChannels = 0x3fff;
constexpr std::int32_t auxChannelMask = 0x3fc3;
constexpr std::int32_t slowestAuxRate = 5;

enum IndexedKind : int { kindIndexed = 1, kindAuxIndexed = 2, kindIndexedNow = 3 };

const char* indexedName(int kind) {
  switch (kind) {
    case kindAuxIndexed: return "playAuxWaveIndexed";
    case kindIndexedNow: return "playWaveIndexedNow";
    default: return "playWaveIndexed";
  }
}

bool isNumberOrVar(const EvalResultValue& v) { return v.varType == vtVAR || isConstOrCvar(v); }

std::int32_t withoutBit(std::int32_t mask, std::uint32_t bit) {
  return bit < 32 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(mask) & ~(1u << bit)) : mask;
}
}  // namespace

CustomFunctions::IndexedPlayArguments CustomFunctions::parseIndexedPlayArguments(const BuiltinArguments& args,
                                                                                 std::size_t position,
                                                                                 const std::string& functionName,
                                                                                 bool aux) {
  if (position + 2 > args.size() || !isNumberOrVar(args[position]) || !isNumberOrVar(args[position + 1]))
    throw CustomFunctionsException(formatMessageS(148, functionName));
  IndexedPlayArguments parsed;
  parsed.offset = args[position];
  parsed.length = args[position + 1];
  parsed.rate = parsePlayRate(args, position + 2, functionName, aux);
  if (aux && parsed.rate < slowestAuxRate) throw CustomFunctionsException(formatMessageS(156, functionName));
  if (!isConstOrCvar(parsed.length)) throw CustomFunctionsException(formatMessageS(150, functionName));
  return parsed;
}

EvalResultsPtr CustomFunctions::playIndexed(const BuiltinArguments& args, const ScopePtr& scope, int kind) {
  const std::string name = indexedName(kind);
  const bool aux = kind == kindAuxIndexed;
  if (args.size() < 3)
    throw CustomFunctionsException(formatMessageArgs(58, name, 3, static_cast<std::uint64_t>(args.size())));
  PlayContext context = makePlayContext(name, aux);
  const std::size_t end = context.parseArguments(args);
  const IndexedPlayArguments parsed = parseIndexedPlayArguments(args, end, name, aux);
  auto results = makeVoidResults();
  // A parameter of a user function is known only where the function is called.
  if (context.hasParameter() || parsed.offset.argKind == akARG || parsed.length.argKind == akARG) return results;

  const std::size_t lengthPosition = end + 1;
  const std::uint32_t length = playSampleCount(parsed.length, lengthPosition, "length", name);
  if (length == 0) {
    if (warningCallback_) warningCallback_(formatMessageS(152, name));
    return results;
  }

  // Never destroyed: a thread left running at exit may still read it.
  static const auto& none = *new std::vector<PlaySlot>();
  const auto& slots = config_.coreIndex < context.coreCount() ? context.slots(config_.coreIndex) : none;
  std::shared_ptr<Waveform> waveform;
  bool secondChannel = false;
  std::int32_t mask = allChannels;
  std::int32_t offsetRegister = 0;
  if (!slots.empty()) {
    std::vector<EvalResultValue> values;
    std::uint16_t channelCount = config_.channelsPerCore;
    if (aux) {
      channelCount = config_.auxChannelsPerCore;
      values.resize(channelCount);
      for (const auto& slot : slots) {
        // Placeholders of multi-channel waveforms name nothing to read.
        if (slot.value.varType == vtCONST) continue;
        wavetable_->checkWaveform(playValueText(slot.value));
        for (const auto k : slot.channels)
          if (k >= 1 && k <= channelCount) values[static_cast<std::size_t>(k - 1)] = slot.value;
      }
      if (slots.size() != channelCount) {
        const auto silence = silentWaveform(wavetable_->waveformLength(playValueText(slots.front().value)));
        for (auto& v : values)
          if (v.varType == vtNONE && silence) v = {vtWAVE, akNONE, Value(silence->name), -1};
      }
      mask = auxChannelMask;
    } else {
      values = slotWaveformValues(slots);
      for (std::size_t j = 0; j < slots.size(); ++j) {
        if (playValueText(slots[j].value).empty()) continue;
        for (const auto k : slots[j].channels)
          mask = withoutBit(mask, static_cast<std::uint32_t>(k - 1) + 7 * static_cast<std::uint32_t>(j));
      }
    }
    waveform = assemblePlayWaveform(values, channelCount, aux, name, 0, false);
    secondChannel = firstSlotEmpty(values);

    // Offset and length are compared in 64 bits: their sum may pass 2^32.
    const std::uint64_t available = waveform->length();
    if (length > available) throw CustomFunctionsValueException(formatMessageS(149, name), lengthPosition);
    wavetable_->loadWaveform(waveform);
    if (parsed.offset.varType == vtVAR) {
      offsetRegister = parsed.offset.reg;
    } else if (isConstOrCvar(parsed.offset)) {
      const std::uint32_t offset = playSampleCount(parsed.offset, end, "offset", name);
      if (offset > available) throw CustomFunctionsValueException(formatMessageS(147, name), end);
      if (std::uint64_t{offset} + length > available)
        throw CustomFunctionsValueException(formatMessageS(149, name), lengthPosition);
      offsetRegister = nextRegisterId();
      results->appendAsmList(asmCommands_->addi(offsetRegister, 0, static_cast<std::int32_t>(offset)));
      const AsmEntry marker = asmCommands_->setvarMarker(offsetRegister);
      attachNode(*results, marker.node);
      results->appendAsm(marker);
    } else {
      throw CustomFunctionsException(formatMessageS(151, name));
    }
  }
  checkWaveformLength(waveform, deviceConstants_.minWaveformLength);

  if (config_.explicitPrefetch || waveform) {
    const AsmEntry play = asmCommands_->play(waveform, secondChannel, kind == kindIndexedNow ? 1 : 0, false,
                                             parsed.rate, mask, aux, offsetRegister, length, -1, 0);
    attachNode(*results, play.node);
    results->appendAsm(play);
    return results;
  }
  // The aux outputs run at a quarter of the rate; a sum past 64 bits stays at the most.
  const std::uint64_t cycles = playCycles(config_.deviceType, length, parsed.rate);
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t wait = aux ? (cycles > (most - 12) / 4 ? most : 4 * cycles + 12) : (cycles > most - 3 ? most : cycles + 3);
  return silentPlay(length, wait, nullptr, results, scope);
}

EvalResultsPtr CustomFunctions::playWaveIndexed(const BuiltinArguments& args, ScopePtr scope) {
  checkDeviceSupport("playWaveIndexed", maskVarn);
  return playIndexed(args, scope, kindIndexed);
}

EvalResultsPtr CustomFunctions::playAuxWaveIndexed(const BuiltinArguments& args, ScopePtr scope) {
  checkDeviceSupport("playAuxWaveIndexed", maskVarn);
  return playIndexed(args, scope, kindAuxIndexed);
}

EvalResultsPtr CustomFunctions::playWaveIndexedNow(const BuiltinArguments& args, ScopePtr scope) {
  checkDeviceSupport("playWaveIndexedNow", maskVarn);
  return playIndexed(args, scope, kindIndexedNow);
}

}  // namespace qorvex::awg
