#include "modules/pid-advisor/pid_fit_problem.hpp"

#include "logging/logger.hpp"
#include "modules/pid-advisor/nelder_mead.hpp"
#include "modules/pid-advisor/pid_model.hpp"
#include "qxControlSystems/frequency_response.hpp"
#include "qxControlSystems/state_space.hpp"
#include "qxControlSystems/zero_pole_gain.hpp"
#include "qxInterface/qxCore/waves/demodulator_filter.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace qorvex {

double& pidTermOf(PidAdvisorSettings& settings, std::int64_t bit) {
  switch (bit) {
    case 1: return settings.p;
    case 2: return settings.i;
    case 4: return settings.d;
    default: return settings.dLimitTimeConstant;
  }
}

PidFitProblem::PidFitProblem(PidDeviceProfile profile, PidAdvisorSettings settings,
                             const std::atomic<bool>* interrupt, bool fullLoop)
    : profile_(std::move(profile)), settings_(std::move(settings)), interrupt_(interrupt), fullLoop_(fullLoop) {
  const PidModel model(profile_, settings_);
  loopDelay_ = model.forwardPath(fullLoop_).properties.delay + model.feedbackPath(fullLoop_).properties.delay;
  const double totalTc = model.totalTimeConstant();
  const DominantDynamics dominant = model.dominant();
  const double target = settings_.targetBandwidth;

  std::uint64_t fitOrder = 1;
  double targetTc = totalTc;
  if (!std::isinf(target) && target != 0.0) {
    const double dominantBw = tcToBandwidth3dB(DemodulatorFilter{dominant.order}, dominant.timeConstant);
    QX_LOG(status) << "Target BW: " << target << ", dominant: " << dominantBw << ", order: " << dominant.order;
    fitOrder = target < 2.1 * dominantBw ? dominant.integrators + 1 : dominant.integrators + dominant.order;
    settings_.effectiveTargetBandwidth = target;
    if (target > 100.0 * dominantBw) {
      settings_.effectiveTargetBandwidth = 100.0 * dominantBw;
      QX_LOG(warning) << "Reducing target BW to " << 100.0 * dominantBw
                      << " Hz because it is too far above dominant BW in the system.";
    }
    QX_LOG(status) << "Using PID fit with dominant order " << fitOrder << ".";
    targetTc = tcToBandwidth3dB(DemodulatorFilter{std::min<std::uint64_t>(fitOrder, 8)},
                                1.05 * settings_.effectiveTargetBandwidth);
  }
  const bool fastDut = settings_.dutSource == 1 || settings_.dutSource == 3 || settings_.dutSource == 6;
  const double h = fastDut ? std::max(totalTc / 100.0, targetTc) : std::max(totalTc, targetTc);
  timeStart_ = 2.0 * loopDelay_;
  timeStop_ = std::max(20.0 * (loopDelay_ + h) + 2.0 * loopDelay_, 3e-5);

  const auto n = static_cast<std::size_t>(pointCount_);
  if (targetTc > 0.0 && loopDelay_ >= 0.0) {
    control::TransferFn filter({1.0}, {targetTc, 1.0}, {});
    filter.power(fitOrder);
    target_ = control::integrateStateSpace(control::StateSpace(filter), timeStart_ - loopDelay_,
                                           timeStop_ - loopDelay_, n, 0.0, nullptr);
    for (auto& point : target_) point.first += loopDelay_;
    if (dominant.integrators == 1)
      for (std::size_t k = 0; k < target_.size(); ++k)
        target_[k].second *= 1.0 + 0.01 * static_cast<double>(target_.size() - k) / static_cast<double>(target_.size());
  } else {
    const double step = (timeStop_ - timeStart_) / static_cast<double>(n + 1);
    for (std::size_t k = 0; k < n; ++k) target_.emplace_back(timeStart_ + static_cast<double>(k) * step, 1.0);
  }
}

void PidFitProblem::initialGuess() {
  PidAdvisorSettings unity = settings_;
  unity.p = 1.0;
  unity.i = 0.0;
  unity.d = 0.0;
  unity.dLimitTimeConstant = 0.0;
  const control::TransferFn loop = PidModel(profile_, unity).forwardPath(fullLoop_);
  const double f = settings_.effectiveTargetBandwidth;
  const double magnitude = control::bode(loop, {f}, true).first.at(0);
  const double sign = control::zeroPoleGain(loop).gain < 0.0 ? -1.0 : 1.0;
  if (magnitude == 0.0 || f == 0.0) return;
  settings_.p = sign * 0.6 / magnitude;
  if ((settings_.mode & 2) != 0) settings_.i = 2.0 * settings_.p * f;
  if ((settings_.mode & 4) != 0) settings_.d = settings_.p * 0.03125 / f;
}

