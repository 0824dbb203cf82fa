#pragma once
// The advise fit: the closed-loop step response for candidate gains against
// a target response whose speed follows the target bandwidth.
#include "modules/pid-advisor/pid_advisor_settings.hpp"
#include "modules/pid-advisor/pid_device_profile.hpp"
#include "utils/exception/qx_exception.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace qorvex {

// The terms of a parameter vector, in vector order: 1 P, 2 I, 4 D, 8 D limit.
inline constexpr std::int64_t pidTermBits[] = {1, 2, 4, 8};
double& pidTermOf(PidAdvisorSettings& settings, std::int64_t bit);

class PidFitProblem {
public:
  PidFitProblem(PidDeviceProfile profile, PidAdvisorSettings settings, const std::atomic<bool>* interrupt,
                bool fullLoop);

  // Start values of P, I and D from the loop gain at the target bandwidth.
  void initialGuess();
  // Mean absolute difference of the step response for x from the target.
  double cost(const std::vector<double>& x);
  double operator()(const std::vector<double>& x) { return cost(x); }

  PidAdvisorSettings& settings() noexcept { return settings_; }
  const std::vector<std::pair<double, double>>& target() const noexcept { return target_; }
  double timeStart() const noexcept { return timeStart_; }
  double timeStop() const noexcept { return timeStop_; }
  double loopDelay() const noexcept { return loopDelay_; }

private:
  PidDeviceProfile profile_;
  PidAdvisorSettings settings_;
  const std::atomic<bool>* interrupt_;
  double timeStart_ = 0.0;
  double timeStop_ = 60.0;
  std::uint64_t pointCount_ = 250;
  std::vector<std::pair<double, double>> target_;
  double loopDelay_ = 0.0;
  bool fullLoop_;
};

// Advise's device settings for the target: the demodulator time constant of
// five times the target bandwidth (at most the widest the demodulator allows)
// when `pid/autobw` applies, and the PID rate.
bool usesAutomaticDemodBandwidth(const PidAdvisorSettings& settings);
double automaticDemodTimeConstant(const PidAdvisorSettings& settings);
double adviseRate(const PidDeviceProfile& profile, double targetBandwidth, bool tolmPll);

// A loop whose gain is 0 (a device under test that passes nothing) answers
// no controller: every candidate costs the same, and the search would only
// wander until its iteration limit. Raised to the user, not only logged.
class PidLoopWithoutGain : public QXAPIException {
public:
  using QXAPIException::QXAPIException;
};
void refuseLoopWithoutGain(const PidDeviceProfile& profile, const PidAdvisorSettings& settings);

struct PidFitResult {
  std::vector<double> values;  // the terms of settings.mode, in vector order
  std::uint64_t evaluations = 0;
};

// The advise search on the settings as advise has prepared them: start values
// when `guess` (else the settings' gains), then the simplex search.
// `progress` (may be empty) receives 0 to 1.
PidFitResult fitPidGains(const PidDeviceProfile& profile, const PidAdvisorSettings& settings,
                         const std::atomic<bool>* interrupt, bool guess, const std::function<void(double)>& progress);

}  // namespace qorvex
