#pragma once
// Frequency limits for the instrument's minimum current range: where a
// measured load trace leaves its level, and the adjusted limit lists.
#include "modules/impedance/impedance_calibration.hpp"

#include <vector>

namespace qorvex {

// The range searched together with `range` (0.01 with 0.001, 1e-4 with
// 1e-5, 1e-6 with 1e-7, and back).
double partnerRange(double range);

// The frequency at which the smoothed magnitude of `z` drops below its
// maximum; `standardLimit` when the trace is unusable or covers less than a
// decade up to the limit.
double computeFreqLimitsMinRange(const ComplexList& z, const std::vector<double>& frequency, double standardLimit);

// Adjusts the 2T (or 4T) limit list of `data` from its load traces; true
// when the list was replaced. `freqStop` is the module's stop frequency.
bool findFreqLimitsMinRange(ImpedanceCalibrationData& data, bool twoTerminal, double freqStop);

}  // namespace qorvex
