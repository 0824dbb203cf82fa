#include "modules/pid-advisor/pid_response.hpp"

#include "modules/pid-advisor/pid_model.hpp"
#include "qxControlSystems/frequency_response.hpp"
#include "qxControlSystems/spaced_grid.hpp"
#include "qxControlSystems/stability_margins.hpp"
#include "qxControlSystems/state_space.hpp"
#include "qxControlSystems/zero_pole_gain.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace qorvex {

namespace {

constexpr std::size_t frequencyPoints = 500;
constexpr std::size_t timePoints = 250;
constexpr std::size_t stepSubdivision = 8;

std::pair<double, double> ordered(double start, double stop) {
  if (start > stop) std::swap(start, stop);
  if (start == stop) stop *= 1.1;
  return {start, stop};
}

// Margins at the gain crossovers miss a loop that is unstable for want of
// gain margin; the closed loop's poles do not.
// A pole at 0 that a zero at 0 cancels (a controller without I) is no pole.
bool polesInLeftHalfPlane(control::TransferFn closedLoop) {
  auto& num = closedLoop.numerator;
  auto& den = closedLoop.denominator;
  while (num.size() > 1 && num.back() == 0.0 && den.back() == 0.0) {
    num.pop_back();
    den.pop_back();
  }
  const auto poles = control::zeroPoleGain(closedLoop).poles;
  return std::all_of(poles.begin(), poles.end(), [](const control::Complex& p) { return p.real() < 0.0; });
}

}  // namespace

PidDisplayGrids pidDisplayGrids(const PidAdvisorSettings& settings, const PidDeviceProfile& profile, double bandwidth,
                                double loopDelay, double totalTimeConstant) {
  double fStart, fStop, tStart, tStop;
  if (settings.advancedMode) {
    std::tie(fStart, fStop) = ordered(settings.displayFreqStart, settings.displayFreqStop);
    std::tie(tStart, tStop) = ordered(settings.displayTimeStart, settings.displayTimeStop);
  } else {
    double t0;
    if (!std::isfinite(bandwidth) || bandwidth == 0.0) {
      fStart = 0.01;
      fStop = profile.maxFrequency;
      t0 = 10.0;
    } else {
      fStop = 100.0 * std::min(bandwidth, profile.maxFrequency / 100.0);
      fStart = fStop / 100000.0;
      t0 = 1.0 / (2.0 * std::numbers::pi * bandwidth);
    }
    tStart = 0.0;
    tStop = std::max(3e-5, 20.0 * (std::min(std::max(totalTimeConstant / 100.0, t0), 60.0) + loopDelay) +
                               2.0 * loopDelay);
  }
  return {control::logspace(std::log10(fStart), std::log10(fStop), frequencyPoints),
          control::linspace(tStart, tStop, timePoints)};
}

PidResponse calculatePidResponse(const PidDeviceProfile& profile, const PidAdvisorSettings& settings,
                                 const std::atomic<bool>* interrupt) {
  PidResponse r;
  const PidModel model(profile, settings);

  const control::TransferFn loop = padeApproximated(model.forwardPath(true));
  const control::TransferFn loopFeedback = padeApproximated(model.feedbackPath(true));
  const control::TransferFn closedLoop = control::feedback(loop, loopFeedback, -1.0);
  r.bandwidth = control::bandwidth(closedLoop, true);

  const control::StabilityMargins margins = control::margin(loop);
  r.phaseMarginThreshold = settings.dutSource == 4 ? 45.0 : 60.0;
  r.phaseMargin = margins.phaseMargins.empty() ? std::numeric_limits<double>::infinity() : margins.phaseMargins[0];
  // Published in Hz like every other frequency of the advisor.
  r.phaseMarginFrequency = margins.phaseMarginFrequencies.empty()
                               ? std::numeric_limits<double>::quiet_NaN()
                               : margins.phaseMarginFrequencies[0] / (2.0 * std::numbers::pi);
  r.stable = ((std::isinf(r.phaseMargin) && r.phaseMargin > 0) || r.phaseMargin >= r.phaseMarginThreshold) &&
             margins.stable && polesInLeftHalfPlane(closedLoop);

  const control::TransferFn forward = model.forwardPath(false);
  const control::TransferFn back = model.feedbackPath(false);
  const double loopDelay = forward.properties.delay + back.properties.delay;
  const double t = 100.0 * loopDelay;
  const bool neglectDelay = t == 0.0 || model.totalTimeConstant() > t || 1.0 / t > settings.targetBandwidth;
  const control::TransferFn forwardPade = padeApproximated(forward);
  const control::TransferFn closed = neglectDelay ? control::feedback(forward, back, -1.0)
                                                  : control::feedback(forwardPade, padeApproximated(back), -1.0);
  const control::TransferFn& shown = settings.tfClosedLoop != 0 ? closed : forwardPade;

  r.targetFailed = !std::isinf(settings.targetBandwidth) && settings.targetBandwidth > r.bandwidth;
  PidDisplayGrids grids = pidDisplayGrids(settings, profile, r.bandwidth, loopDelay, model.totalTimeConstant());
  r.frequencies = std::move(grids.frequencies);
  r.times = std::move(grids.times);
  r.frequencyResponse = control::freqResp(shown, r.frequencies, true);
  const control::StateSpace space(shown);
  // The stepper takes fixed steps: substeps keep loops with modes far faster
  // than the display grid accurate; the fit's cost keeps one step per point.
  const auto fine = control::integrateStateSpace(space, r.times.front(), r.times.back(),
                                                 (timePoints - 1) * stepSubdivision + 1, 0.0, interrupt);
  for (std::size_t k = 0; k < fine.size(); k += stepSubdivision) r.stepResponse.push_back(fine[k]);
  return r;
}

void refuseResponseWithoutResult(const PidResponse& r) {
  const auto nan = [](double v) { return std::isnan(v); };
  const bool frequencyNaN = std::any_of(r.frequencyResponse.begin(), r.frequencyResponse.end(),
                                        [&](const std::complex<double>& z) { return nan(z.real()) || nan(z.imag()); });
  const bool stepNaN = std::any_of(r.stepResponse.begin(), r.stepResponse.end(),
                                   [&](const std::pair<double, double>& p) { return nan(p.first) || nan(p.second); });
  if (r.frequencyResponse.empty() || frequencyNaN || stepNaN || nan(r.bandwidth)) {
    QX_THROW(QXAPIException("The model of the loop gives NaN for these settings: check pid/rate, the dut/ "
                            "parameters and the gains."));
  }
}

}  // namespace qorvex
