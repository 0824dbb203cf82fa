// The filter model of the advisor: forward and backward waves and latency.
#include "modules/precomp-advisor/precomp_advisor.hpp"

namespace qorvex {

namespace {
// A column of a wave read in place (the advisor's waves hold all three).
const std::vector<double>& column(const CoreAdvisorWave& wave, const std::string& name) {
  static const std::vector<double> none;
  const auto found = wave.doubleColumns().find(name);
  return found == wave.doubleColumns().end() ? none : found->second;
}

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
  // Only this thread sets the waves: read in place, not copied.
  const CoreAdvisorWave& initial = initialWave_->getWave();
  const std::vector<double>& grid = column(initial, "grid");
  const std::vector<double>& x = column(initial, "x");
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
  std::vector<double> grid = column(initialWave_->getWave(), "grid");
  if (latencyEnable_->getInt() != 0) {
    const double latency = latencyValue_->getDouble();
    for (double& t : grid) t += latency;
  }
  const CoreAdvisorWave& forward = forwardWave_->getWave();
  std::vector<double> x = column(forward, "x");
  std::vector<double> y = column(forward, "y");
  forwardWave_->setWave(CoreAdvisorWave(1, 0, std::move(grid), std::move(x), std::move(y)));
}

}  // namespace qorvex
