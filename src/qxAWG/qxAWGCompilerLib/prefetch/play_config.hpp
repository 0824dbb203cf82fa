#pragma once
// The configuration of one play, packed into the word the play instruction
// sequence loads.
#include <cstdint>

namespace qorvex::awg {

struct PlayConfig {
  std::int32_t channelMask = -1;
  std::int32_t rate = 0;        // -1: none given, the global rate applies
  std::int32_t waveSelect = 0;  // 14 bits
  std::uint8_t auxOutput = 0;
  std::int32_t markerBits = 0;
  std::int32_t modeBits = 0;
  std::int32_t precompFlags = 0;
  std::uint8_t callerFlag = 0;  // passed through for the planner, never compared
  std::uint8_t hold = 0;
  std::uint8_t noWaveform = 0;

  // defaultRate stands in for a negative rate.
  std::uint32_t toWord(std::int32_t defaultRate) const;
};

// Equal in every compared field; hold counts only when b's rate is above 0
// (so the comparison is not symmetric).
bool configsEqual(const PlayConfig& a, const PlayConfig& b);
inline bool configsDiffer(const PlayConfig& a, const PlayConfig& b) { return !configsEqual(a, b); }

}  // namespace qorvex::awg
