// The PID advisor's calculations: advise, the response and the tuning on
// the device.
#include "modules/pid-advisor/pid_advisor.hpp"

#include "logging/logger.hpp"
#include "modules/pid-advisor/nelder_mead.hpp"
#include "modules/pid-advisor/pid_fit_problem.hpp"
#include "modules/pid-advisor/pid_tuning_cost_function.hpp"
#include "modules/pid-advisor/tolm_pll_quantisers.hpp"
#include "utils/text/ascii_case.hpp"

#include <cmath>
#include <sstream>

namespace qorvex {

namespace {

constexpr double searchTolerance = 2.220446049250313e-8;
constexpr std::uint64_t searchIterationLimit = 100000;
constexpr const char* noModelResultText =
    "The model of the loop has no result for these settings: check pid/rate, the dut/ parameters and the gains.";

// What becomes of a failed calculation: one the user asked for (calculate,
// response) gives no result, and that is raised to the user as the module's
// failure; a recalculation the module started by itself is only logged.
enum class OnFailure { log, raise };

template <class Work>
bool guarded(Work&& work, const char* interruptedText, const char* incompleteText,
             OnFailure onFailure = OnFailure::log) {
  try {
    return work();
  } catch (const PidLoopWithoutGain&) {
    throw;  // a refusal the user must see: the module's failure
  } catch (const QXInterruptException&) {
    QX_LOG(debug) << interruptedText;
  } catch (const std::exception& e) {
    if (onFailure == OnFailure::raise) QX_THROW(QXAPIException(std::string(incompleteText) + ". " + e.what()));
    QX_LOG(warning) << incompleteText << ". " << e.what();
  } catch (...) {
    if (onFailure == OnFailure::raise) QX_THROW(QXAPIException(incompleteText));
    QX_LOG(warning) << incompleteText;
  }
  return false;
}

std::string describe(const std::vector<double>& values) {
  std::ostringstream text;
  for (std::size_t k = 0; k < values.size(); ++k) text << (k == 0 ? "" : ", ") << values[k];
  return text.str();
}

}  // namespace

bool PidAdvisor::calculateResponse(bool requested) {
  return guarded(
      [this] {
        const PidDeviceProfile& profile = loadDeviceProfile();
        PidResponse response;
        try {
          response = calculatePidResponse(profile, settings_, &interruptRequested_);
        } catch (const QXInterruptException&) {
          throw;
        } catch (const std::exception& e) {
          // The maths' own words name no setting: the user needs to know what to change.
          QX_THROW(QXAPIException(std::string(e.what()) + " " + noModelResultText));
        }
        refuseResponseWithoutResult(response);
        results_ = std::move(response);
        return true;
      },
      "PID Advisor: calculation interrupted", "PID Advisor: calculation was incomplete - no result produced",
      requested ? OnFailure::raise : OnFailure::log);
}

bool PidAdvisor::advise() {
  return guarded(
      [this] {
        QX_LOG(status) << "PID Advisor advise ...";
        const PidDeviceProfile& profile = loadDeviceProfile();
        auto& s = settings_;
        if (usesAutomaticDemodBandwidth(s)) {
          s.demodTimeConstant = automaticDemodTimeConstant(s);
          demodTimeConstant_->set(s.demodTimeConstant, false);
        }
        {
          std::lock_guard lock(moduleStateMutex());
          const bool tolmPll = asciiEqualIgnoringCase(deviceTypeName_, "TolmPLL");
          rate_->set(adviseRate(profile, s.targetBandwidth, tolmPll), false);
          s.rate = rate_->getDouble();
        }
        const bool zeroTerm = ((s.mode & 1) != 0 && s.p == 0.0) || ((s.mode & 2) != 0 && s.i == 0.0) ||
                              ((s.mode & 4) != 0 && s.d == 0.0);
        const bool guess = s.settingsChanged || zeroTerm;
        const PidAdvisorSettings fitted = s;
        if (guess) s.settingsChanged = false;
        const auto fit = fitPidGains(profile, fitted, &interruptRequested_, guess,
                                     [this](double p) { progress_->set(0.05 + 0.9 * p, false); });
        const auto& x = fit.values;
        {
          std::lock_guard lock(moduleStateMutex());
          std::size_t j = 0;
          const bool pll = isPllType(s.type);
          if ((s.mode & 1) != 0) {
            s.p = pll ? quantiseTolmPllP(x[j]) : x[j];
            p_->set(s.p, false);
            ++j;
          }
          if ((s.mode & 2) != 0) {
            s.i = pll ? quantiseTolmPllI(x[j]) : x[j];
            i_->set(s.i, false);
            ++j;
          }
          if ((s.mode & 4) != 0) {
            s.d = pll ? quantiseTolmPllD(x[j]) : x[j];
            d_->set(s.d, false);
            ++j;
          }
          if ((s.mode & 8) != 0) {
            double g = x[j];
            if (g != 0.0) g = std::min(std::max(g, 1.4426950408889 / profile.dLimitClock),
                                       32767.499997457 / profile.dLimitClock);
            s.dLimitTimeConstant = g;
            dLimitTimeConstant_->set(g, false);
          }
        }
        progress_->set(1.0, false);
        return true;
      },
      "PID Advisor: calculation interrupted", "PID Advisor: calculation was incomplete - no result produced",
      OnFailure::raise);
}

bool PidAdvisor::tune() {
  std::unique_ptr<PidTuningCostFunction> cost;
  const bool done = guarded(
      [&] {
        QX_LOG(status) << "PID tuning ...";
        const PidDeviceProfile& profile = loadDeviceProfile();
        cost = std::make_unique<PidTuningCostFunction>(getSession(), device_->getString(), index_->getInt(), profile,
                                                       settings_, &interruptRequested_);
        if (tunerSampleTimeout_.count() > 0) cost->setSampleTimeout(tunerSampleTimeout_);
        // No sample to average would give every candidate a NaN cost: refuse
        // before writing anything.
        const double due = cost->streamRate() * settings_.tunerAverageTime;
        // With no term to tune the search would measure the same nothing until
        // its iteration limit.
        if ((settings_.tunerMode & 15) == 0) QX_THROW(QXAPIException("No term selected to tune (tuner/mode 0)."));
        if (!(due >= 1.0))
          QX_THROW(QXAPIException("Tuner averaging time " + std::to_string(settings_.tunerAverageTime) +
                                  " s holds no sample of the error stream."));
        const auto start = cost->startPoint();
        nelderMead(PidTuningCostFunction(*cost), start, searchTolerance, {}, searchIterationLimit, nullptr);
        return true;
      },
      "PID Advisor: tuning interrupted", "PID Advisor: calculation was incomplete - tuning aborted");
  // Whatever ended the tuning, the device keeps the best candidate measured.
  if (cost && !cost->record().bestValues.empty()) {
    const auto best = cost->record().bestValues;
    try {
      cost->write(best);
      QX_LOG(status) << "PID Advisor: tuning left the best values measured on the device (" << describe(best)
                     << "), cost " << cost->record().bestCost << ".";
    } catch (const std::exception& e) {
      QX_LOG(warning) << "PID Advisor: could not write the best tuning values (" << describe(best) << "). "
                      << e.what();
    }
  }
  return done;
}

}  // namespace qorvex
