#include "qxInterface/qxCore/waves/sample_loss_detector.hpp"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "logging/log_run.hpp"
#include "logging/logger.hpp"

namespace qorvex {
namespace {

constexpr std::uint64_t kBoundaryTolerance = 15;
constexpr std::uint64_t kInBlockTolerance = 16;
constexpr std::uint64_t kMaxFillPerGap = 10000;

// |a - b| of two tick counts taken as a signed difference.
std::uint64_t absDifference(std::uint64_t a, std::uint64_t b) noexcept {
  return a >= b ? a - b : b - a;
}

void recordLoss(SampleLossState& state) noexcept {
  state.deviationPending = false;
  state.dataloss = true;
  state.blockloss = true;
}

// A spacing off the expected one: the second in a row is a rate change.
void recordDeviation(SampleLossState& state, std::uint64_t spacing) noexcept {
  if (state.deviationPending) {
    state.deviationPending = false;
    state.mindelta = spacing;
    state.ratechange = true;
  } else {
    state.deviationPending = true;
  }
}

void recordExpected(SampleLossState& state) noexcept {
  if (state.deviationPending) recordLoss(state);
}

// One step from a timestamp to the next, judged by the same rule whether it
// falls inside a block or between two: a step back is an invalid time delta
// (a repeated frame, a device clock set back), neither a spacing nor a loss;
// the others are measured against the expected spacing.
void checkStep(std::uint64_t previous, std::uint64_t current, std::uint64_t tolerance, SampleLossState& state) {
  if (current < previous) {
    logIllegalTimestamp(current, previous);
    state.invalidtimestamp = true;
    return;
  }
  const std::uint64_t spacing = current - previous;
  if (state.mindelta == 0) {
    state.mindelta = spacing;
  } else if (absDifference(spacing, state.mindelta) <= tolerance) {
    recordExpected(state);
  } else {
    recordDeviation(state, spacing);
  }
}

}  // namespace

void logIllegalTimestamp(std::uint64_t newer, std::uint64_t last) {
  // A server that repeats its frames would otherwise fill the log with one
  // warning per frame: the first of a logging run is a warning, the rest
  // debug records.
  static std::atomic<std::uint64_t> warnedInRun{~std::uint64_t{0}};
  const std::uint64_t run = logging::runNumber();
  const bool first = warnedInRun.exchange(run) != run;
  char text[64];
  std::snprintf(text, sizeof text, "0x%016" PRIx64 " < 0x%016" PRIx64, newer, last);
  QX_LOG_LEVEL(static_cast<int>(first ? logging::Severity::warning : logging::Severity::debug))
      << "Illegal timestamp " << text << " (last) detected.";
}

void updateLastTimestamp(SampleLossState& state, std::uint64_t timestamp) {
  if (timestamp < state.lastTimestamp) logIllegalTimestamp(timestamp, state.lastTimestamp);
  state.lastTimestamp = timestamp;
}

void fillMissingTimestamps(std::uint64_t current, std::uint64_t previous, SampleLossState& state,
                           std::vector<std::uint64_t>& list, std::size_t index) {
  // A sample that does not move forward leaves no hole to fill.
  if (current <= previous || state.mindelta == 0) return;
  const std::uint64_t gap = current - previous;
  if (gap % state.mindelta != 0) {
    state.invalidtimestamp = true;
    ::boost::throw_exception(detail::InvalidTimeDeltaException(list, index),
                             ::boost::source_location("SampleLossDetector", 0, "fillMissingTimestamps"));
  }
  const std::uint64_t m = std::min(gap / state.mindelta, kMaxFillPerGap);
  for (std::uint64_t k = 1; k < m; ++k) list.push_back(previous + k * state.mindelta);
}

std::vector<std::uint64_t> SampleLossDetector::detectMissingTimestamps(std::span<const std::uint64_t> t,
                                                                       SampleLossState& state) {
  std::vector<std::uint64_t> missing;
  const std::size_t n = t.size();
  if (n == 0) return missing;

  // Loss found in this block (the state's flag keeps loss found before);
  // also when the fill below throws.
  struct BlockLoss {
    SampleLossState& state;
    bool& raised;
    const bool before = std::exchange(state.dataloss, false);
    ~BlockLoss() {
      if (state.dataloss) raised = false;
      state.dataloss = state.dataloss || before;
    }
  } blockLoss{state, lossRaised_};

  if (state.detect || state.fill) {
    // Boundary between the previous block and this one.
    if (valid_) checkStep(lastTimestamp_, t[0], kBoundaryTolerance, state);
    // Inside the block.
    if (n >= 2) {
      if (state.mindelta == 0 && t[1] > t[0]) state.mindelta = t[1] - t[0];
      if (state.mindelta != 0 && t[n - 1] >= t[0] && state.mindelta * (n - 1) == t[n - 1] - t[0] &&
          std::is_sorted(t.begin(), t.end())) {
        recordExpected(state);
      } else {
        for (std::size_t i = 1; i < n; ++i) checkStep(t[i - 1], t[i], kInBlockTolerance, state);
      }
    }
    // Fill stage.
    if (state.fill && (blockLoss.before || state.dataloss) && state.mindelta != 0) {
      if (state.ratechange) {
        state.invalidtimestamp = true;
      } else {
        try {
          // A block that starts before the last sample has no gap to fill there.
          if (valid_ && t[0] >= lastTimestamp_) fillMissingTimestamps(t[0], lastTimestamp_, state, missing, 0);
          for (std::size_t i = 1; i < n; ++i) fillMissingTimestamps(t[i], t[i - 1], state, missing, i);
        } catch (const detail::InvalidTimeDeltaException&) {
          // The block's samples are kept all the same: the stream goes on
          // from its last one. Left behind, every later block would be
          // measured from before the jump, refused or filled up to it.
          lastTimestamp_ = t[n - 1];
          valid_ = true;
          throw;
        }
      }
    }
  }
  lastTimestamp_ = t[n - 1];
  valid_ = true;
  return missing;
}

void SampleLossDetector::checkEquisampledBlock(std::uint64_t firstTimestamp, std::uint64_t spacing,
                                               std::uint64_t count, SampleLossState& state) {
  if (count == 0) return;
  if (state.detect) {
    if (valid_ && lastTimestamp_ + spacing != firstTimestamp) {
      state.dataloss = true;
      state.blockloss = true;
      lossRaised_ = false;
    }
    if (state.mindelta != 0 && state.mindelta != spacing) {
      state.deviationPending = false;
      state.ratechange = true;
    }
    state.mindelta = spacing;
  }
  lastTimestamp_ = firstTimestamp + spacing * (count - 1);
  valid_ = true;
}

}  // namespace qorvex
