#include "qxAWG/qxAWGCompilerLib/builtins/play_context.hpp"

#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"

#include <algorithm>
#include <limits>
#include <new>

namespace qorvex::awg {
namespace {

bool isChannelOrVar(VarType t) { return t == vtVAR || t == vtCONST || t == vtCVAR; }
bool isWaveformType(VarType t) { return t == vtSTRING || t == vtWAVE; }

EvalResultValue placeholder() {
  EvalResultValue v;
  v.varType = vtCONST;
  v.value = Value(std::int32_t{-1});
  return v;
}

bool holdsData(const Waveform& w) { return w.signal.length > 0 || !w.signal.samples.empty(); }

std::uint32_t lengthOf(const Waveform& w) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(w.length(), std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::string playValueText(const EvalResultValue& value) {
  return value.value.tag() == tagNONE ? std::string() : value.value.toString();
}

std::vector<EvalResultValue> slotWaveformValues(const std::vector<PlaySlot>& slots) {
  std::vector<EvalResultValue> values;
  for (const auto& s : slots)
    if (s.value.varType != vtCONST) values.push_back(s.value);
  return values;
}

PlayContext::PlayContext(std::uint16_t channelsPerCore, std::uint64_t coreCount, WaveformLookup lookup,
                         WarningCallback warning, std::string functionName, WaveformLoader loader)
    : lookup_(std::move(lookup)),
      loader_(std::move(loader)),
      warning_(std::move(warning)),
      functionName_(std::move(functionName)),
      channelsPerCore_(channelsPerCore),
      channelLimit_(static_cast<std::uint16_t>(channelsPerCore * static_cast<std::uint16_t>(coreCount & 0xffff))),
      slots_(static_cast<std::size_t>(coreCount)) {}

bool PlayContext::addSlot(std::size_t position, const EvalResultValue& value) {
  if (position >= channelLimit_ || channelsPerCore_ == 0) return false;
  const std::size_t core = position / channelsPerCore_;
  if (core >= slots_.size()) return false;
  slots_[core].push_back({value, {static_cast<std::int32_t>(position % channelsPerCore_) + 1}});
  return true;
}

std::size_t PlayContext::parseArguments(const std::vector<EvalResultValue>& arguments) {
  if (arguments.empty()) throw CustomFunctionsException(formatMessageS(153, functionName_));
  std::size_t end = arguments.size();
  bool anyWaveform = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i].argKind == akARG) parameter_ = true;
    if (isWaveformType(arguments[i].varType)) {
      end = i + 1;
      anyWaveform = true;
    }
  }
  if (!anyWaveform) end = arguments.size();
  const std::size_t count = isWaveformType(arguments.front().varType) ? parseUnnumberedChannels(arguments, 0, end)
                                                                      : parseNumberedChannels(arguments, 0, end);
  if (count > channelLimit_)
    throw CustomFunctionsValueException(
        formatMessageArgs(154, functionName_, static_cast<std::uint32_t>(channelLimit_), static_cast<std::uint64_t>(count)), 0);
  return end;
}

std::size_t PlayContext::parseNumberedChannels(const std::vector<EvalResultValue>& arguments, std::size_t first,
                                               std::size_t end) {
  std::size_t count = 0;
  std::size_t i = first;
  while (i < end) {
    if (!isChannelOrVar(arguments[i].varType))
      throw CustomFunctionsValueException(formatMessageS(232, functionName_), i);
    std::vector<std::vector<std::int32_t>> group(slots_.size());
    for (; i < end && arguments[i].varType == vtCONST; ++i) {
      if (arguments[i].argKind != akARG) {
        const std::int32_t k = arguments[i].value.toInt();
        // Below 1 too: a negative channel would index a core before the first.
        if (k < 1 || k > channelLimit_)
          throw CustomFunctionsValueException(formatMessageArgs(230, k, static_cast<std::uint32_t>(channelLimit_)), i);
        auto& channels = group[static_cast<std::size_t>(k - 1) / channelsPerCore_];
        const std::int32_t local = (k - 1) % channelsPerCore_ + 1;
        if (std::find(channels.begin(), channels.end(), local) != channels.end())
          throw CustomFunctionsValueException(formatMessageArgs(234, k), i);
        channels.push_back(local);
      }
      if (i + 1 == end) throw CustomFunctionsValueException(formatMessageS(233, functionName_), i + 1);
    }
    const EvalResultValue& wave = arguments[i];
    if (wave.argKind != akARG) {
      const std::string text = playValueText(wave);
      if (!text.empty()) {
        const auto waveform = waveformArgument(text, i);
        if (waveform->signal.channels > 1)
          throw CustomFunctionsValueException(
              formatMessageArgs(231, text, 1, static_cast<std::uint32_t>(waveform->signal.channels)), i);
      }
    }
    for (std::size_t core = 0; core < group.size(); ++core) {
      if (group[core].empty()) continue;
      slots_[core].push_back({wave, group[core]});
      ++count;
    }
    ++i;
  }
  return count;
}

