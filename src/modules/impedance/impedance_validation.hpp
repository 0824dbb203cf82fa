#pragma once
// Checks at both ends of a compensation: the user's load values and
// frequency range before it starts, and every measured trace against its
// reference.
#include "modules/impedance/impedance_messages.hpp"

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace qorvex {

struct LoadPair {
  double r;
  double c;
};
using LoadPairs = std::array<LoadPair, 4>;

// False when the loads cannot serve the mode; the reasons go to `messages`.
bool checkLoadValues(std::uint32_t effectiveMode, bool highImpedanceLoad, bool currentInputAux, const LoadPairs& loads,
                     ImpedanceMessages& messages);

// False when freq/start and freq/stop give no frequency range a compensation
// can be measured over (not above 0 Hz, not rising, not below the device's
// highest frequency `maxFrequency`, or not numbers); the reason goes to `messages`.
bool checkFrequencyRange(double start, double stop, double maxFrequency, ImpedanceMessages& messages);

struct TraceValidationContext {
  std::uint32_t effectiveMode = 0;
  std::int64_t step = 0;
  float lastCurrentRange = 0.0F;
  float lastVoltageRange = 0.0F;
};

// Estimates the measured resistance (and capacitance or inductance) from
// the low-frequency points, reports it, and with `check` throws QXException
// when it does not fit the reference (R, X): out of tolerance, open
// terminal (voltage underflow) or not a number.
void validateTrace(const std::vector<double>& grid, const std::vector<double>& realz, const std::vector<double>& imagz,
                   std::complex<double> reference, const std::vector<std::int64_t>& flags, bool twoTerminal,
                   bool check, const TraceValidationContext& context, ImpedanceMessages& messages);

}  // namespace qorvex
