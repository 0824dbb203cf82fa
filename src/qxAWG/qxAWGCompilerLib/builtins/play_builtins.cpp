// The play built-ins: playWave and its variants, prefetch, playAuxWave,
// playDIOWave, playHold and lock. Arguments become one waveform per core
// (play_context); the compiled core gets its play entry and plan node.
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/play_context.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <algorithm>

namespace qorvex::awg {

namespace {
constexpr std::int32_t allChannels = 0x3fff;
constexpr std::int32_t auxChannelMask = 0x3fc3;
constexpr std::int32_t slowestAuxRate = 5;
constexpr std::int32_t slowestDioRate = 2;

// Kinds of the shared play body.
enum PlayKind : int { kindPrefetch = 0, kindPlay = 1, kindPlayNow = 3, kindDigTrigger = 4 };

const char* kindName(int kind) {
  switch (kind) {
    case kindPrefetch: return "prefetch";
    case kindPlayNow: return "playWaveNow";
    case kindDigTrigger: return "playWaveDigTrigger";
    default: return "playWave";
  }
}

std::int32_t clearedBit(std::int32_t mask, std::uint32_t bit) {
  return bit < 32 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(mask) & ~(1u << bit)) : mask;
}

void appendWithNode(EvalResults& results, const AsmEntry& entry,
                    const std::vector<std::shared_ptr<Waveform>>* coreWaveforms = nullptr) {
  if (coreWaveforms && entry.node) entry.node->coreWaveforms = *coreWaveforms;
  attachNode(results, entry.node);
  results.appendAsm(entry);
}
}  // namespace

PlayContext CustomFunctions::makePlayContext(const std::string& functionName, bool aux) const {
  auto table = wavetable_;
  return PlayContext(
      aux ? config_.auxChannelsPerCore : config_.channelsPerCore, config_.coreCount,
      [table](const std::string& name) { return table->findWaveform(name); }, warningCallback_, functionName,
      [table](const std::shared_ptr<Waveform>& waveform) { table->loadWaveform(waveform); });
}

std::shared_ptr<Waveform> CustomFunctions::assemblePlayWaveform(const std::vector<EvalResultValue>& values,
                                                                std::uint16_t channelCount, bool aux,
                                                                const std::string& functionName,
                                                                std::uint32_t commonLength, bool otherCore) {
  std::vector<Value> arguments;
  std::string single;
  std::uint32_t longest = 0;
  for (const auto& v : values) {
    const std::string name = playValueText(v);
    if (name.empty()) continue;
    longest = std::max(longest, static_cast<std::uint32_t>(wavetable_->waveformLength(name)));
    arguments.push_back(v.value);
    single = name;
  }
  if (arguments.empty()) throw CustomFunctionsValueException(formatMessageS(233, functionName), 0);
  arguments.emplace_back(static_cast<std::uint32_t>(longest < commonLength ? commonLength : 0));

  std::shared_ptr<Waveform> waveform;
  try {
    if (arguments.size() == 2) {
      waveform = wavetable_->findWaveform(single);
      if (waveform->length() < commonLength) waveform = generatePlayWaveform("playWave", arguments, false, otherCore);
    } else {
      waveform = generatePlayWaveform(aux ? "playWaveI" : "playWave", arguments, true, otherCore);
      if (aux && waveform) {
        // The aux outputs take the interleaved samples as one channel.
        waveform->signal.length = waveform->signal.samples.size();
        waveform->signal.channels = 1;
      }
    }
  } catch (const WaveformGeneratorValueException& e) {
    throw CustomFunctionsValueException(e.what(), waveformArgumentIndex(e));
  } catch (const WaveformGeneratorException& e) {
    throw CustomFunctionsValueException(e.what(), 0);
  } catch (const WavetableException& e) {
    throw CustomFunctionsValueException(e.what(), 0);
  }
  if (!waveform) throw CustomFunctionsValueException(formatMessageS(233, functionName), 0);
  if (waveform->signal.channels > channelCount)
    throw CustomFunctionsValueException(
        formatMessageArgs(154, functionName, static_cast<std::uint32_t>(channelCount),
                          static_cast<std::uint32_t>(waveform->signal.channels)),
        0);
  return waveform;
}

EvalResultsPtr CustomFunctions::silentPlay(std::uint32_t length, std::uint64_t cycles,
                                           const std::vector<std::shared_ptr<Waveform>>* coreWaveforms,
                                           EvalResultsPtr results, const ScopePtr& scope) {
  silentWaveform(length);
  appendWithNode(*results, asmCommands_->dummyPlayMarker(), coreWaveforms);
  results->appendAsmList(waitCycles(waitRegisterCycles(cycles), scope)->asmList);
  return results;
}

