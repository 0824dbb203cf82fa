// One calibration trace: instrument set up for a range setting, the internal
// sweep run and followed, its results stored in the trace and checked.
#include "modules/impedance/impedance_module.hpp"

#include "logging/logger.hpp"
#include "modules/impedance/sweep_results.hpp"
#include "modules/common/data_wait_watch.hpp"
#include "modules/impedance/sweep_stall_watch.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qorvex {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// d / (cx + j cy) by Smith's method; NaN for a non-finite or zero divisor.
std::complex<double> divideReal(double d, double cx, double cy) {
  if (!std::isfinite(cx) || !std::isfinite(cy) || (cx == 0.0 && cy == 0.0)) return {nan, nan};
  if (std::abs(cx) >= std::abs(cy)) {
    const double r = cy / cx;
    const double den = cx + cy * r;
    return {d / den, -d * r / den};
  }
  const double r = cx / cy;
  const double den = cx * r + cy;
  return {d * r / den, -d / den};
}

}  // namespace

std::complex<double> ImpedanceModule::stepReference(std::int64_t step) const {
  const auto load = [this](std::size_t k) { return std::complex<double>(loads_[k].r, loads_[k].c); };
  if (step < 0 || step > 3) return {};
  const auto k = static_cast<std::size_t>(step);
  if (effectiveMode_ == 8) return load(k);
  if (step == 0) return {};
  if (step == 1) return effectiveMode_ == 16 ? std::complex<double>(openResistance_, openCapacitance_ + extraCapacitance_)
                                             : std::complex<double>(1e18, 0.0);
  return load(k);
}

double ImpedanceModule::applyRangeSetting(const ImpedanceRangeSetting& s, double r) {
  const std::string amplitudePath =
      "sigouts/" + std::to_string(outputSelect_) + "/amplitudes/" + std::to_string(outputDemod_);
  double a0 = readDouble(amplitudePath);
  if (effectiveMode_ == 16) a0 = 0.3;
  const auto voltageRange = static_cast<double>(s.voltageRange);
  const auto currentRange = static_cast<double>(s.currentRange);
  if (deviceFamily_ == 1) {
    if (readInt("zctrls/0/tamp/0/currentgain") != s.currentGain) {
      writeInt("zctrls/0/tamp/0/currentgain", s.currentGain);
      waitFor(std::chrono::milliseconds(500));
    }
    if (readInt("zctrls/0/tamp/0/voltagegain") != s.voltageGain) {
      writeInt("zctrls/0/tamp/0/voltagegain", s.voltageGain);
      waitFor(std::chrono::milliseconds(500));
    }
    const double offset = readDouble("zctrls/0/tamp/0/offset");
    if (std::abs(offset - s.currentOffset) > 1e-7) {
      writeDouble("zctrls/0/tamp/0/offset", s.currentOffset);
      QX_LOG(status) << "Changed TA offset from " << offset << " to " << s.currentOffset;
      waitFor(std::chrono::milliseconds(500));
    }
    writeDouble("sigins/0/range", static_cast<double>(s.inputRange));
    writeDouble("sigins/1/range", voltageRange);
    lastCurrentRange_ = s.inputRange;
    lastVoltageRange_ = s.voltageRange;
    if (effectiveMode_ == 16)
      QX_LOG(status) << "Current input range set to " << s.inputRange << ", voltage input range set to " << s.voltageRange << ".";
    double amplitude = std::min(a0, currentRange * 0.5 * (r + 50.0));
    if (r != 0.0) amplitude = std::min(amplitude, voltageRange * 0.5 * (r + 50.0) / r);
    writeDouble(amplitudePath, amplitude);
    return amplitude;
  }
  if (deviceFamily_ == 4) {
    writeDouble("currins/0/range", currentRange);
    writeDouble("sigins/0/range", voltageRange);
    lastCurrentRange_ = s.inputRange;
    lastVoltageRange_ = s.voltageRange;
    if (effectiveMode_ == 16)
      QX_LOG(status) << "Current input range set to " << s.currentRange << ", voltage input range set to " << s.voltageRange << ".";
    double amplitude = std::min(a0, currentRange * 0.9 * (r + 100.0));
    if (r != 0.0) amplitude = std::min(amplitude, voltageRange * 0.9 * (r + 100.0) / r);
    writeDouble(amplitudePath, amplitude);
    writeDouble("sigouts/" + std::to_string(outputSelect_) + "/range", amplitude / 0.9);
    return amplitude;
  }
  if (deviceFamily_ == 2) QX_LOG(warning) << "Impedance Analyzer not implemented for Varn device family.";
  else QX_LOG(error) << "Illegal device type.";
  return a0;
}

