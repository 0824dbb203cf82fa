#pragma once
// The arguments of one play built-in call: channel numbers and waveforms
// spread over the cores of a program by channel, the optional rate, and the
// common play length. One PlayContext lives for one call.
#include "qxAWG/qxAWGCompilerLib/front-end/value.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qorvex::awg {

class Waveform;

// One waveform argument of a core and the core-local channels (from 1) it
// plays on. A const value holding -1 is a placeholder: a further channel
// of a multi-channel waveform.
struct PlaySlot {
  EvalResultValue value;
  std::vector<std::int32_t> channels;
};

class PlayContext {
public:
  // The registered waveform of a name, or null.
  using WaveformLookup = std::function<std::shared_ptr<Waveform>(const std::string&)>;
  // Reads a file waveform's samples when they are not read yet; throws on a file error.
  using WaveformLoader = std::function<void(const std::shared_ptr<Waveform>&)>;
  using WarningCallback = std::function<void(const std::string&)>;

  PlayContext(std::uint16_t channelsPerCore, std::uint64_t coreCount, WaveformLookup lookup,
              WarningCallback warning, std::string functionName, WaveformLoader loader = {});

  // Appends the value to the core of a 0-based global channel position;
  // false when the position is not below the channel limit.
  bool addSlot(std::size_t position, const EvalResultValue& value);
  // Fills the slot lists; returns the index just after the last string or
  // wave argument (the end of the waveform part).
  std::size_t parseArguments(const std::vector<EvalResultValue>& arguments);
  std::size_t parseNumberedChannels(const std::vector<EvalResultValue>& arguments, std::size_t first,
                                    std::size_t end);
  std::size_t parseUnnumberedChannels(const std::vector<EvalResultValue>& arguments, std::size_t first,
                                      std::size_t end);
  // The named waveform for the argument at index; read from its file if need be.
  std::shared_ptr<Waveform> waveformArgument(const std::string& name, std::size_t index) const;
  // The longest waveform any slot names, 0 when none.
  std::uint32_t longestWaveformLength() const;

  const std::vector<PlaySlot>& slots(std::size_t core) const { return slots_.at(core); }
  std::size_t coreCount() const { return slots_.size(); }
  std::uint16_t channelsPerCore() const { return channelsPerCore_; }
  std::uint16_t channelLimit() const { return channelLimit_; }
  bool hasParameter() const { return parameter_; }
  const std::string& functionName() const { return functionName_; }

private:
  WaveformLookup lookup_;
  WaveformLoader loader_;
  WarningCallback warning_;
  std::string functionName_;
  std::uint16_t channelsPerCore_;
  std::uint16_t channelLimit_;
  std::vector<std::vector<PlaySlot>> slots_;
  bool parameter_ = false;
};

// The text a value names a waveform by; empty for a value without one.
std::string playValueText(const EvalResultValue& value);

// The values of a core's slots without the placeholders.
std::vector<EvalResultValue> slotWaveformValues(const std::vector<PlaySlot>& slots);

// The rate after the waveform part: the one argument there, else 5 when
// shifted and -1 when not; more than one is an error.
std::int32_t parsePlayRate(const std::vector<EvalResultValue>& arguments, std::size_t end,
                           const std::string& functionName, bool shifted);
// A const or cvar rate; shifted rates are given 2 higher than they apply.
std::int32_t toPlayRate(const EvalResultValue& value, const std::string& functionName, bool shifted);

// At least two values and the first names no waveform: a one-channel
// waveform then plays on the second channel.
bool firstSlotEmpty(const std::vector<EvalResultValue>& values);

// Sequencer cycles a play of n samples at the rate takes, in 64 bits.
std::uint64_t playCycles(std::uint32_t deviceType, std::uint64_t samples, std::int32_t rate);
// The cycle count as the wait register takes it; a longer wait is an error
// rather than a wrapped, too short one.
std::int32_t waitRegisterCycles(std::uint64_t cycles);

}  // namespace qorvex::awg