EvalResultsPtr CustomFunctions::playWaveCommon(const BuiltinArguments& given, const ScopePtr& scope, int kind) {
  const std::string name = kindName(kind);
  if (given.empty())
    throw CustomFunctionsException(formatMessageArgs(58, name, 1, static_cast<std::uint64_t>(given.size())));
  BuiltinArguments args = given;
  std::int32_t trigger = 0;
  if (kind == kindDigTrigger) {
    if (!isConstOrCvar(args[0])) throw CustomFunctionsException(formatMessageS(59, name));
    trigger = args[0].value.toInt();
    if (trigger != 1 && trigger != 2) throw CustomFunctionsException(formatMessageArgs(209, name, "1 or 2"));
    args.erase(args.begin());
  }
  PlayContext context = makePlayContext(name, false);
  const std::size_t end = context.parseArguments(args);
  const std::int32_t rate = parsePlayRate(args, end, name, false);
  auto results = makeVoidResults();
  if (context.hasParameter()) return results;

  const std::uint32_t length = context.longestWaveformLength();
  std::int32_t mask = allChannels;
  std::vector<std::shared_ptr<Waveform>> coreWaveforms(context.coreCount());
  bool firstEmpty = false;
  for (std::size_t core = 0; core < context.coreCount(); ++core) {
    const auto& slots = context.slots(core);
    if (slots.empty()) continue;
    const auto values = slotWaveformValues(slots);
    const bool compiled = core == config_.coreIndex;
    if (compiled) {
      for (std::size_t j = 0; j < slots.size(); ++j) {
        if (playValueText(slots[j].value).empty()) continue;
        for (const auto k : slots[j].channels)
          mask = clearedBit(mask, static_cast<std::uint32_t>(k - 1) + 7 * static_cast<std::uint32_t>(j));
      }
    }
    coreWaveforms[core] =
        assemblePlayWaveform(values, config_.channelsPerCore, false, name, length, !compiled);
    if (compiled) firstEmpty = firstSlotEmpty(values);
  }
  const auto waveform = config_.coreIndex < coreWaveforms.size() ? coreWaveforms[config_.coreIndex] : nullptr;
  if (kind == kindDigTrigger && waveform && waveform->length() < deviceConstants_.minDigTriggerPlayLength)
    throw CustomFunctionsException(formatMessageArgs(239, deviceConstants_.minDigTriggerPlayLength));
  checkWaveformLength(waveform, deviceConstants_.minWaveformLength);

  if (kind == kindPrefetch) {
    if (!waveform) return results;
    if (!config_.explicitPrefetch) throw CustomFunctionsException(formatMessage(161));
    appendWithNode(*results, asmCommands_->plainLoadMarker(waveform, 0, length), &coreWaveforms);
    return results;
  }
  if (config_.explicitPrefetch || waveform) {
    appendWithNode(*results,
                   asmCommands_->play(waveform, firstEmpty, kind == kindPlayNow ? 1 : 0, false, rate, mask, false, 0,
                                      length, -1, trigger),
                   &coreWaveforms);
    return results;
  }
  return silentPlay(length, playCycles(config_.deviceType, length, rate), &coreWaveforms, results, scope);
}

EvalResultsPtr CustomFunctions::playWave(const BuiltinArguments& args, ScopePtr scope) {
  checkDeviceSupport("playWave", maskAllButBriskQA);
  return playWaveCommon(args, scope, kindPlay);
}

EvalResultsPtr CustomFunctions::playWaveNow(const BuiltinArguments& args, ScopePtr scope) {
  checkDeviceSupport("playWaveNow", maskVarn);
  return playWaveCommon(args, scope, kindPlayNow);
}

EvalResultsPtr CustomFunctions::playWaveDigTrigger(const BuiltinArguments& args, ScopePtr scope) {
  checkDeviceSupport("playWaveDigTrigger", deviceCorvan);
  if (config_.coreCount > 1) throw CustomFunctionsException(formatMessageS(56, "playWaveDigTrigger"));
  return playWaveCommon(args, scope, kindDigTrigger);
}

EvalResultsPtr CustomFunctions::prefetch(const BuiltinArguments& args, ScopePtr scope) {
  checkDeviceSupport("prefetch", deviceCorvan);
  return playWaveCommon(args, scope, kindPrefetch);
}