void ImpedanceModule::measureCalibrationTrace(std::int64_t step, std::size_t traceIndex,
                                              const ImpedanceRangeSetting& setting, bool twoTerminal,
                                              std::uint64_t& measuredCount, std::uint64_t totalCount) {
  if (traceIndex >= calibrationData_.traces.size())
    QX_THROW(QXException("Calibration trace " + std::to_string(traceIndex) + " does not exist."));
  const std::complex<double> reference = stepReference(step);
  const double amplitude = applyRangeSetting(setting, reference.real());
  waitFor(std::chrono::milliseconds(500));
  sweeper_->execute();
  const std::uint64_t c0 = measuredCount++;
  const double total = static_cast<double>(std::max<std::uint64_t>(totalCount, 1));
  double lastReported = 0.0;
  SweepStallWatch stall;
  // Said long before the stall watch gives the step up.
  DataWaitWatch quiet;
  double lastProgress = -1.0;
  for (std::uint64_t n = 0; !sweeper_->finished(); ++n) {
    // A finish waits for the step (at most its request time-out, while a
    // step may take minutes): it ends the step as a parameter set does.
    if (interruptRequested() || finishRequested()) QX_THROW(QXInterruptException());
    waitFor(std::chrono::milliseconds(100));
    const double p = sweeper_->progress();
    const double remaining = sweeper_->getDouble("sweep/remainingtime");
    if (p != lastProgress) {
      lastProgress = p;
      quiet.restart();
    }
    quiet.check([&](double waited) {
      return DataWaitWatch::describe("Impedance compensation: the calibration sweep of step " +
                                         impedanceStep2String(effectiveMode_, static_cast<int>(step)) +
                                         " made no progress",
                                     waited,
                                     "; it waits for data of " + devicePath("imps/0/sample") +
                                         ". Is the impedance unit enabled and streaming, and is the data server "
                                         "answering?",
                                     "step");
    });
    stall.check(p, remaining);
    const double overall = p / total + static_cast<double>(c0) / total;
    progress_.store(overall);
    if (n % 128 == 0) {
      char line[128];
      std::snprintf(line, sizeof line, "Calibration progress %0.0f%% (%0.0f%%, sweep expects %0.1f s more)",
                    overall * 100.0, p * 100.0, remaining);
      QX_LOG(debug) << line;
    }
    if (overall - lastReported > 0.01) {
      std::lock_guard lock(moduleStateMutex());
      progressParam_->setDouble(overall);
      reportedProgress_ = overall;
      publishMessages(true);
      lastReported = overall;
    }
  }
  CoreNodeTree results;
  sweeper_->read(results);
  const std::string impPath = devicePath("imps/0/sample");
  const std::string currentPath = devicePath("demods/" + std::to_string(currentDemod_) + "/sample");
  const std::string voltagePath = devicePath("demods/" + std::to_string(voltageDemod_) + "/sample");
  // A sweep without results fails the step: storing nothing would leave the
  // trace at NaN and report success.
  CoreSweeperWave& imp = lastSweepWave(results, impPath);
  CoreSweeperWave& current = lastSweepWave(results, currentPath);
  CoreSweeperWave& voltage = lastSweepWave(results, voltagePath);
  const std::vector<double> grid = imp.signal("grid");
  const std::vector<double> realz = imp.signal("realz");
  const std::vector<double> imagz = imp.signal("imagz");
  const std::vector<std::int64_t> flags = imp.integerSignal("flags");
  const std::vector<double> cx = current.signal("x");
  const std::vector<double> cy = current.signal("y");
  const std::vector<double> vx = voltage.signal("x");
  const std::vector<double> vy = voltage.signal("y");

  ImpedanceCalibrationTrace& t = calibrationData_.traces[traceIndex];
  const std::size_t points = t.zShort.size();
  for (const auto* column : {&grid, &realz, &imagz, &cx, &cy, &vx, &vy})
    if (column->size() < points)
      QX_THROW(QXException("The sweep delivered " + std::to_string(column->size()) + " points for a trace of " +
                           std::to_string(points) + "."));
  double d = static_cast<double>(setting.currentGain * setting.voltageGain) * amplitude;
  if (currentInvert_) d = -d;
  const auto measured = [&](ComplexList& list) {
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = {realz[i], imagz[i]};
  };
  const auto driven = [&](ComplexList& list) {
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = divideReal(d, cx[i], cy[i]);
  };
  t.frequency.assign(grid.begin(), grid.end());
  if (step < 0 || step > 3) {
    QX_LOG(error) << "Illegal impedance calibration step.";
    addMessage(2, "Illegal impedance calibration step.");
  } else if (twoTerminal && effectiveMode_ == 16) {
    if (step == 0) {
      measured(t.zShort2Pt);
      t.short2TRL = reference;
    } else if (step >= 2) {
      measured(t.zLoad2Pt);
      t.load2TRC = reference;
    }
  } else if (step == 0) {
    measured(t.zShort);
    const double sign = voltageInvert_ ? -1.0 : 1.0;
    for (std::size_t i = 0; i < t.zCommonMode.size(); ++i) t.zCommonMode[i] = {sign * vx[i], sign * vy[i]};
    t.shortRL = reference;
    t.short2TRL = reference;
    driven(t.zShort2Pt);
  } else if (step == 1) {
    measured(t.zOpen);
    t.openRC = reference;
  } else {
    measured(t.zLoad);
    t.loadRC = reference;
    t.load2TRC = reference;
    driven(t.zLoad2Pt);
  }
  const TraceValidationContext context{effectiveMode_, step, lastCurrentRange_, lastVoltageRange_};
  validateTrace(grid, realz, imagz, reference, flags, twoTerminal, validation_ && !currentInputAux_ && !voltageInputAux_,
                context, messages_);
}

}  // namespace qorvex
