// The filter model of the advisor: forward and backward waves and latency.
#include "modules/precomp-advisor/precomp_advisor.hpp"
#include "modules/precomp-advisor/precomp_filters.hpp"

namespace qorvex {

namespace {
CoreAdvisorWave advisorWave(std::vector<double> grid, std::vector<double> x) {
  std::vector<double> y(grid.size(), 0.0);
  return CoreAdvisorWave(1, 0, std::move(grid), std::move(x), std::move(y));
}
}  // namespace

void PrecompAdvisor::computeWaves() {
  CoreAdvisorWave initial = initialWave_->getWave();
  const std::vector<double>& grid = initial.signal("grid");
  const std::vector<double>& x = initial.signal("x");
  const double rate = fs();

  std::vector<double> forward = x;
  if (highpassEnable_->getInt() != 0) precomp::applyHardwareHighpass(forward, rate, highpassTimeConstant_->getDouble());
  if (bounceEnable_->getInt() != 0) {
    precomp::applyHardwareBounce(forward, rate, bounceDelay_->getDouble(), bounceAmplitude_->getDouble());
  }
  for (auto& e : exponentials_) {
    if (e.enable->getInt() != 0) {
      precomp::applyHardwareExponential(forward, rate, e.timeConstant->getDouble(), e.amplitude->getDouble());
    }
  }
  const precomp::StageFilter fir = precomp::firFilter(firCoefficients_->getVector());
  if (firEnable_->getInt() != 0) precomp::applyLinearFilter({1.0}, fir.numerator, forward);
  forwardWave_->setWave(advisorWave(grid, std::move(forward)));
  if (latencyEnable_->getInt() != 0) applyLatencyToForwardWave();

  // The inverse of each stage: the compensating filter with numerator and
  // denominator swapped.
  std::vector<double> backward = x;
  auto invert = [&backward](const precomp::StageFilter& stage) {
    precomp::applyLinearFilter(stage.numerator, stage.denominator, backward);
  };
  for (auto& e : exponentials_) {
    if (e.enable->getInt() != 0) {
      invert(precomp::exponentialInverseFilter(rate, e.timeConstant->getDouble(), e.amplitude->getDouble()));
    }
  }
  if (highpassEnable_->getInt() != 0) invert(precomp::highpassInverseFilter(rate, highpassTimeConstant_->getDouble()));
  if (bounceEnable_->getInt() != 0) {
    invert(precomp::bounceInverseFilter(rate, bounceDelay_->getDouble(), bounceAmplitude_->getDouble(),
                                        backward.size()));
  }
  if (firEnable_->getInt() != 0) invert(fir);
  backwardWave_->setWave(advisorWave(grid, std::move(backward)));
}

void PrecompAdvisor::updateLatency() {
  std::int32_t samples = 0;
  for (auto& e : exponentials_) {
    if (e.enable->getInt() != 0) samples += latencyTable_.at("exponential");
  }
  if (highpassEnable_->getInt() != 0) samples += latencyTable_.at("highpass");
  if (bounceEnable_->getInt() != 0) samples += latencyTable_.at("bounce");
  if (firEnable_->getInt() != 0) samples += latencyTable_.at("FIR");
  if (samples != 0) samples += latencyTable_.at("base");
  latencyValue_->setDouble(samples / fs());
}

void PrecompAdvisor::applyLatencyToForwardWave() {
  CoreAdvisorWave initial = initialWave_->getWave();
  std::vector<double> grid = initial.signal("grid");
  if (latencyEnable_->getInt() != 0) {
    const double latency = latencyValue_->getDouble();
    for (double& t : grid) t += latency;
  }
  CoreAdvisorWave forward = forwardWave_->getWave();
  std::vector<double> x = forward.signal("x");
  std::vector<double> y = forward.signal("y");
  forwardWave_->setWave(CoreAdvisorWave(1, 0, std::move(grid), std::move(x), std::move(y)));
}

}  // namespace qorvex
