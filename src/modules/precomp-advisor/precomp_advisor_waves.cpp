// The filter model of the advisor: forward and backward waves and latency.
#include "modules/precomp-advisor/precomp_advisor.hpp"

namespace qorvex {

namespace {
CoreAdvisorWave advisorWave(std::vector<double> grid, std::vector<double> x) {
  std::vector<double> y(grid.size(), 0.0);
  return CoreAdvisorWave(1, 0, std::move(grid), std::move(x), std::move(y));
}
}  // namespace

precomp::StageSettings PrecompAdvisor::stageSettings() const {
  precomp::StageSettings s;
  s.fs = fs();
  for (std::size_t n = 0; n < exponentials_.size(); ++n) {
    s.exponentials[n] = {exponentials_[n].enable->getInt() != 0, exponentials_[n].timeConstant->getDouble(),
                         exponentials_[n].amplitude->getDouble()};
  }
  s.highpassEnable = highpassEnable_->getInt() != 0;
  s.highpassTimeConstant = highpassTimeConstant_->getDouble();
  s.bounceEnable = bounceEnable_->getInt() != 0;
  s.bounceDelay = bounceDelay_->getDouble();
  s.bounceAmplitude = bounceAmplitude_->getDouble();
  s.firEnable = firEnable_->getInt() != 0;
  s.firCoefficients = firCoefficients_->getVector();
  return s;
}

void PrecompAdvisor::computeWaves() {
  CoreAdvisorWave initial = initialWave_->getWave();
  const std::vector<double>& grid = initial.signal("grid");
  const std::vector<double>& x = initial.signal("x");
  const precomp::StageSettings stages = stageSettings();
  forwardWave_->setWave(advisorWave(grid, precomp::forwardWave(x, stages)));
  if (latencyEnable_->getInt() != 0) applyLatencyToForwardWave();
  backwardWave_->setWave(advisorWave(grid, precomp::backwardWave(x, stages)));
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
