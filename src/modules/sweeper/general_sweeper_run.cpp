// The general sweeper's run step: sets one grid point after the other, waits
// for the new value to reach the instruments and the filters to settle,
// averages every subscribed path's data into its statistics and writes each
// completed point into the result history.
#include <algorithm>
#include <sstream>
#include <chrono>
#include <cmath>
#include <thread>

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/regex.hpp>

#include "logging/console_warning.hpp"
#include "modules/common/save_background.hpp"
#include "modules/sweeper/general_sweeper.hpp"
#include "modules/sweeper/sweep_count.hpp"
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/event_access.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/path_signal_pair.hpp"
#include "utils/node_path.hpp"
#include "utils/text/ascii_case.hpp"

namespace qorvex {
namespace {

std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::uint64_t ticksUp(double seconds, double timebase) {
  return sweepCount(std::ceil(seconds / timebase), "clock ticks of settling (settling/time, settling/tc)");
}
std::uint64_t ticksDown(double seconds, double timebase) {
  return sweepCount(std::floor(seconds / timebase), "clock ticks of settling (settling/time, settling/tc)");
}

// First 64-bit word of element i: its device timestamp.
std::uint64_t elementTimestamp(const QXEvent& event, std::uint64_t i, std::uint64_t stride) {
  return detail::readField<std::uint64_t>(event, detail::recordOffset(i, stride));
}

}  // namespace

bool GeneralSweeper::pollEvent() {
  getSession().pollEventRaw(*eventBuffer_, 500);
  readIndex_ = 0;
  return !eventEmpty();
}

bool GeneralSweeper::eventEmpty() const {
  return eventBuffer_->valueType == 0 || eventBuffer_->count == 0 || readIndex_ >= eventBuffer_->count;
}

void GeneralSweeper::setIntOnAllDevices(const std::string& relative, std::int64_t value) {
  for (const DeviceRecord& d : devices_) getSession().asyncSetInt(NodePath("/" + d.serial + "/" + relative), value);
}

void GeneralSweeper::setDoubleOnAllDevices(const std::string& relative, double value) {
  for (const DeviceRecord& d : devices_) getSession().asyncSetDouble(NodePath("/" + d.serial + "/" + relative), value);
}

void GeneralSweeper::setAndReportOnAllDevices(const std::string& relative, double value) {
  ClientSession& session = getSession();
  for (const DeviceRecord& d : devices_) {
    const NodePath p("/" + d.serial + "/" + relative);
    if (d.isTolm) {
      session.setDouble(p, value);
      session.echoDevice(d.serial);
      session.getAsPollData(p);
    } else {
      session.syncSetDouble(p, value);
    }
  }
}

void GeneralSweeper::echoAllDevices() {
  for (const DeviceRecord& d : devices_) getSession().echoDevice(d.serial);
}

void GeneralSweeper::loopStep() {
  processPendingRequests();
  if (clearHistory) {
    std::lock_guard lock(stateMutex);
    if (!history_.empty()) history_.limitHistory(0);
    clearHistory = false;
    clearHistoryParam_->setInt(0);
  }
  std::string path;  // of the event polled in this step, if any
  if (isFinishedFlagSet()) {
    waitForRequests(std::chrono::milliseconds(10));
  } else if (pollEvent()) {
    path = eventPathLowerCase(*eventBuffer_);
    auto it = statistics_.find(path);
    EventStatistics* s = it != statistics_.end() ? it->second.get() : updateStatsList(path);
    if (s) {
      if (!s->timestampReference()) {
        s->setLastTimestamp(lastDemodTimestamp_);
      } else if (eventBuffer_->valueType == 3) {
        lastDemodTimestamp_ = s->lastTimestamp();
      }
      if (!devices_.empty()) runStateMachine(path, *s);
    } else if (runState_ == 2 && asciiEndsWithIgnoringCase(path, gridNode_)) {
      // Never destroyed: a thread left running at exit may still read it.
      static const auto& oscillator = *new boost::regex(R"((\/(dev[0-9]+)\/oscs\/([0-9]+)\/)freq$)");
      boost::smatch match;
      if (boost::regex_search(path, match, oscillator) && !devices_.empty()) {
        DeviceRecord* device = findDevice(match[2].str());
        if (!device) device = &devices_.front();
        const bool accepted = acceptGridValueChange(targetGridValue_, 0, *device);
        QX_LOG(debug) << "Oscillator " << match[3].str() << " on device " << device->serial << " result " << accepted;
      }
    }
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!isFinishedFlagSet()) {
    warnIfNothingSubscribed();
    watchDataWait(path);
  }
  history_.saveOnRequest(*save_, firstDeviceType());
  serveReadHandOver(output_, [this](CoreNodeTree& out) {
    if (!devices_.empty()) history_.saveOnRead(*save_, firstDeviceType());
    history_.moveTo(out, !isFinishedFlagSet());
  });
}

// Points complete only on subscribed data: a sweep without any would wait
// for ever without a word. Said once the first point's settling and averaging
// time has passed.
void GeneralSweeper::warnIfNothingSubscribed() {
  if (nothingSubscribedWarned_ || awgcontrol_ || pointCounter_ > 0 || pointOrder_.empty()) return;
  if (std::any_of(subscriptions.begin(), subscriptions.end(), [](const auto& s) { return s.second.user; })) return;
  const std::uint64_t q = pointOrder_.front();
  if (q >= pointSettlingTime_.size() || q >= pointAveragingTc_.size()) return;
  const double due = pointSettlingTime_[q] + averagingTc_ * pointAveragingTc_[q] + averagingTime_ + pointOverhead_;
  if (static_cast<double>(steadyNow() - sweepStartTime_) / 1e9 <= due) return;
  nothingSubscribedWarned_ = true;
  // On the console like the other data waits: a script's user must see it whatever the log settings.
  logging::warnOnConsole("Sweeper: nothing is subscribed, so the sweep gets no data and does not finish. Subscribe "
                         "the node to record (e.g. /" +
                         (devices_.empty() ? std::string("dev...") : devices_.front().serial) +
                         "/demods/0/sample) before execute.");
}

double GeneralSweeper::expectedPointSeconds() const {
  if (pointOrder_.empty()) return 0.0;
  const std::uint64_t q = pointOrder_[std::min<std::uint64_t>(pointCounter_.load(), pointOrder_.size() - 1)];
  double seconds = averagingTime_ + pointOverhead_;
  if (q < pointSettlingTime_.size()) seconds += pointSettlingTime_[q];
  if (q < pointAveragingTc_.size()) seconds += averagingTc_ * pointAveragingTc_[q];
  if (q < pointOnePeriod_.size() && pointOnePeriod_[q] && q < gridValues_.size() && gridValues_[q] > 2e-7)
    seconds += 1.0 / gridValues_[q];
  if (minRate_ > 0.0) seconds += static_cast<double>(averagingSample_) / minRate_;
  return std::isfinite(seconds) ? seconds : 0.0;
}

void GeneralSweeper::watchDataWait(const std::string& polledPath) {
  if (pointOrder_.empty() || devices_.empty()) return;
  const std::uint64_t point = pointCounter_.load();
  if (point != watchedPoint_) {
    watchedPoint_ = point;
    pathsSinceProgress_.clear();
    // Twice the point's own time: slow points are no reason for a warning.
    dataWait_.restart(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(2.0 * expectedPointSeconds())));
    return;
  }
  if (!polledPath.empty()) pathsSinceProgress_.insert(polledPath);
  // Without any subscription warnIfNothingSubscribed says what is wrong.
  if (std::none_of(subscriptions.begin(), subscriptions.end(), [](const auto& s) { return s.second.user; })) return;
  dataWait_.check([this](double waited) { return describeDataWait(waited); });
}

