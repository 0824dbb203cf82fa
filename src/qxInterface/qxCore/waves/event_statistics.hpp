#pragma once
// Base of the sweeper's per-node statistics over the samples of its events.
#include <qorvex/records.h>

#include <cstdint>

#include "qxInterface/qxCore/waves/sweeper_statistics.hpp"

namespace qorvex::detail {

class EventStatistics {
public:
  EventStatistics(bool timestampReference, std::uint64_t entryIndex, std::uint64_t channelIndex,
                  bool accumulatorOption)
      : timestampReference_(timestampReference),
        accumulatorOption_(accumulatorOption),
        entryIndex_(entryIndex),
        channelIndex_(channelIndex) {}
  virtual ~EventStatistics() = default;

  // Puts the element type's own accumulator kind, empty, in place.
  virtual void reset() = 0;
  // Feeds the event's values from eventIndex() on; true when targetCount is reached.
  virtual bool process(const QXEvent& event, std::uint64_t startTimestamp, std::uint64_t targetCount) {
    return false;
  }

  std::uint64_t count() const { return accumulator.count(); }
  std::uint64_t lastTimestamp() const noexcept { return lastTimestamp_; }
  void setLastTimestamp(std::uint64_t t) noexcept { lastTimestamp_ = t; }
  std::uint64_t pointIndex() const noexcept { return pointIndex_; }
  void setPointIndex(std::uint64_t i) noexcept { pointIndex_ = i; }
  std::uint64_t eventIndex() const noexcept { return eventIndex_; }
  void setEventIndex(std::uint64_t i) noexcept { eventIndex_ = i; }
  std::uint64_t channelIndex() const noexcept { return channelIndex_; }
  std::uint64_t entryIndex() const noexcept { return entryIndex_; }
  bool timestampReference() const noexcept { return timestampReference_; }
  bool accumulatorOption() const noexcept { return accumulatorOption_; }

  StatisticsHolder accumulator;

private:
  std::uint64_t lastTimestamp_ = 0;
  bool timestampReference_;
  bool accumulatorOption_;
  std::uint64_t entryIndex_;
  std::uint64_t channelIndex_;
  std::uint64_t pointIndex_ = 0;
  std::uint64_t eventIndex_ = 0;
};

}  // namespace qorvex::detail
