// Sweeps stepped by the waveform generator: its sweep unit applies each point
// (or its own program steps through the points) and a trigger bit in the
// streamed samples tells when a point has been applied.
#include <cmath>

#include "logging/logger.hpp"
#include "modules/sweeper/general_sweeper.hpp"
#include "modules/sweeper/sweep_count.hpp"
#include "qxInterface/qxCore/nodes/event_access.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/node_path.hpp"

namespace qorvex {
namespace {

constexpr const char* kSweepUnit = "raw/awgs/0/sweeps/0/";

struct SampleLayout {
  std::uint64_t stride;
  std::uint64_t triggerOffset;
};

}  // namespace

void throwStructValueMissing() {
  QX_THROW(QXAPIException("QXEvent struct does not contain selected element."));
}

void GeneralSweeper::writeIntOnAllDevices(const std::string& relative, std::int64_t value) {
  for (const DeviceRecord& d : devices_) getSession().setInt(NodePath("/" + d.serial + "/" + relative), value);
}

void GeneralSweeper::writeDoubleOnAllDevices(const std::string& relative, double value) {
  for (const DeviceRecord& d : devices_) getSession().setDouble(NodePath("/" + d.serial + "/" + relative), value);
}

void GeneralSweeper::setupAwgSweep() {
  const std::string unit = kSweepUnit;
  try {
    writeIntOnAllDevices(unit + "enable", 0);
    writeDoubleOnAllDevices(unit + "duration", 100);
    writeIntOnAllDevices(unit + "mode", gridIsAwgTrigger_ ? 0 : 1);
    if (gridIsAwgTrigger_) {
      writeIntOnAllDevices(unit + "count", static_cast<std::int64_t>(samplecount_));
    } else {
      writeIntOnAllDevices(unit + "count", 1);
      for (const DeviceRecord& d : devices_) {
        getSession().setString(NodePath("/" + d.serial + "/" + unit + "node"), "/" + d.serial + "/" + gridNode_);
      }
    }
    writeIntOnAllDevices(unit + "enable", 1);
  } catch (const QXException&) {
    QX_LOG(warning) << "Could not restart AWG. Is the AWG available on the specified device?";
  }
}

bool GeneralSweeper::processAwgTriggers(double timebase) {
  const QXEvent& e = *eventBuffer_;
  SampleLayout layout{};
  switch (e.valueType) {
    case 3: layout = {64, 44}; break;   // demodulator samples
    case 46: layout = {16, 12}; break;  // counter samples
    case 68: layout = {80, 44}; break;  // impedance samples
    default: return false;
  }
  if (e.count == 0) return false;
  auto timestampOf = [&](std::uint64_t i) { return detail::readField<std::uint64_t>(e, detail::recordOffset(i, layout.stride)); };
  const std::uint64_t newest = timestampOf(e.count - 1);
  if (lastProcessedTimestamp_ >= newest) return false;  // this block was scanned already
  const std::uint64_t n = pointOrder_.size();
  if (pointsSet_ >= n) {
    QX_LOG(status) << "Large trigger index " << pointsSet_;
  }
  bool assigned = false;
  std::uint64_t announced = gridIsAwgTrigger_ ? pointsSet_ : 0;
  for (std::uint64_t i = 0; i < e.count; ++i) {
    const auto word = detail::readField<std::uint32_t>(e, detail::recordOffset(i, layout.stride) + layout.triggerOffset);
    if (word & awgTriggerMask_) {
      // The generator's own step count runs ahead: the points it stepped past without a trigger are lost.
      const std::uint64_t step = word >> 18;
      if (gridIsAwgTrigger_ && announced < step) {
        const std::uint64_t missed = step - announced;
        if (pointsSet_ + missed >= n) break;
        for (std::uint64_t k = 0; k < missed; ++k) skippedPoints_[pointOrder_[pointsSet_ + k]] = 1;
        pointsSet_ += missed;
      }
      if (!(lastTriggerBits_ & awgTriggerMask_) && pointsSet_ < n) {
        const std::uint64_t q = pointOrder_[pointsSet_];
        setTimestamps_[q] = timestampOf(i);
        settledTimestamps_[q] = setTimestamps_[q] + sweepCount(std::ceil(pointSettlingTime_[q] / timebase),
                                                               "clock ticks of settling (settling/time, settling/tc)");
        ++pointsSet_;
        assigned = true;
        announced = gridIsAwgTrigger_ ? pointsSet_ : 0;
      }
    }
    lastTriggerBits_ = word;
  }
  lastProcessedTimestamp_ = newest;
  return assigned;
}

}  // namespace qorvex