std::string GeneralSweeper::describeDataWait(double waitedSeconds) const {
  std::vector<std::string> missing;
  std::string example;
  for (const auto& [key, entry] : subscriptions) {
    if (!entry.user) continue;
    const std::string path = asciiLowerCopy(entry.path.empty() ? key : entry.path);
    if (example.empty()) example = path;
    if (pathsSinceProgress_.count(path) == 0) missing.push_back(path);
  }
  std::ostringstream detail;
  detail << " (at point " << std::min<std::uint64_t>(pointCounter_.load() + 1, pointOrder_.size()) << " of "
         << pointOrder_.size() << "). ";
  if (!missing.empty()) {
    detail << "It waits for data of " << boost::algorithm::join(missing, ", ")
           << ", which did not arrive: is that node enabled and streaming (for a demodulator, its "
              "enable node set to 1 and a rate high enough), and is the data server answering?";
  } else {
    detail << "Data of " << example << " arrives, but the point does not complete: it waits for the new value of "
           << gridNode_ << " to show in the data, or for data after the settling time; is the data server answering?";
  }
  return DataWaitWatch::describe("Sweeper: no point completed", waitedSeconds, detail.str(), "sweep");
}

void GeneralSweeper::runStateMachine(const std::string& path, EventStatistics& statistics) {
  advanceRunState(path, statistics);
  // Low frequencies take long points: the impedance units are reminded while they last.
  if (!fastMode_ || devices_.empty()) return;
  DeviceRecord& device = devices_[std::min<std::uint64_t>(statistics.entryIndex(), devices_.size() - 1)];
  if (!device.imps.empty() && currentPoint_ < gridValues_.size() && gridValues_[currentPoint_] < 10 &&
      statistics.lastTimestamp() >= device.nextSuppressTime) {
    impsAutoSuppress(device, statistics.lastTimestamp());
  }
}

