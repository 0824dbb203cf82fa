#pragma once
// Per-path statistics of one sweep point: which samples of a polled event
// count for the point (those after its settling deadline) and when the point
// has enough of them. One class per element type of the path's data.
#include <qorvex/records.h>

#include <cstdint>
#include <memory>
#include <string>

#include "qxInterface/qxCore/waves/event_statistics.hpp"

namespace qorvex {

using detail::EventStatistics;

// Element types whose samples are averaged; every other type counts nothing.
enum class StatisticsElement {
  plainDouble,
  plainInteger,
  counter,
  auxIn,
  demodulator,
  impedance,
  nonCounting,
};

// The base's entry index is the path's device index, its channel index the
// demodulator or impedance unit, its point index the next point the path
// fills and its event index where the last block completed a point.
template <StatisticsElement E>
class BasicEventStatistics final : public EventStatistics {
public:
  BasicEventStatistics(bool timestamped, std::uint64_t deviceIndex, std::uint64_t elementIndex, bool phaseUnwrap)
      : EventStatistics(timestamped, deviceIndex, elementIndex, phaseUnwrap) {
    BasicEventStatistics::reset();
  }

  void reset() override;
  // Adds the block's samples later than `deadline`, from the event index on;
  // true, with the event index at the stopping sample, once `required`
  // samples were counted before a sample is looked at.
  bool process(const QXEvent& block, std::uint64_t deadline, std::uint64_t required) override;
};

// The statistics of a path whose events have `valueType`; the API level
// decides how byte arrays with timestamps are kept. Throws QXException
// "Unknown event type." for types that are never averaged nor ignored.
std::shared_ptr<EventStatistics> makeEventStatistics(std::uint32_t valueType, std::int64_t apiLevel,
                                                     std::uint64_t deviceIndex, std::uint64_t elementIndex,
                                                     bool phaseUnwrap);

// The number in the fourth "/"-separated part of the path (3 of
// "/dev8/demods/3/sample"); 0 for shorter paths. A part that is no number throws.
std::uint64_t elementIndexFromPath(const std::string& path);

// Value types of demodulator (3) and impedance (68) samples carry a phase.
bool isPhaseValueType(std::uint32_t valueType) noexcept;

}  // namespace qorvex
