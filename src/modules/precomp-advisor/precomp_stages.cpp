#include "modules/precomp-advisor/precomp_stages.hpp"

#include "modules/precomp-advisor/precomp_filters.hpp"

namespace qorvex::precomp {

std::vector<double> forwardWave(std::vector<double> wave, const StageSettings& s) {
  if (s.highpassEnable) applyHardwareHighpass(wave, s.fs, s.highpassTimeConstant);
  if (s.bounceEnable) applyHardwareBounce(wave, s.fs, s.bounceDelay, s.bounceAmplitude);
  for (const auto& e : s.exponentials) {
    if (e.enable) applyHardwareExponential(wave, s.fs, e.timeConstant, e.amplitude);
  }
  if (s.firEnable) applyLinearFilter({1.0}, firTaps(s.firCoefficients), wave);
  return wave;
}

std::vector<double> backwardWave(std::vector<double> wave, const StageSettings& s) {
  // The inverse of a stage: its compensating filter with numerator and denominator swapped.
  auto invert = [&wave](const StageFilter& stage) { applyLinearFilter(stage.numerator, stage.denominator, wave); };
  for (const auto& e : s.exponentials) {
    if (e.enable) invert(exponentialInverseFilter(s.fs, e.timeConstant, e.amplitude));
  }
  if (s.highpassEnable) invert(highpassInverseFilter(s.fs, s.highpassTimeConstant));
  if (s.bounceEnable) invert(bounceInverseFilter(s.fs, s.bounceDelay, s.bounceAmplitude, wave.size()));
  if (s.firEnable) invert(firFilter(s.firCoefficients));
  return wave;
}

}  // namespace qorvex::precomp