void GeneralSweeper::advanceRunState(const std::string& path, EventStatistics& statistics) {
  if (runState_ == 0) {
    if (pointCounter_ >= pointOrder_.size()) {
      std::fill(setTimestamps_.begin(), setTimestamps_.end(), 0);
      clearSettledTimestamps();
      std::fill(skippedPoints_.begin(), skippedPoints_.end(), 0);
      runState_ = 6;
      return;
    }
    currentPoint_ = pointOrder_[pointCounter_];
    runState_ = 1;
  }
  DeviceRecord& device = devices_[std::min<std::uint64_t>(statistics.entryIndex(), devices_.size() - 1)];
  const std::uint64_t p = currentPoint_;
  if (runState_ == 1) {
    setPoint(statistics);
    if (!fastMode_) return;
    if (!device.imps.empty() && (device.nextSuppressTime == 0 || device.nextSuppressTime <= statistics.lastTimestamp())) {
      impsAutoSuppress(device, statistics.lastTimestamp());
    }
  }
  if (runState_ == 2) {
    if (!acceptGridValueChange(targetGridValue_, statistics.channelIndex(), device)) return;
  }
  if (runState_ == 3) {
    switch (eventBuffer_->valueType) {
      case 1:
      case 2:
      case 4:
      case 7:
      case 16: return;
      case 3:
      case 5:
      case 6:
      case 8:
      case 32:
      case 33:
      case 35:
      case 36:
      case 38:
      case 46:
      case 48:
      case 50:
      case 67:
      case 68: {
        // Every one of these starts with its device timestamp.
        setTimestamps_[p] = elementTimestamp(*eventBuffer_, 0, 8);
        settledTimestamps_[p] = setTimestamps_[p] + ticksDown(pointSettlingTime_[p], device.timebase);
        ++pointsSet_;
        runState_ = 5;
        break;
      }
      default: QX_THROW(QXException("Unknown event type."));
    }
  }
  if (runState_ == 4) processAwgTriggers(device.timebase);
  if (runState_ == 4 || runState_ == 5) collect(path, statistics);
  if (runState_ == 6) finishLoop();
}

