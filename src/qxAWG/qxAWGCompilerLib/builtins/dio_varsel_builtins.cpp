// Plays selected from outside: playWaveDIO and playWaveVarsel play what the
// DIO or Varsel data select, setWaveDIO fills the DIO waveform table, setDIO
// drives the DIO output. A program uses DIO or Varsel, not both.
#include "qxAWG/qxAWGCompilerLib/builtins/builtin_helpers.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/builtins/play_context.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include <algorithm>
#include <limits>

namespace qorvex::awg {

namespace {
constexpr std::int32_t allChannels = 0x3fff;
// Trigger words of the Varsel data types, before the device's shift.
constexpr std::uint32_t varselRawWord = 1;
constexpr std::uint32_t varselSyncorRegisterWord = 9;
constexpr std::uint32_t varselSyncorDecoderWord = 13;

std::int32_t withoutBit(std::int32_t mask, std::uint64_t bit) {
  return bit < 32 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(mask) & ~(1u << bit)) : mask;
}

// Bytes a table waveform takes in wave memory: its length aligned and at
// least the minimum, in 64 bits (a long multi-channel waveform passes 2^32 bits).
std::uint64_t dioWaveformBytes(const Waveform& waveform, const DeviceConstants& constants) {
  const std::uint64_t length = waveform.length();
  if (length == 0) return 0;
  const std::uint64_t granularity = std::max<std::uint64_t>(constants.granularity, 1);
  const std::uint64_t aligned = (length + granularity - 1) / granularity * granularity;
  const std::uint64_t samples = std::max<std::uint64_t>(constants.minWaveformLength, aligned);
  const unsigned __int128 bits = static_cast<unsigned __int128>(waveform.signal.channels) * constants.bitsPerSample * samples;
  const unsigned __int128 bytes = (bits + 7) / 8;
  return bytes > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
}
}  // namespace

EvalResultsPtr CustomFunctions::playWaveDIO(const BuiltinArguments& args, ScopePtr) {
  useExternalTriggerMode(externalTriggerDio);
  checkDeviceSupport("playWaveDIO", maskMosketSG);
  if (!args.empty()) throw CustomFunctionsException(formatMessageS(63, "playWaveDIO"));
  auto results = makeVoidResults();
  results->appendAsm(asmCommands_->wvft(0, 1u << deviceConstants_.triggerBitShift));
  return results;
}

EvalResultsPtr CustomFunctions::playWaveVarsel(const BuiltinArguments& args, ScopePtr scope) {
  const std::string name = "playWaveVarsel";
  checkDeviceSupport(name, maskMosketSG);
  useExternalTriggerMode(externalTriggerVarsel);
  if (args.size() != 1 && args.size() != 2)
    throw CustomFunctionsException(formatMessageArgs(89, name, 1, 2, static_cast<std::uint64_t>(args.size())));
  if (args[0].varType != vtCONST) throw CustomFunctionsException(formatMessageS(59, name));
  // A type no 32-bit integer holds matches none of the constants.
  const double dataType = args[0].value.toDouble();
  const auto constant = [&](const char* c) { return scope->readConst(c).value.toDouble(); };
  std::uint32_t word = 0;
  if (dataType == constant("VARSEL_DATA_RAW"))
    word = varselRawWord;
  else if (dataType == constant("VARSEL_DATA_SYNCOR_REGISTER"))
    word = varselSyncorRegisterWord;
  else if (dataType == constant("VARSEL_DATA_SYNCOR_DECODER"))
    word = varselSyncorDecoderWord;
  else
    throw CustomFunctionsException(formatMessage(114));
  auto results = storeSecondArgument(args, makeEvalResults(), scope);
  results->appendAsm(asmCommands_->wvft(0, word << deviceConstants_.triggerBitShift));
  return results;
}

EvalResultsPtr CustomFunctions::setWaveDIO(const BuiltinArguments& args, ScopePtr) {
  const std::string name = "setWaveDIO";
  useExternalTriggerMode(externalTriggerDio);
  checkDeviceSupport(name, deviceCorvan);
  if (args.size() < 2)
    throw CustomFunctionsException(formatMessageArgs(58, name, 2, static_cast<std::uint64_t>(args.size())));
  if (args[0].varType != vtCONST) throw CustomFunctionsException(formatMessage(237));
  const double given = args[0].value.toDouble();
  // NaN or an index past 32 bits would select some other table entry.
  if (!(given >= std::numeric_limits<std::int32_t>::min() && given <= std::numeric_limits<std::int32_t>::max()))
    throw CustomFunctionsValueException(formatMessageSS(107, "1 (index)", name), 0);
  const auto index = static_cast<std::int32_t>(given);

  // The waveform arguments follow the index: their errors name positions in the whole call.
  const BuiltinArguments waveArgs(args.begin() + 1, args.end());
  PlayContext context = makePlayContext(name, false);
  std::int32_t rate = -1;
  try {
    const std::size_t end = context.parseArguments(waveArgs);
    rate = parsePlayRate(waveArgs, end, name, false);
  } catch (const CustomFunctionsValueException& e) {
    throw CustomFunctionsValueException(e.what(), e.argumentIndex() + 1, e.argumentName());
  }
  auto results = makeVoidResults();
  if (context.hasParameter()) return results;

  const std::uint32_t length = context.longestWaveformLength();
  if (config_.coreIndex >= context.coreCount() || context.slots(config_.coreIndex).empty()) return results;
  const auto& slots = context.slots(config_.coreIndex);
  std::int32_t mask = allChannels;
  for (std::size_t j = 0; j < slots.size(); ++j)
    for (const auto k : slots[j].channels) mask = withoutBit(mask, static_cast<std::uint64_t>(k - 1) + 7 * j);
  const auto values = slotWaveformValues(slots);
  const auto waveform = assemblePlayWaveform(values, config_.channelsPerCore, false, name, length, false);

  if (!wavetable_->reserveDioWaveform(std::to_string(index), dioWaveformBytes(*waveform, deviceConstants_)))
    throw CustomFunctionsException(formatMessage(238));
  const AsmEntry marker = asmCommands_->tableMarker(index, waveform, firstSlotEmpty(values), 0, rate, mask, false,
                                                    0, length);
  attachNode(*results, marker.node);
  results->appendAsm(marker);
  return results;
}

EvalResultsPtr CustomFunctions::setDIO(const BuiltinArguments& args, ScopePtr) {
  const std::string name = "setDIO";
  useExternalTriggerMode(externalTriggerDio);
  if (args.size() != 1) throw CustomFunctionsException(formatMessageS(64, name));
  auto results = makeVoidResults();
  const EvalResultValue& arg = args[0];
  if (arg.varType == vtVAR) {
    results->appendAsm(asmCommands_->sdio(arg.reg));
  } else if (isConstOrCvar(arg)) {
    const std::int32_t reg = nextRegisterId();
    results->appendAsmList(asmCommands_->addiValue(reg, 0, arg.value));
    results->appendAsm(asmCommands_->sdio(reg));
  } else {
    throw CustomFunctionsException(formatMessageS(64, name));
  }
  recordNodeWriteIfKnown("__setDIO/dios/0/output");
  return results;
}

}  // namespace qorvex::awg
