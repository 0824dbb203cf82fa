#pragma once
// The precompensation stages applied to a wave: the forward forms as the
// hardware computes them (blocks of 8 samples, rounded coefficients) and the
// exact inverse of each stage as a rational filter in powers of z^-1.
#include <cstdint>
#include <vector>

namespace qorvex::precomp {

// One stage in the compensating direction: numerator / denominator,
// coefficient j belonging to z^-j. The backward pass swaps the two.
struct StageFilter {
  std::vector<double> denominator;
  std::vector<double> numerator;
};

// y[i] = sum b[j] x[i-j] - sum_{j>=1} a[j] y[i-j], normalised by a[0] unless
// it is 0 or 1 (a[0] == 0 runs as if it were 1). Replaces x by y.
void applyLinearFilter(std::vector<double> a, std::vector<double> b, std::vector<double>& x);

// Forward forms.
void applyHardwareExponential(std::vector<double>& x, double fs, double timeConstant, double amplitude);
void applyHardwareHighpass(std::vector<double>& x, double fs, double timeConstant);
void applyHardwareBounce(std::vector<double>& x, double fs, double delay, double amplitude);

// Inverse filters.
StageFilter exponentialInverseFilter(double fs, double timeConstant, double amplitude);
StageFilter highpassInverseFilter(double fs, double timeConstant);
// `waveLength` limits the echo delay: an echo beyond the wave has no effect.
StageFilter bounceInverseFilter(double fs, double delay, double amplitude, std::size_t waveLength);
StageFilter firFilter(const std::vector<double>& coefficients);

}  // namespace qorvex::precomp