void GeneralSweeper::setPoint(EventStatistics&) {
  ClientSession& session = getSession();
  const std::uint64_t p = currentPoint_;
  const double v = gridValues_[p];
  for (DeviceRecord& d : devices_) {
    d.changeSeen = 0;
    for (DemodRecord& r : d.demods) {
      if (!r.used()) continue;
      const double a = static_cast<double>(averagingSample_);
      const double b = std::floor(r.rate * averagingTime_);
      const double c = std::floor(averagingTc_ * pointAveragingTc_[p] * r.rate + 0.5);
      const double count = std::max({a, b, c});
      r.sampleCount = count >= 1 ? sweepCount(count, "samples (averaging/tc, averaging/time)") : 1;
      if (r.usedByImpedance && pointOnePeriod_[p] && filtermode_ == 0) r.sampleCount = 1;
    }
  }
  stepImpedanceRanges(v);
  if (fastMode_ && bandwidthcontrol_ != 0) {
    auto writeSinc = [&](std::int64_t on) {
      for (const DeviceRecord& d : devices_) {
        for (std::size_t i = 0; i < d.demods.size(); ++i) {
          if (d.demods[i].used()) session.setInt(NodePath("/" + d.serial + "/demods/" + std::to_string(i) + "/sinc"), on);
        }
      }
      echoAllDevices();
    };
    if (pointSinc_[p] && !sincActive_) {
      writeSinc(1);
      sincActive_ = true;
    } else if (!pointSinc_[p] && sincActive_) {
      writeSinc(0);
      sincActive_ = false;
    }
    if (pointTimeConstant_[p] != lastTimeConstant_) {
      if (logAutoBandwidth_ && v > lastGridValue_) setDoubleOnAllDevices(gridNode_, 1.01 * v);
      for (const DeviceRecord& d : devices_) {
        for (std::size_t i = 0; i < d.demods.size(); ++i) {
          if (!d.demods[i].used()) continue;
          session.asyncSetDouble(NodePath("/" + d.serial + "/demods/" + std::to_string(i) + "/timeconstant"),
                                 pointTimeConstant_[p]);
        }
      }
      lastTimeConstant_ = pointTimeConstant_[p];
    }
  }
  if (awgcontrol_) {
    // A trigger grid node is stepped by the generator's own program.
    if (!gridIsAwgTrigger_) setDoubleOnAllDevices("raw/awgs/0/sweeps/0/value", v);
    runState_ = 4;
  } else if (fastMode_) {
    if (pointCounter_ == 0 && autoRangeUsed_) {
      setAndReportOnAllDevices(gridNode_, 1.01 * v);
      restartInputRanges();
    }
    if (sincActive_) {
      setAndReportOnAllDevices(gridNode_, v);
    } else {
      setDoubleOnAllDevices(gridNode_, v);
    }
    gridValueSeen_ = false;
    targetGridValue_ = v;
    runState_ = 2;
  } else {
    session.setDouble(NodePath("/" + devices_.front().serial + "/" + gridNode_), v);
    if (pointCounter_ == 0 && autoRangeUsed_) restartInputRanges();
    echoAllDevices();
    runState_ = 3;
  }
  lastGridValue_ = v;
}

bool GeneralSweeper::gridValueReached(double x, std::uint64_t k, DeviceRecord& device) {
  const QXEvent& e = *eventBuffer_;
  if (e.count == 0) return false;
  auto frequencyTest = [&](const DemodRecord& demod, std::uint64_t stride) {
    const double h = static_cast<double>(demod.harmonic);
    auto passes = [&](std::uint64_t i) {
      const double f = detail::readField<double>(e, detail::recordOffset(i, stride) + 24);
      return std::abs(h * x - f) < h * device.frequencyResolution;
    };
    if (!passes(e.count - 1)) return false;
    for (std::uint64_t i = 0; i < e.count; ++i) {
      if (passes(i)) {
        device.changeTimestamp = elementTimestamp(e, i, stride);
        break;
      }
    }
    return true;
  };
  switch (e.valueType) {
    case 3:
      if (k >= device.demods.size() || !device.demods[k].active) return false;
      return frequencyTest(device.demods[k], 64);
    case 68: {
      if (k >= device.imps.size()) return false;
      const std::uint64_t demod = device.imps[k].currentDemodulator;
      if (demod >= device.demods.size()) return false;
      return frequencyTest(device.demods[demod], 80);
    }
    case 32: return oscillatorFrequencyReached(x, device);
    default: return false;
  }
}

