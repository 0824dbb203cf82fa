#include "modules/impedance/impedance_calibration.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <cmath>
#include <limits>

namespace qorvex {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

[[noreturn]] void throwIllegalRule() { QX_THROW(QXException("Illegal calculation rule for impedance trace.")); }

// What one calculation operation copies and scales.
struct RuleTarget {
  std::complex<double> ImpedanceCalibrationTrace::*reference;
  ComplexList ImpedanceCalibrationTrace::*scaled;
  bool copiesFrequency;
  bool copiesCommonMode;
  std::uint32_t copyBit;
  std::uint32_t ratioBit;
};

void applyRule(std::vector<ImpedanceCalibrationTrace>& traces, std::size_t target,
               const std::vector<std::uint64_t>& rule, const RuleTarget& what) {
  if (rule.empty()) return;
  // Rules come from tables and files alike: every index must name a trace
  // and a ratio's lists must line up before anything is touched.
  if (target >= traces.size()) throwIllegalRule();
  for (const std::uint64_t index : rule)
    if (index >= traces.size()) throwIllegalRule();
  if (rule.size() == 3) {
    const std::size_t n = (traces[rule[0]].*what.scaled).size();
    if ((traces[rule[1]].*what.scaled).size() != n || (traces[rule[2]].*what.scaled).size() != n) throwIllegalRule();
  }
  ImpedanceCalibrationTrace& t = traces[target];
  const std::size_t r0 = rule[0];
  if (r0 != target) {
    const ImpedanceCalibrationTrace& source = traces[r0];
    t.*what.reference = source.*what.reference;
    t.*what.scaled = source.*what.scaled;
    if (what.copiesFrequency) t.frequency = source.frequency;
    if (what.copiesCommonMode) t.zCommonMode = source.zCommonMode;
  }
  if (rule.size() == 1) {
    t.flags |= what.copyBit;
    return;
  }
  if (rule.size() != 3) throwIllegalRule();
  t.flags |= what.ratioBit;
  ComplexList& list = t.*what.scaled;
  const ComplexList& numerator = traces[rule[1]].*what.scaled;
  const ComplexList& denominator = traces[rule[2]].*what.scaled;
  for (std::size_t k = 0; k < list.size(); ++k) list[k] = list[k] * (numerator[k] / denominator[k]);
}

}  // namespace

ImpedanceCalibrationTrace::ImpedanceCalibrationTrace(std::string label, std::size_t pointCount)
    : label(std::move(label)),
      frequency(pointCount, nan),
      zShort(pointCount, {nan, nan}),
      zOpen(pointCount, {nan, nan}),
      zLoad(pointCount, {nan, nan}),
      zCommonMode(pointCount, {nan, nan}),
      zShort2Pt(pointCount, {nan, nan}),
      zLoad2Pt(pointCount, {nan, nan}) {}

void ImpedanceCalibrationTrace::buildInterpolators() {
  shortInterpolator.build(frequency, zShort);
  openInterpolator.build(frequency, zOpen);
  loadInterpolator.build(frequency, zLoad);
  short2PtInterpolator.build(frequency, zShort2Pt);
  load2PtInterpolator.build(frequency, zLoad2Pt);
}

void ImpedanceCalibrationData::setDefaultFreqLimits() {
  freqLimit4T = {{0.01, 10000000.0}, {0.001, 1000000.0}, {0.00001, 1000.0}, {}, {}, {}, {}, {}};
  freqLimit2T = {{0.01, 10000000.0}, {0.001, 1000000.0}, {0.0001, 50000.0}, {0.00001, 1000.0}, {}, {}, {}, {}};
  QX_LOG(debug) << "Wrote default frequency limits for setting min current range to calib data.";
}

void ImpedanceCalibrationData::calculateShort4T(std::size_t traceIndex, const std::vector<std::uint64_t>& rule) {
  applyRule(traces, traceIndex, rule,
            {&ImpedanceCalibrationTrace::shortRL, &ImpedanceCalibrationTrace::zShort, true, true,
             calib_flags::short4TCopy, calib_flags::short4TRatio});
}

void ImpedanceCalibrationData::calculateOpen4T(std::size_t traceIndex, const std::vector<std::uint64_t>& rule) {
  applyRule(traces, traceIndex, rule,
            {&ImpedanceCalibrationTrace::openRC, &ImpedanceCalibrationTrace::zOpen, true, false,
             calib_flags::open4TCopy, calib_flags::open4TRatio});
}

