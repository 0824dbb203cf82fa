#include "modules/impedance/impedance_frequency_limits.hpp"

#include "logging/logger.hpp"
#include "modules/impedance/filter.hpp"

#include <cmath>

namespace qorvex {

double partnerRange(double range) {
  const double e = std::log10(range);
  const auto whole = static_cast<long long>(std::abs(e) + 0.5);
  return whole % 2 == 1 ? range * 10.0 : range / 10.0;
}

double computeFreqLimitsMinRange(const ComplexList& z, const std::vector<double>& frequency, double standardLimit) {
  if (z.empty() || z.size() != frequency.size()) {
    QX_LOG(error) << "ImpedanceModule::computeFreqLimitsMinRange: input not usable. Return std. frequency limit.";
    return standardLimit;
  }
  ComplexList smoothed;
  MovingAverageFilter(5, 2, 3).apply(z, smoothed);
  std::vector<double> magnitude;
  std::vector<double> smoothedMagnitude;
  double b = 0.0;
  for (std::size_t i = 0; i < z.size() && frequency[i] <= standardLimit; ++i) {
    magnitude.push_back(std::abs(z[i]));
    smoothedMagnitude.push_back(std::abs(smoothed[i]));
    b = std::max(b, smoothedMagnitude.back());
  }
  if (magnitude.empty() || frequency[magnitude.size() - 1] / frequency[0] < 10.0) {
    QX_LOG(warning) << "Less than 1 decade covered for actual range. Return std. Freq Limit.";
    return standardLimit;
  }
  const auto found = ComputeBandwidth::computeIndex(smoothedMagnitude, magnitude, b * 0.9996, true);
  return found.index >= 0 ? frequency[static_cast<std::size_t>(found.index)] : standardLimit;
}

namespace {

double traceRange(const ImpedanceCalibrationTrace& t) { return t.currentRanges.empty() ? 0.0 : t.currentRanges.back(); }

// The trace measured at range u, or at its partner range; -1 when none.
// A search that starts at or past the last trace finds nothing.
long findTrace(const std::vector<ImpedanceCalibrationTrace>& traces, std::size_t start, double u, double partner) {
  if (start + 1 >= traces.size()) return -1;
  for (std::size_t i = start; i < traces.size(); ++i) {
    const double r = traceRange(traces[i]);
    if (std::abs(r - u) < 1e-9) return static_cast<long>(i);
    if (r >= 0.9 * u && i + 1 < traces.size()) continue;
    if (i > 0 && std::abs(traceRange(traces[i - 1]) - partner) < 1e-9) return static_cast<long>(i) - 1;
    if (std::abs(r - partner) < 1e-9) return static_cast<long>(i);
    return -1;
  }
  return -1;
}

}  // namespace

bool findFreqLimitsMinRange(ImpedanceCalibrationData& data, bool twoTerminal, double freqStop) {
  if (static_cast<double>(data.points) < 25.0 * (std::log10(data.stop) - std::log10(data.start))) {
    QX_LOG(warning) << "Not enough points (need 25pts/decade minimum) are measured to execute findFreqLimitsMinRange. "
                    << "Use standard limits in Cal Data.";
    return false;
  }
  ComplexList limits = twoTerminal ? data.freqLimit2T : data.freqLimit4T;
  if (limits.size() < 2) return false;
  std::size_t o = 0;
  long lastComputed = -1;
  double newLimit = 0.0;
  bool changed = false;
  for (std::size_t m = 0; m + 1 < limits.size(); ++m) {
    const double t = limits[m].imag();
    double u = limits[m + 1].real();
    const double next = limits[m + 1].imag();
    if (u == 0.0 && t == 0.0) break;
    if (u == 0.0 && t > 0.0) u = 1e-7;
    if (next >= freqStop) {
      QX_LOG(warning) << "Compensated range does not cover frequency range in which " << u
                      << "A is minimum range. Keep std. Limit Freq.";
      continue;
    }
    const double partner = partnerRange(u);
    QX_LOG(status) << "Search freq limit for setting minimum current range for range = " << u
                   << " A and partnerRange = " << partner << "A.";
    const long found = findTrace(data.traces, o, u, partner);
    if (found < 0) {
      QX_LOG(warning) << "No matching trace was found for current range " << u << "A. Keep original limit.";
      continue;
    }
    const auto i = static_cast<std::size_t>(found);
    if (found != lastComputed) {
      newLimit = computeFreqLimitsMinRange(data.traces[i].zLoad, data.traces[i].frequency, t);
      lastComputed = found;
    }
    if (newLimit < next) {
      QX_LOG(warning) << "Frequency Limit for setting minimum current range for range " << u
                      << "A lays below frequency limit of next smaller minimum current range.";
      if (m + 2 >= limits.size() || newLimit < limits[m + 2].imag()) {
        QX_LOG(warning) << "Seems like a strong low pass efffect was measured during compensation. "
                        << "Will not change limit frequencies.";
        return false;
      }
      limits[m].imag(newLimit);
      limits[m + 1].imag(newLimit);
      QX_LOG(debug) << "Range = " << u << "A. Old LimitFreq = " << t << "Hz, new LimitFreq = " << newLimit << "Hz.";
      changed = true;
    } else if (t > newLimit) {
      limits[m].imag(newLimit);
      QX_LOG(debug) << "Range = " << u << "A. Old LimitFreq = " << t << "Hz, new LimitFreq = " << newLimit << "Hz.";
      changed = true;
    } else {
      QX_LOG(debug) << "Kept original limit (" << t << "Hz) for range " << u << "A.";
    }
    o = i;
  }
  if (!changed) return false;
  (twoTerminal ? data.freqLimit2T : data.freqLimit4T) = std::move(limits);
  QX_LOG(debug) << "Swaped Frequencylimits successfully";
  return true;
}

}  // namespace qorvex