bool GeneralSweeper::oscillatorFrequencyReached(double x, DeviceRecord& device) {
  const QXEvent& e = *eventBuffer_;
  const std::string path = eventPath(e);
  if (!asciiEqualIgnoringCase(path, device.gridPath)) return false;
  auto value = [&](std::uint64_t i) { return detail::readField<double>(e, detail::recordOffset(i, 16) + 8); };
  QX_LOG(debug) << "Frequency value " << path << ": " << value(e.count - 1);
  if (!(std::abs(x - value(e.count - 1)) < device.frequencyResolution)) return false;
  for (std::uint64_t i = 0; i < e.count; ++i) {
    if (std::abs(x - value(i)) < device.frequencyResolution) {
      device.changeTimestamp = elementTimestamp(e, i, 16);
      break;
    }
  }
  QX_LOG(debug) << "Found frequency change on oscillator " << path << " " << x;
  return true;
}

bool GeneralSweeper::acceptGridValueChange(double x, std::uint64_t k, DeviceRecord& device) {
  if (!gridValueReached(x, k, device)) return false;
  if (devices_.size() > 1) {
    device.changeSeen = 1;
    for (const DeviceRecord& d : devices_) {
      const bool takesPart = d.controlledDemods || d.family == static_cast<std::uint32_t>(DeviceFamily::Corvan);
      if (takesPart && !d.changeSeen) return false;
    }
  }
  const std::uint64_t p = currentPoint_;
  // Each device counts in ticks of its own clock: the latest change is taken
  // among devices of one time base only, and each settles in its own ticks.
  // Mixed time bases would otherwise wait for a tick count one clock never reaches.
  auto latestChange = [&](double timebase) {
    std::uint64_t latest = 0;
    for (const DeviceRecord& d : devices_) {
      if (d.timebase == timebase) latest = std::max(latest, d.changeTimestamp);
    }
    return latest;
  };
  for (DeviceRecord& d : devices_) {
    d.settledTimestamps.resize(gridValues_.size(), 0);
    d.settledTimestamps[p] = latestChange(d.timebase) + ticksUp(pointSettlingTime_[p], d.timebase);
  }
  // The results carry the first device's clock.
  setTimestamps_[p] = latestChange(devices_.front().timebase);
  ++pointsSet_;
  settledTimestamps_[p] = devices_.front().settledTimestamps[p];
  runState_ = 5;
  return true;
}

std::uint64_t GeneralSweeper::settledTimestampFor(const EventStatistics& statistics, std::uint64_t q) const {
  if (!devices_.empty()) {
    const DeviceRecord& d = devices_[std::min<std::uint64_t>(statistics.entryIndex(), devices_.size() - 1)];
    if (q < d.settledTimestamps.size() && d.settledTimestamps[q] != 0) return d.settledTimestamps[q];
  }
  return settledTimestamps_[q];
}

void GeneralSweeper::clearSettledTimestamps() {
  std::fill(settledTimestamps_.begin(), settledTimestamps_.end(), 0);
  for (DeviceRecord& d : devices_) std::fill(d.settledTimestamps.begin(), d.settledTimestamps.end(), 0);
}

void GeneralSweeper::collect(const std::string& path, EventStatistics& s) {
  bool completed = false;
  std::uint64_t i = s.pointIndex();
  while (i < pointsSet_) {
    const std::uint64_t q = pointOrder_[i];
    if (skippedPoints_[q]) {
      s.reset();
    } else {
      std::uint64_t target = averagingSample_;
      if (const DemodRecord* demod = statisticsDemod(s)) target = demod->sampleCount;
      if (!s.process(*eventBuffer_, settledTimestampFor(s, q), target)) break;
      writeSweepPoint(path, q, s);
      s.reset();
      completed = true;
    }
    s.setPointIndex(i + 1);
    s.setEventIndex(0);
    ++i;
  }
  if (!completed) return;
  std::uint64_t complete = pointsSet_;
  for (const auto& [p, entry] : statistics_) {
    if (entry->accumulator.kind() == 1) {
      const DemodRecord* demod = statisticsDemod(*entry);
      if (!demod || !demod->subscribed) continue;
    }
    complete = std::min(complete, entry->pointIndex());
  }
  if (complete <= pointCounter_) return;
  for (std::uint64_t j = pointCounter_; j < complete; ++j) {
    const std::uint64_t q = pointOrder_[j];
    const double period = pointOnePeriod_[q] && gridValues_[q] > 2e-7 ? 1.0 / gridValues_[q] : 0.0;
    remainingTime_ = remainingTime_ - (period + pointAveragingSeconds(q) + pointOverhead_ + pointSettlingTime_[q]);
  }
  publishProgress(complete, path);
  pointCounter_ = complete;
  runState_ = 0;
  // The next point starts with this same event.
  runStateMachine(path, s);
}

