#pragma once
// Flags given with every poll.
namespace qorvex {

inline constexpr int kPollFlagDefault = 0x0000;
inline constexpr int kPollFlagFill = 0x0001;    // fill holes
inline constexpr int kPollFlagAlign = 0x0002;   // align the demodulator nodes of the tree
inline constexpr int kPollFlagThrow = 0x0004;   // raise ApiSampleLossException on loss
inline constexpr int kPollFlagDetect = 0x0008;  // detect data loss holes

}  // namespace qorvex
