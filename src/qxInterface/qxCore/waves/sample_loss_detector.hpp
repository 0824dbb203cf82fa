#pragma once
// Sample-loss detection over the timestamps of received sample blocks.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "utils/exception/qx_exception.hpp"

namespace qorvex {

// Leading fields of every data chunk, and the per-path state of the
// missing-sample handler. `throwOnLoss` holds the THROW poll flag.
struct SampleLossState {
  bool detect = false;
  bool fill = false;
  bool throwOnLoss = false;
  std::uint64_t mindelta = 0;  // expected spacing in ticks; 0 while unknown
  bool deviationPending = false;
  bool dataloss = false;
  bool blockloss = false;
  bool ratechange = false;
  bool invalidtimestamp = false;
  std::uint64_t trigger = 0;
  std::uint64_t lastTimestamp = 0;

  friend bool operator==(const SampleLossState&, const SampleLossState&) = default;
};

namespace detail {
// A gap that is no whole multiple of the spacing while filling. Carries the
// missing timestamps gathered before it and the block index of the sample
// that ends the gap (0: the gap before the block's first sample).
class InvalidTimeDeltaException : public QXException {
public:
  InvalidTimeDeltaException(std::vector<std::uint64_t> timestamps, std::size_t index)
      : timestamps(std::move(timestamps)), index(index) {}

  std::vector<std::uint64_t> timestamps;
  std::size_t index;
};
}  // namespace detail

// "Illegal timestamp 0x<new> < 0x<last> (last) detected.": a warning the first
// time in a logging run, a debug record after that.
void logIllegalTimestamp(std::uint64_t newer, std::uint64_t last);

// Stores `timestamp` as the state's lastTimestamp, warning when it goes back.
void updateLastTimestamp(SampleLossState& state, std::uint64_t timestamp);

// Appends the timestamps missing between previous and current (at most
// 9,999 per gap). Throws InvalidTimeDeltaException when the gap is no whole
// multiple of state.mindelta (which must not be 0).
void fillMissingTimestamps(std::uint64_t current, std::uint64_t previous, SampleLossState& state,
                           std::vector<std::uint64_t>& list, std::size_t index);

class SampleLossDetector {
public:
  // Checks one block of timestamps (arrival order) against the state's spacing
  // and returns the missing timestamps when the state asks for filling.
  // Throws detail::InvalidTimeDeltaException; the detector then keeps its
  // previous values.
  std::vector<std::uint64_t> detectMissingTimestamps(std::span<const std::uint64_t> timestamps,
                                                     SampleLossState& state);
  // The same check for one equisampled vector; never fills.
  void checkEquisampledBlock(std::uint64_t firstTimestamp, std::uint64_t spacing, std::uint64_t count,
                             SampleLossState& state);

  std::uint64_t lastTimestamp() const noexcept { return lastTimestamp_; }
  bool valid() const noexcept { return valid_; }

  // A loss is raised once, by the poll that met it: the loss flag stays set
  // on the samples that follow, but only loss found after the raise is
  // raised again.
  bool lossRaised() const noexcept { return lossRaised_; }
  void noteLossRaised() noexcept { lossRaised_ = true; }

private:
  std::uint64_t lastTimestamp_ = 0;
  bool valid_ = false;
  bool lossRaised_ = false;
};

}  // namespace qorvex
