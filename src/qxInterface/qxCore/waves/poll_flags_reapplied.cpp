#include "qxInterface/qxCore/waves/poll_flags_reapplied.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/placeholder_walk.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "qxInterface/qxCore/waves/sample_loss_detector.hpp"

namespace qorvex {
namespace {

// A placeholder of demodulator samples is known by its bytes (NaN values, no
// padding); other element types may hold their default as a real value.
template <typename T>
bool knownPlaceholder(const T& element) {
  if constexpr (std::is_same_v<T, CoreDemodSample>) {
    const T made = placeholderSample<T>(element.timestamp);
    return std::memcmp(&made, &element, sizeof(T)) == 0;
  } else {
    return false;
  }
}

template <typename T>
bool reapplyTo(qxData<T>& node, int flags, int gatheredFlags, const SampleStreamEnds::End* startedFrom) {
  const bool fill = (flags & kPollFlagFill) != 0;
  const bool detect = (flags & kPollFlagDetect) != 0;
  const bool throwOnLoss = (flags & kPollFlagThrow) != 0;
  if (node.chunks.size() != 1) {
    node.setFill(fill);
    node.setDetect(detect);
    node.setThrow(throwOnLoss);
    return false;
  }
  auto& chunk = node.lastDataChunk();
  auto& data = chunk.data;
  // The loss these samples hold was raised by the poll that met it.
  const bool raisedBefore = chunk.dataloss && node.lossDetector.lossRaised();
  if ((gatheredFlags & kPollFlagFill) != 0) std::erase_if(data, [](const T& e) { return knownPlaceholder(e); });

  std::vector<std::uint64_t> timestamps(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) timestamps[i] = data[i].timestamp;
  auto [state, missing, detector] = recheckSamples(timestamps, flags, startedFrom);
  // Loss seen when the samples came stays seen: data the connection dropped,
  // or gaps a fill of then has closed.
  state.dataloss = state.dataloss || chunk.dataloss;
  state.blockloss = state.blockloss || chunk.blockloss;
  if (detect || fill) {
    state.ratechange = state.ratechange || chunk.ratechange;
    state.invalidtimestamp = state.invalidtimestamp || chunk.invalidtimestamp;
  }
  if (!missing.empty()) {
    // Where an append puts them.
    std::vector<T> merged;
    merged.reserve(data.size() + missing.size());
    walkWithPlaceholders(
        data.size(), [&](std::uint64_t i) { return data[i].timestamp; }, missing,
        [&](std::uint64_t timestamp) { merged.push_back(placeholderSample<T>(timestamp)); },
        [&](std::uint64_t from, std::uint64_t to) {
          merged.insert(merged.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                        data.begin() + static_cast<std::ptrdiff_t>(to));
        });
    data.swap(merged);
  }
  const std::uint64_t trigger = chunk.trigger;
  const std::uint64_t lastTimestamp = chunk.lastTimestamp;
  static_cast<SampleLossState&>(chunk) = state;
  chunk.trigger = trigger;
  chunk.lastTimestamp = lastTimestamp;
  if (!data.empty()) node.lossDetector = detector;
  const bool raise = throwOnLoss && state.dataloss && !raisedBefore;
  if (raise || raisedBefore) node.lossDetector.noteLossRaised();
  return raise;
}

}  // namespace

RecheckedSamples recheckSamples(std::span<const std::uint64_t> timestamps, int flags,
                                const SampleStreamEnds::End* startedFrom) {
  RecheckedSamples r;
  r.state.fill = (flags & kPollFlagFill) != 0;
  r.state.detect = (flags & kPollFlagDetect) != 0;
  r.state.throwOnLoss = (flags & kPollFlagThrow) != 0;
  if (startedFrom != nullptr) {
    r.detector = startedFrom->detector;
    // Appends without loss handling move only the chunk's last timestamp on.
    if (!r.detector.valid() && startedFrom->lastTimestamp != 0) {
      SampleLossState untouched;
      const std::uint64_t last[] = {startedFrom->lastTimestamp};
      r.detector.detectMissingTimestamps(last, untouched);
    }
    r.state.mindelta = startedFrom->mindelta;
    r.state.deviationPending = startedFrom->deviationPending;
    if (startedFrom->lossPending && (r.state.detect || r.state.fill)) r.state.dataloss = r.state.blockloss = true;
  }
  // Samples taken without detection left the spacing unknown: the smallest
  // step among them is it (a gap is longer), so that a gap right after the
  // stream end is not taken for the spacing.
  if (r.state.mindelta == 0 && timestamps.size() >= 2) {
    std::uint64_t smallest = 0;
    for (std::size_t i = 1; i < timestamps.size(); ++i) {
      const std::uint64_t step = timestamps[i] - timestamps[i - 1];
      if (timestamps[i] > timestamps[i - 1] && (smallest == 0 || step < smallest)) smallest = step;
    }
    r.state.mindelta = smallest;
  }
  try {
    r.missing = r.detector.detectMissingTimestamps(timestamps, r.state);
  } catch (const detail::InvalidTimeDeltaException& invalid) {
    r.missing = invalid.timestamps;
  }
  return r;
}

bool reapplyPollFlags(QxNode& node, int flags, int gatheredFlags, const SampleStreamEnds::End* startedFrom) {
  bool raise = false;
  const auto tryType = [&]<typename T>(bool sampleStream) {
    auto* typed = asData<T>(&node);
    if (typed == nullptr) return false;
    if (sampleStream && !typed->chunks.empty()) {
      raise = reapplyTo(*typed, flags, gatheredFlags, startedFrom);
    } else {
      typed->setFill((flags & kPollFlagFill) != 0);
      typed->setDetect((flags & kPollFlagDetect) != 0);
      typed->setThrow((flags & kPollFlagThrow) != 0);
    }
    return true;
  };
  const bool equisampled = node.isEquisampled();
  const bool known = tryType.template operator()<CoreDemodSample>(true) ||
                     tryType.template operator()<CoreAuxInSample>(true) ||
                     tryType.template operator()<CoreDioSample>(true) ||
                     tryType.template operator()<CoreCounterSample>(true) ||
                     tryType.template operator()<CoreImpedanceSample>(true) ||
                     tryType.template operator()<CoreDouble>(equisampled) ||
                     tryType.template operator()<CoreInteger>(equisampled) ||
                     tryType.template operator()<CoreComplex>(equisampled);
  if (!known) {
    node.setFill((flags & kPollFlagFill) != 0);
    node.setDetect((flags & kPollFlagDetect) != 0);
    node.setThrow((flags & kPollFlagThrow) != 0);
  }
  return raise;
}

}  // namespace qorvex