std::size_t PlayContext::parseUnnumberedChannels(const std::vector<EvalResultValue>& arguments, std::size_t first,
                                                 std::size_t end) {
  std::size_t position = 0;
  for (std::size_t a = first; a < end; ++a) {
    const EvalResultValue& arg = arguments[a];
    if (isChannelOrVar(arg.varType)) throw CustomFunctionsValueException(formatMessageS(232, functionName_), a);
    const auto outOfRange = [&] {
      return CustomFunctionsValueException(
          formatMessageArgs(230, static_cast<std::uint64_t>(position + 1), static_cast<std::uint32_t>(channelLimit_)), a);
    };
    if (!addSlot(position, arg)) throw outOfRange();
    ++position;
    if (arg.argKind == akARG) continue;
    const auto waveform = waveformArgument(playValueText(arg), a);
    for (std::uint16_t c = 2; c <= waveform->signal.channels; ++c) {
      if (position >= channelLimit_) throw outOfRange();
      auto slot = PlaySlot{placeholder(), {static_cast<std::int32_t>(position % channelsPerCore_) + 1}};
      slots_[position / channelsPerCore_].push_back(std::move(slot));
      ++position;
    }
  }
  return position;
}

std::shared_ptr<Waveform> PlayContext::waveformArgument(const std::string& name, std::size_t index) const {
  auto waveform = lookup_ ? lookup_(name) : nullptr;
  if (!waveform) throw CustomFunctionsValueException(formatMessageS(221, name), index);
  if (waveform->duplicateName && warning_)
    warning_(formatMessageSS(229, name, waveform->file ? waveform->file->path : waveform->name));
  if (loader_) {
    try {
      loader_(waveform);
    } catch (const CustomFunctionsValueException&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;  // the computer's memory, not the file's fault
    } catch (const std::exception& e) {
      throw CustomFunctionsValueException(e.what(), index);
    }
  }
  return waveform;
}

std::uint32_t PlayContext::longestWaveformLength() const {
  std::uint32_t longest = 0;
  for (const auto& core : slots_) {
    for (const auto& slot : core) {
      if (slot.value.argKind == akARG) break;
      if (slot.value.varType == vtCONST) continue;
      const std::string text = playValueText(slot.value);
      if (text.empty()) continue;
      const auto waveform = lookup_ ? lookup_(text) : nullptr;
      if (!waveform) throw CustomFunctionsValueException(formatMessageS(227, text), 0);
      if (!holdsData(*waveform)) throw CustomFunctionsValueException(formatMessage(228), 0);
      longest = std::max(longest, lengthOf(*waveform));
    }
  }
  return longest;
}

std::int32_t parsePlayRate(const std::vector<EvalResultValue>& arguments, std::size_t end,
                           const std::string& functionName, bool shifted) {
  if (end >= arguments.size()) return shifted ? 5 : -1;
  if (arguments.size() - end > 1) throw CustomFunctionsValueException(formatMessageS(232, functionName), end);
  return toPlayRate(arguments[end], functionName, shifted);
}

std::int32_t toPlayRate(const EvalResultValue& value, const std::string& functionName, bool shifted) {
  if (value.varType != vtCONST && value.varType != vtCVAR)
    throw CustomFunctionsException(formatMessageSS(155, functionName, varTypeName(value.varType)));
  const std::int32_t rate = value.value.toInt();
  return shifted ? rate - 2 : rate;
}

bool firstSlotEmpty(const std::vector<EvalResultValue>& values) {
  return values.size() >= 2 && playValueText(values.front()).empty();
}

std::uint64_t playCycles(std::uint32_t deviceType, std::uint64_t samples, std::int32_t rate) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  const std::uint32_t r = rate >= 0 ? static_cast<std::uint32_t>(rate) : 0;
  const unsigned __int128 scale = r < 64 ? static_cast<unsigned __int128>(1) << r : 0;
  const auto scaled = [&](std::uint64_t base, unsigned divisor) -> unsigned __int128 {
    if (scale == 0) return static_cast<unsigned __int128>(most) * divisor;  // beyond any register
    return static_cast<unsigned __int128>(base) * scale / divisor;
  };
  const auto clamp = [&](unsigned __int128 v) { return v > most ? most : static_cast<std::uint64_t>(v); };
  if (deviceType == 2) {  // Corvan
    const unsigned __int128 c = scaled(samples + 7, 8);
    return c > 3 ? clamp(c - 3) : 0;
  }
  return clamp(scaled(samples + 3, 4));
}

std::int32_t waitRegisterCycles(std::uint64_t cycles) {
  if (cycles > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    throw CustomFunctionsException(formatMessageArgs(5, cycles, 32));
  return static_cast<std::int32_t>(cycles);
}

}  // namespace qorvex::awg