void GeneralSweeper::publishProgress(std::uint64_t complete, const std::string& path) {
  remainingTime_ = std::max(remainingTime_.load(), 0.0);
  if (awgcontrol_) {
    // The generator sets the pace: the plan's estimate stands uncorrected.
    remainingTimeParam_->setDouble(remainingTime_);
  } else {
    const std::int64_t now = steadyNow();
    lastProgressTime_ = now;
    const double elapsed = static_cast<double>(now - sweepStartTime_) / 1e9;
    const double done = totalTime_ - remainingTime_;
    if (elapsed > 10 && done > 10) speedFactor_ = elapsed / done;
    hasUpdateCalls_ = 0;
    remainingTimeParam_->setDouble(remainingTime_ * speedFactor_);
  }
  lastResultTimestamp_ = settledTimestamps_[pointOrder_[complete - 1]];
  history_.stampLast(path, lastResultTimestamp_);
}

void GeneralSweeper::finishLoop() {
  ++loopCounter_;
  history_.finishLastChunks();
  if (endless_ || loopCounter_ < loopcount_) {
    pointCounter_ = 0;
    currentPoint_ = pointOrder_.front();
    pointsSet_ = 0;
    lastProcessedTimestamp_ = 0;
    std::fill(setTimestamps_.begin(), setTimestamps_.end(), 0);
    clearSettledTimestamps();
    std::fill(skippedPoints_.begin(), skippedPoints_.end(), 0);
    for (auto& [p, entry] : statistics_) entry->setPointIndex(0), entry->setEventIndex(0);
    if (bandwidthcontrol_ == 0) {
      ClientSession& session = getSession();
      for (const DeviceRecord& d : devices_) {
        for (std::size_t i = 0; i < d.demods.size(); ++i) {
          const DemodRecord& r = d.demods[i];
          if (!r.subscribed) continue;
          const std::string base = "/" + d.serial + "/demods/" + std::to_string(i) + "/";
          session.asyncSetInt(NodePath(base + "order"), static_cast<std::int64_t>(r.order));
          session.asyncSetDouble(NodePath(base + "timeconstant"), r.timeconstant);
        }
      }
    }
    if (awgcontrol_) setupAwgSweep();
    runState_ = 0;
    remainingTime_ = totalTime_;
    if (!awgcontrol_) {
      speedFactor_ = 1.0;
      sweepStartTime_ = steadyNow();
      lastProgressTime_ = sweepStartTime_;
    }
    std::lock_guard lock(stateMutex);
    keepHistoryLength();
    history_.growAll();
  } else {
    std::lock_guard lock(stateMutex);
    keepHistoryLength();
    lastResultTimestamp_ = settledTimestamps_.empty() ? 0 : settledTimestamps_[currentPoint_];
    finished_.exchange(true);
  }
}

// Each pass is a chunk of every result node: finished passes beyond the
// history length go, oldest first, whatever repeats the sweep (loop count or
// endless). The last finished pass stays even at length 0: no reader had it.
void GeneralSweeper::keepHistoryLength() { history_.limitHistory(std::max<std::uint64_t>(historyLength, 1)); }