double PidFitProblem::cost(const std::vector<double>& x) {
  std::size_t j = 0;
  for (const auto bit : pidTermBits)
    if ((settings_.mode & bit) != 0 && j < x.size()) pidTermOf(settings_, bit) = x[j++];
  const PidModel model(profile_, settings_);
  const control::TransferFn forward = model.forwardPath(fullLoop_);
  const control::TransferFn back = model.feedbackPath(fullLoop_);
  const double d100 = std::max(100.0 * loopDelay_, 1e-8);
  const bool neglectDelay = model.totalTimeConstant() > d100 && 1.0 / d100 > settings_.effectiveTargetBandwidth;
  const control::TransferFn closed = neglectDelay
                                         ? control::feedback(forward, back, -1.0)
                                         : control::feedback(padeApproximated(forward), padeApproximated(back), -1.0);
  const auto y = control::integrateStateSpace(control::StateSpace(closed), timeStart_, timeStop_,
                                              static_cast<std::size_t>(pointCount_), 0.0, interrupt_);
  if (y.empty()) return 0.0;
  double sum = 0.0;
  for (std::size_t k = 0; k < y.size() && k < target_.size(); ++k) sum += std::abs(target_[k].second - y[k].second);
  return sum / static_cast<double>(y.size());
}

bool usesAutomaticDemodBandwidth(const PidAdvisorSettings& s) { return s.autoBandwidth != 0 && s.inputIndex <= 3; }

double automaticDemodTimeConstant(const PidAdvisorSettings& s) {
  const DemodulatorFilter filter{static_cast<std::uint64_t>(s.demodOrder)};
  const double widest = tcToBandwidth3dB(filter, s.minTimeConstant);
  // No target (+inf, or 0 as the fit reads it): the widest. Five times 0
  // would ask for an infinite time constant, which no fit can follow.
  const bool noTarget = std::isinf(s.targetBandwidth) || s.targetBandwidth == 0.0;
  const double bw = noTarget ? widest : std::min(5.0 * s.targetBandwidth, widest);
  return tcToBandwidth3dB(filter, bw);
}

double adviseRate(const PidDeviceProfile& profile, double targetBandwidth, bool tolmPll) {
  // No target (0 as +inf, as the fit reads it): the fastest rate.
  if (tolmPll || targetBandwidth == 0.0) return profile.dLimitClock;
  double k = std::floor(std::log(profile.dLimitClock / (10000.0 * targetBandwidth)) / std::log(2.0));
  k = std::isnan(k) ? 0.0 : std::clamp(k, 0.0, 7.0);
  return profile.dLimitClock / std::ldexp(1.0, static_cast<int>(k));
}

void refuseLoopWithoutGain(const PidDeviceProfile& profile, const PidAdvisorSettings& settings) {
  PidFitProblem problem(profile, settings, nullptr, true);
  PidAdvisorSettings unity = problem.settings();
  unity.p = 1.0;
  unity.i = 0.0;
  unity.d = 0.0;
  const control::TransferFn loop = PidModel(profile, unity).forwardPath(true);
  const bool none = std::all_of(loop.numerator.begin(), loop.numerator.end(), [](double c) { return c == 0.0; });
  // A gain so small that no finite P makes it up (its magnitude underflows)
  // is no gain either: the response stays 0 whatever the search tries.
  const double f = unity.effectiveTargetBandwidth;
  if (!none && (f == 0.0 || std::isfinite(0.6 / control::bode(loop, {f}, true).first.at(0)))) return;
  std::ostringstream text;
  text << "The PID advisor cannot advise gains for a loop without gain: the device under test (dut/source "
       << settings.dutSource << ", dut/gain " << settings.dutGain << ", dut/q " << settings.dutQ
       << ") passes nothing, or too little for any finite controller gain to make up, so no controller changes "
          "the response. Give dut/gain a larger size.";
  QX_THROW(PidLoopWithoutGain(text.str()));
}

PidFitResult fitPidGains(const PidDeviceProfile& profile, const PidAdvisorSettings& settings,
                         const std::atomic<bool>* interrupt, bool guess, const std::function<void(double)>& progress) {
  refuseLoopWithoutGain(profile, settings);
  PidFitProblem problem(profile, settings, interrupt, true);
  if (guess) problem.initialGuess();
  std::vector<double> x0;
  for (const auto bit : pidTermBits) {
    if ((settings.mode & bit) == 0) continue;
    double& value = pidTermOf(problem.settings(), bit);
    if (bit == 8 && value == 0.0) value = 1e-4;
    x0.push_back(value);
  }
  PidFitResult result;
  auto counted = [problem, &result](const std::vector<double>& v) mutable {
    ++result.evaluations;
    return problem.cost(v);
  };
  result.values = nelderMead(counted, std::move(x0), 2.220446049250313e-8, {}, 100000, progress);
  return result;
}

}  // namespace qorvex
