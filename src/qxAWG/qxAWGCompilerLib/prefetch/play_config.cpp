#include "qxAWG/qxAWGCompilerLib/prefetch/play_config.hpp"

namespace qorvex::awg {

std::uint32_t PlayConfig::toWord(std::int32_t defaultRate) const {
  const std::int32_t effectiveRate = rate >= 0 ? rate : defaultRate;
  const bool silent = hold || noWaveform;
  std::uint32_t word = silent ? 1u : static_cast<std::uint32_t>(channelMask) & 3u;
  if (effectiveRate >= 0) word |= (static_cast<std::uint32_t>(effectiveRate) & 0xfu) << 2;
  word |= (hold ? 636u : static_cast<std::uint32_t>(waveSelect) & 0x3fffu) << 6;
  if (auxOutput) word |= (static_cast<std::uint32_t>(channelMask) & 3u) << 20;
  if (effectiveRate < 0) word |= 1u << 22;
  if (silent) word |= 1u << 23;
  word |= (static_cast<std::uint32_t>(markerBits) & 0xfu) << 24;
  word |= (static_cast<std::uint32_t>(modeBits) & 3u) << 28;
  word |= (static_cast<std::uint32_t>(precompFlags) & 3u) << 30;
  return word;
}

bool configsEqual(const PlayConfig& a, const PlayConfig& b) {
  const bool same = a.channelMask == b.channelMask && a.rate == b.rate && a.waveSelect == b.waveSelect &&
                    a.auxOutput == b.auxOutput && a.markerBits == b.markerBits && a.modeBits == b.modeBits &&
                    a.precompFlags == b.precompFlags && a.noWaveform == b.noWaveform;
  if (!same) return false;
  return b.rate > 0 ? a.hold == b.hold : true;
}

}  // namespace qorvex::awg