void ImpedanceCalibrationData::calculateLoad4T(std::size_t traceIndex, const std::vector<std::uint64_t>& rule) {
  applyRule(traces, traceIndex, rule,
            {&ImpedanceCalibrationTrace::loadRC, &ImpedanceCalibrationTrace::zLoad, true, false,
             calib_flags::load4TCopy, calib_flags::load4TRatio});
}

void ImpedanceCalibrationData::calculateShort2T(std::size_t traceIndex, const std::vector<std::uint64_t>& rule) {
  applyRule(traces, traceIndex, rule,
            {&ImpedanceCalibrationTrace::short2TRL, &ImpedanceCalibrationTrace::zShort2Pt, false, false,
             calib_flags::copy2T, calib_flags::short2TRatio});
}

void ImpedanceCalibrationData::calculateLoad2T(std::size_t traceIndex, const std::vector<std::uint64_t>& rule) {
  applyRule(traces, traceIndex, rule,
            {&ImpedanceCalibrationTrace::load2TRC, &ImpedanceCalibrationTrace::zLoad2Pt, false, false,
             calib_flags::copy2T, calib_flags::load2TRatio});
}

std::string impedanceCalibrationModeToString(std::uint32_t mode) {
  switch (mode) {
    case calibModeNone: return "NONE";
    case calibModeS: return "S";
    case calibModeO: return "O";
    case calibModeSO: return "SO";
    case calibModeL: return "L";
    case calibModeSL: return "SL";
    case calibModeOL: return "OL";
    case calibModeSOL: return "SOL";
    case calibModeLLL: return "LLL";
    case calibModeInternal: return "INTERNAL";
    default: break;
  }
  QX_THROW(QXException("Unknown compensation mode."));
}

std::string impedanceCurrentInputNumberToString(std::uint64_t number) {
  switch (number) {
    case 0: return "CURRENTINPUT1";
    case 8: return "AUXIN1";
    case 9: return "AUXIN2";
    default: break;
  }
  QX_THROW(QXException("Invalid number for impedance input."));
}

std::string impedanceVoltageInputNumberToString(std::uint64_t number) {
  switch (number) {
    case 0: return "VOLTAGEINPUT1";
    case 8: return "AUXIN1";
    case 9: return "AUXIN2";
    default: break;
  }
  QX_THROW(QXException("Invalid number for impedance input."));
}

std::string impedanceStep2String(std::uint32_t mode, int zIndex) {
  const bool threeLoads = mode == calibModeLLL;
  switch (zIndex) {
    case zIndexShort: return threeLoads ? "LOAD0" : "SHORT";
    case zIndexOpen: return threeLoads ? "LOAD1" : "OPEN";
    case zIndexLoad: return threeLoads ? "LOAD2" : "LOAD";
    case zIndexLoad1: return "LOAD1";
    case zIndexLoad2: return "LOAD2";
    case zIndexCommonMode: return "COMMONMODE";
    case zIndexShort2Pt: return "SHORT2PT";
    case zIndexLoad2Pt: return "LOAD2PT";
    default: break;
  }
  QX_THROW(QXException("Unhandled zIndex when making POINTS XY identifier."));
}

ComputeBandwidthResult ComputeBandwidth::computeIndex(const std::vector<double>& avgVals,
                                                      const std::vector<double>& origVals, double compareValue,
                                                      bool handleMultiple) {
  if (avgVals.size() != origVals.size()) {
    QX_LOG(warning) << "ComputeBandwidth::computeIndex needs avgVals and origVals of same size.";
    return {false, -1};
  }
  if (avgVals.empty()) return {true, -1};
  const int n = static_cast<int>(avgVals.size());
  int k = -1;
  for (int i = 0; i < n; ++i)
    if (compareValue > avgVals[i]) {
      k = i;
      break;
    }
  if (k < 0) return {true, -1};
  int j = -1;
  for (int i = n - 1; i >= 0; --i)
    if (avgVals[i] >= compareValue) {
      j = i;
      break;
    }
  if (j < 0) return {false, -1};
  if (j == k - 1) return {true, j};
  if (!handleMultiple) return {false, j};
  QX_LOG(debug) << "During bandwidth computation: found multiple points at which signal drops below compare Value.";
  double m = origVals[0];
  for (int i = 1; i < j; ++i)
    if (origVals[i] < m) m = origVals[i];
  for (int p = n - 1; p >= 0; --p)
    if (avgVals[p] >= m) return {false, p};
  return {false, -1};
}

}  // namespace qorvex