EventStatistics* GeneralSweeper::updateStatsList(const std::string& path) {
  if (path.find("raw") != std::string::npos) return nullptr;
  if (boost::algorithm::ends_with(path, "order")) {
    if (fastMode_ && bandwidthcontrol_ != 0 && eventBuffer_->count > 0) {
      const QXEvent& e = *eventBuffer_;
      const std::uint64_t last = e.count - 1;
      std::int64_t value = 0;
      if (e.valueType == 2) {
        value = CoreInteger::fromPlainEvent(e, last).value;
      } else if (e.valueType == 33) {
        value = CoreInteger::fromEvent(e, last).value;
      }
      if (value != static_cast<std::int64_t>(filterOrder_)) {
        QX_LOG(status) << "Detected a demodulator filter order change during the sweep.";
        resetStateIfRunning();
      }
    }
    return nullptr;
  }
  if (asciiEndsWithIgnoringCase(path, gridNode_)) {
    if (fastMode_ && sincActive_ && eventBuffer_->count > 0) {
      const QXEvent& e = *eventBuffer_;
      const std::uint64_t last = e.count - 1;
      gridValueSeen_ = true;
      targetGridValue_ = e.valueType == 1 ? CoreDouble::fromPlainEvent(e, last).value : CoreDouble::fromEvent(e, last).value;
    }
    return nullptr;
  }
  const std::uint32_t type = eventBuffer_->valueType;
  std::uint64_t deviceIndex = 0;
  std::uint64_t elementIndex = 0;
  if (type == 3 || type == 68) {
    const std::string id = deviceIdFromPath(path);
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      if (asciiEqualIgnoringCase(devices_[i].serial, id)) {
        deviceIndex = i;
        break;
      }
    }
    elementIndex = elementIndexFromPath(path);
  }
  auto created = makeEventStatistics(type, getSession().getApiLevel(), deviceIndex, elementIndex, phaseunwrap_);
  return statistics_.emplace(path, std::move(created)).first->second.get();
}

DemodRecord* GeneralSweeper::statisticsDemod(const EventStatistics& s) {
  const int kind = s.accumulator.kind();
  if ((kind != 1 && kind != 4) || s.entryIndex() >= devices_.size()) return nullptr;
  DeviceRecord& d = devices_[s.entryIndex()];
  std::uint64_t demod = s.channelIndex();
  if (kind == 4) {
    if (demod >= d.imps.size()) return nullptr;
    demod = d.imps[demod].currentDemodulator;
  }
  return demod < d.demods.size() ? &d.demods[demod] : nullptr;
}

void GeneralSweeper::writeSweepPoint(const std::string& path, std::uint64_t q, EventStatistics& s) {
  SweepPointInfo info;
  // The point's timestamps are in ticks of the clock of the device that measured it.
  info.timebase = devices_[std::min<std::uint64_t>(s.entryIndex(), devices_.size() - 1)].timebase;
  info.gridValue = gridValues_[q];
  info.bandwidth = pointBandwidth_[q];
  const bool phase = isPhaseValueType(eventBuffer_->valueType);
  if (phase) {
    info.timeConstant = pointTimeConstant_[q];
    const DemodRecord* demod = statisticsDemod(s);
    if (bandwidthcontrol_ == 0 && demod) {
      info.bandwidth = demod->bandwidth;
      info.timeConstant = demod->timeconstant;
    }
    info.measuredTimeConstant = pointTimeConstant_[q];
    info.pointSettlingTime = pointSettlingTime_[q];
    info.setTimestamp = setTimestamps_[q];
  }
  info.timestamp = s.lastTimestamp();
  info.nextTimestamp = settledTimestampFor(s, q);
  info.pointCount = gridValues_.size();
  info.waveIndex = q;
  info.scan = static_cast<std::uint64_t>(scan_);
  info.bandwidthControl = static_cast<std::uint64_t>(bandwidthcontrol_);
  info.hasPhase = phase;
  info.sincFilter = sincfilter_;
  info.phaseUnwrap = phaseunwrap_;
  std::lock_guard lock(stateMutex);
  history_.addPoint(path, s.accumulator, info);
}

void GeneralSweeper::readSpecifics(CoreNodeTree& tree) {
  if (isFinishedFlagSet()) {
    std::lock_guard lock(stateMutex);
    if (clearHistory) {
      history_.limitHistory(0);
      clearHistory = false;
    }
    save_->takeRequestedSave(history_.nodes(), firstDeviceType());
    // Like every read that hands results over: the reader takes them out of
    // the module, so a save on read is their only chance to be saved. A read
    // that finds nothing (they were read already) saves no empty file.
    if (detail::holdsSavableResults(history_.nodes())) history_.saveOnRead(*save_, firstDeviceType());
    history_.moveTo(tree, false);
    return;
  }
  requestReadHandOver(tree, output_);
}

}  // namespace qorvex