EvalResultsPtr CustomFunctions::playAuxWave(const BuiltinArguments& args, ScopePtr scope) {
  const std::string name = "playAuxWave";
  checkDeviceSupport(name, maskVarn);
  if (args.empty())
    throw CustomFunctionsException(formatMessageArgs(58, name, 1, static_cast<std::uint64_t>(args.size())));
  PlayContext context = makePlayContext(name, true);
  const std::size_t end = context.parseArguments(args);
  const std::int32_t rate = parsePlayRate(args, end, name, true);
  if (rate < slowestAuxRate) throw CustomFunctionsException(formatMessageS(156, name));
  auto results = makeVoidResults();
  if (context.hasParameter()) return results;

  const std::uint32_t length = context.longestWaveformLength();
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& none = *new std::vector<PlaySlot>();
  const auto& slots = config_.coreIndex < context.coreCount() ? context.slots(config_.coreIndex) : none;
  std::shared_ptr<Waveform> waveform;
  std::int32_t mask = allChannels;
  if (!slots.empty()) {
    const std::uint16_t auxChannels = config_.auxChannelsPerCore;
    std::vector<EvalResultValue> channels(auxChannels);
    for (const auto& slot : slots) {
      // Placeholders of multi-channel waveforms name nothing to read.
      if (slot.value.varType == vtCONST) continue;
      wavetable_->checkWaveform(playValueText(slot.value));
      for (const auto k : slot.channels)
        if (k >= 1 && k <= auxChannels) channels[static_cast<std::size_t>(k - 1)] = slot.value;
    }
    if (slots.size() != auxChannels) {
      const auto silence = silentWaveform(wavetable_->waveformLength(playValueText(slots.front().value)));
      for (auto& c : channels)
        if (c.varType == vtNONE && silence) c = {vtWAVE, akNONE, Value(silence->name), -1};
    }
    waveform = assemblePlayWaveform(channels, auxChannels, true, name, 0, false);
    mask = auxChannelMask;
  }
  checkWaveformLength(waveform, deviceConstants_.minWaveformLength);
  if (config_.explicitPrefetch || waveform) {
    appendWithNode(*results, asmCommands_->play(waveform, false, 0, false, rate, mask, true, 0, 0, -1, 0));
    return results;
  }
  return silentPlay(length, 4 * playCycles(config_.deviceType, length, rate), nullptr, results, scope);
}

EvalResultsPtr CustomFunctions::playDIOWave(const BuiltinArguments& args, ScopePtr scope) {
  const std::string name = "playDIOWave";
  useExternalTriggerMode(externalTriggerDio);
  checkDeviceSupport(name, maskVarn);
  if (args.empty())
    throw CustomFunctionsException(formatMessageArgs(58, name, 1, static_cast<std::uint64_t>(args.size())));
  PlayContext context = makePlayContext(name, false);
  const std::size_t end = context.parseArguments(args);
  const std::int32_t rate = parsePlayRate(args, end, name, false);
  if (rate < slowestDioRate) throw CustomFunctionsException(formatMessage(157));
  auto results = makeVoidResults();
  if (context.hasParameter()) return results;

  const std::uint32_t length = context.longestWaveformLength();
  std::int32_t mask = allChannels;
  std::shared_ptr<Waveform> waveform;
  bool firstEmpty = false;
  if (config_.coreIndex < context.coreCount() && !context.slots(config_.coreIndex).empty()) {
    const auto& slots = context.slots(config_.coreIndex);
    const auto values = slotWaveformValues(slots);
    for (const auto& slot : slots)
      for (const auto k : slot.channels)
        mask = static_cast<std::int32_t>(static_cast<std::uint32_t>(mask) &
                                         ~(0x40u << ((7 * static_cast<std::uint32_t>(k)) % 32)));
    waveform = assemblePlayWaveform(values, config_.channelsPerCore, false, name, length, false);
    firstEmpty = firstSlotEmpty(values);
  }
  checkWaveformLength(waveform, deviceConstants_.minWaveformLength);
  if (config_.explicitPrefetch || waveform) {
    appendWithNode(*results, asmCommands_->play(waveform, firstEmpty, 0, false, rate, mask, false, 0, length, -1, 0));
    return results;
  }
  return silentPlay(length, playCycles(config_.deviceType, length, rate), nullptr, results, scope);
}

EvalResultsPtr CustomFunctions::playHold(const BuiltinArguments& args, ScopePtr) {
  const std::string name = "playHold";
  checkDeviceSupport(name, maskMosketSG);
  const auto given = static_cast<std::uint64_t>(args.size());
  if (args.empty()) throw CustomFunctionsException(formatMessageArgs(58, name, 1, given));
  if (args.size() >= 3) throw CustomFunctionsException(formatMessageArgs(66, name, 2, given));
  auto results = makeVoidResults();
  if (args[0].argKind == akARG) return results;
  std::uint32_t length = 0;
  std::int32_t lengthRegister = 0;
  if (args[0].varType == vtVAR) {
    lengthRegister = args[0].reg;
  } else {
    length = alignPlayLength(extendPlayLength(args[0].value.toUint()));
  }
  const std::int32_t rate = args.size() == 2 ? toPlayRate(args[1], name, false) : -1;
  appendWithNode(*results,
                 asmCommands_->play(nullptr, false, 0, true, rate, allChannels, false, 0, length, lengthRegister, 0));
  return results;
}

EvalResultsPtr CustomFunctions::lock(const BuiltinArguments& args, ScopePtr) {
  checkDeviceSupport("lock", maskVarn);
  if (args.size() != 1) throw CustomFunctionsException(formatMessage(118));
  if (args[0].varType != vtWAVE) throw CustomFunctionsException(formatMessage(119));
  const std::string name = playValueText(args[0]);
  const auto waveform = wavetable_->findWaveform(name);
  if (!waveform) throw CustomFunctionsValueException(formatMessageS(221, name), 0);
  auto results = makeEvalResults();
  const AsmEntry entry = asmCommands_->lockMarker(waveform);
  results->node = entry.node;
  results->appendAsm(entry);
  return results;
}

}  // namespace qorvex::awg
