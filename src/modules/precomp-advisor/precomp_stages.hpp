#pragma once
// The chain of precompensation stages of one output, applied to a whole wave:
// forward as the hardware runs it (high-pass, bounce, exponentials, FIR) and
// backward as the exact inverses (exponentials, high-pass, bounce, FIR).
#include "modules/precomp-advisor/precomp_coefficients.hpp"

#include <array>
#include <vector>

namespace qorvex::precomp {

struct StageSettings {
  struct Exponential {
    bool enable = false;
    double timeConstant = 1e-6;
    double amplitude = 0;
  };
  double fs = 2.4e9;
  std::array<Exponential, kExponentialCount> exponentials{};
  bool highpassEnable = false;
  double highpassTimeConstant = 1e-6;
  bool bounceEnable = false;
  double bounceDelay = 5e-9;
  double bounceAmplitude = 0;
  bool firEnable = false;
  std::vector<double> firCoefficients;
};

std::vector<double> forwardWave(std::vector<double> wave, const StageSettings& stages);
std::vector<double> backwardWave(std::vector<double> wave, const StageSettings& stages);

}  // namespace qorvex::precomp
