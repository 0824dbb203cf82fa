#include "modules/pid-advisor/pid_advisor.hpp"

#include "logging/logger.hpp"
#include "modules/pid-advisor/tolm_pll_quantisers.hpp"

#include <limits>

namespace qorvex {

namespace {

constexpr std::uint32_t rw = module_param_flags::ordinary;
constexpr std::uint32_t ro = module_param_flags::readOnly;

ModuleParamRange<std::int64_t> ints(std::int64_t lo, std::int64_t hi) { return makeValueRange(lo, hi); }
ModuleParamRange<std::int64_t> anyInt() {
  return ints(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}
ModuleParamRange<double> doubles(double lo, double hi) { return makeDoubleRange(lo, hi); }

}  // namespace

PidAdvisor::PidAdvisor(threading::ExceptionCarrier& carrier, ClientSession& session,
                       const std::string& saveDirectory, std::string saveSubFolder)
    : BasicCoreModule("pidAdvisor", carrier, session, saveDirectory, std::move(saveSubFolder)) {
  auto f = paramFactory();
  const auto any = unlimitedDoubleRange();
  const auto maxDouble = std::numeric_limits<double>::max();
  auto& s = settings_;
  const auto changed = [this] { onSettingChanged(); };
  tfInput_ = f.makeIntParam("tf/input", ints(0, 4), 1, makeInt64ValueRef(&s.tfInput), changed, rw);
  tfOutput_ = f.makeIntParam("tf/output", ints(0, 4), 1, makeInt64ValueRef(&s.tfOutput), changed, rw);
  tfClosedLoop_ = f.makeIntParam("tf/closedloop", ints(0, 1), 1, makeInt64ValueRef(&s.tfClosedLoop), changed, rw);
  type_ = f.makeStringParam("pid/type", "pid", makeStringValueRef(&s.type), [this] { onTypeChanged(); }, rw);
  p_ = f.makeDoubleParam("pid/p", any, 1.0, makeDoubleValueRef(&s.p),
                         [this] { onGainChanged(settings_.p, quantiseTolmPllP, p_); }, rw);
  i_ = f.makeDoubleParam("pid/i", any, 100000.0, makeDoubleValueRef(&s.i),
                         [this] { onGainChanged(settings_.i, quantiseTolmPllI, i_); }, rw);
  d_ = f.makeDoubleParam("pid/d", any, 0.0, makeDoubleValueRef(&s.d),
                         [this] { onGainChanged(settings_.d, quantiseTolmPllD, d_); }, rw);
  dLimitTimeConstant_ = f.makeDoubleParam("pid/dlimittimeconstant", doubles(0.0, maxDouble), 0.0,
                                          makeDoubleValueRef(&s.dLimitTimeConstant),
                                          [this] { onDLimitTimeConstantChanged(); }, rw);
  rate_ = f.makeDoubleParam("pid/rate", doubles(0.0, 1e9), 14060000.0, makeDoubleValueRef(&s.rate), changed, rw);
  mode_ = f.makeIntParam("pid/mode", ints(1, 15), 3, makeInt64ValueRef(&s.mode), changed, rw);
  targetbw_ = f.makeDoubleParam("pid/targetbw", doubles(0.0, 1e9), 10000.0, makeDoubleValueRef(&s.targetBandwidth),
                                changed, rw);
  autobw_ = f.makeIntParam("pid/autobw", ints(0, 1), 1, makeInt64ValueRef(&s.autoBandwidth), changed, rw);
  autolimit_ = f.makeIntParam("pid/autolimit", ints(0, 1), 1, makeInt64ValueRef(&s.autoLimit), changed, rw);
  demodTimeConstant_ = f.makeDoubleParam("demod/timeconstant", doubles(0.0, 1e6), 0.0001,
                                         makeDoubleValueRef(&s.demodTimeConstant), changed, rw);
  demodOrder_ = f.makeIntParam("demod/order", ints(0, 8), 4, makeInt64ValueRef(&s.demodOrder), changed, rw);
  demodHarmonic_ = f.makeIntParam("demod/harmonic", ints(1, 1023), 1, makeInt64ValueRef(&s.demodHarmonic), changed,
                                  rw);
  dutSource_ = f.makeIntParam("dut/source", ints(0, 6), 0, makeInt64ValueRef(&s.dutSource), changed, rw);
  dutDelay_ = f.makeDoubleParam("dut/delay", doubles(0.0, 1e6), 0.0, makeDoubleValueRef(&s.dutDelay), changed, rw);
  dutGain_ = f.makeDoubleParam("dut/gain", any, 1.0, makeDoubleValueRef(&s.dutGain), changed, rw);
  dutBw_ = f.makeDoubleParam("dut/bw", any, 1000.0, makeDoubleValueRef(&s.dutBandwidth), changed, rw);
  dutCenter_ = f.makeDoubleParam("dut/fcenter", any, 100000.0, makeDoubleValueRef(&s.dutCenterFrequency), changed, rw);
  dutDamping_ = f.makeDoubleParam("dut/damping", any, 0.707, makeDoubleValueRef(&s.dutDamping), changed, rw);
  dutQ_ = f.makeDoubleParam("dut/q", any, 10.0, makeDoubleValueRef(&s.dutQ), changed, rw);
  freqStart_ = f.makeDoubleParam("display/freqstart", doubles(1e-15, 1e15), 0.01,
                                 makeDoubleValueRef(&s.displayFreqStart), nullptr, rw);
  freqStop_ = f.makeDoubleParam("display/freqstop", doubles(1e-15, 1e15), 10000.0,
                                makeDoubleValueRef(&s.displayFreqStop), nullptr, rw);
  timeStart_ = f.makeDoubleParam("display/timestart", doubles(0.0, 1e15), 0.0,
                                 makeDoubleValueRef(&s.displayTimeStart), nullptr, rw);
  timeStop_ = f.makeDoubleParam("display/timestop", doubles(0.0, 1e15), 60.0, makeDoubleValueRef(&s.displayTimeStop),
                                nullptr, rw);
  bw_ = f.makeDoubleParam("bw", any, 0.0, newVoidDoubleRef(), nullptr, ro);
  targetfail_ = f.makeIntParam("targetfail", anyInt(), 0, makeVoidInt64ValueRef(), nullptr, ro);
  bode_ = f.makeAdvisorWaveParam("bode", ro);
  impulse_ = f.makeAdvisorWaveParam("impulse", ro);
  step_ = f.makeAdvisorWaveParam("step", ro);
  pm_ = f.makeDoubleParam("pm", any, 0.0, newVoidDoubleRef(), nullptr, ro);
  pmfreq_ = f.makeDoubleParam("pmfreq", any, 0.0, newVoidDoubleRef(), nullptr, ro);
  stable_ = f.makeIntParam("stable", anyInt(), 0, makeVoidInt64ValueRef(), nullptr, ro);
  auto_ = f.makeIntParam("auto", ints(0, 1), 1, makeVoidInt64ValueRef(), nullptr, rw);
  calculate_ = f.makeIntParam("calculate", ints(0, 1), 0, makeVoidInt64ValueRef(), nullptr, rw);
  tune_ = f.makeIntParam("tune", ints(0, 1), 0, makeVoidInt64ValueRef(), nullptr, rw);
  device_ = f.makeStringParam("device", "", makeVoidStringValueRef(), [this] { checkDeviceSettings(); }, rw);
  index_ = f.makeIntParam("index", ints(0, 4), 0, makeVoidInt64ValueRef(), [this] { checkDeviceSettings(); }, rw);
  progress_ = f.makeDoubleParam("progress", any, 0.0, newVoidDoubleRef(), nullptr, ro);
  advancedMode_ = f.makeIntParamForBool("advancedmode", ints(0, 1), false, makeBoolValueRef(&s.advancedMode), nullptr,
                                        rw);
  response_ = f.makeIntParam("response", ints(0, 1), 0, makeVoidInt64ValueRef(), nullptr, rw);
  todevice_ = f.makeIntParam("todevice", ints(0, 1), 0, makeVoidInt64ValueRef(), nullptr, rw);
  tunerMode_ = f.makeIntParam("tuner/mode", ints(0, 15), 3, makeInt64ValueRef(&s.tunerMode), nullptr, rw);
  tunerAverageTime_ = f.makeDoubleParam("tuner/averagetime", doubles(0.0, 3600.0), 0.05,
                                        makeDoubleValueRef(&s.tunerAverageTime), nullptr, rw);
}

PidAdvisor::~PidAdvisor() = default;

void PidAdvisor::onStart() { setPriorityOfCurrentThread(1); }

double PidAdvisor::doProgress() { return progress_->getDouble(); }

void PidAdvisor::doFinish() {
  // Interrupts the work as a set does; the interrupted tuning leaves the best
  // candidate on the device and drops its request, then the finish is served.
  interruptRequested_ = true;
  BasicCoreModule::doFinish();
}

void PidAdvisor::onWorkerFailure(const std::exception_ptr& /*failure*/) {
  // A request it was answering is not left standing as if the calculation
  // still went on.
  std::lock_guard lock(moduleStateMutex());
  resetRequests();
  state_ = idle;
}

void PidAdvisor::loopStep() {
  processPendingRequests();
  checkDeviceSettings();
  if (isFinishedFlagSet()) {
    waitForRequests(std::chrono::milliseconds(15));
    return;
  }
  switch (state_) {
    case idle:
      waitForRequests(std::chrono::milliseconds(10));
      break;
    case tuneDue:
      state_ = tune() ? idle : failed;
      break;
    case adviseDue:
      state_ = advise() ? responseDue : failed;
      break;
    case responseDue:
      state_ = calculateResponse(true) ? publishDue : failed;
      break;
    case recalculateDue:
      state_ = calculateResponse(false) ? publishDue : idle;
      break;
    case toDeviceDue:
      state_ = toDevice() ? idle : failed;
      break;
    default:
      break;
  }
  bool quiet = false;
  {
    std::lock_guard lock(moduleStateMutex());
    if (state_ == idle) {
      if (tune_->getInt() == 1) {
        state_ = tuneDue;
      } else if (calculate_->getInt() == 1) {
        state_ = adviseDue;
        calculateRequested_ = true;
      } else if (response_->getInt() == 1) {
        state_ = responseDue;
        responseRequested_ = true;
      } else if (todevice_->getInt() == 1) {
        todevice_->set(std::int64_t{0}, false);
        state_ = toDeviceDue;
      } else if (auto_->getInt() == 0) {
      } else if (parametersChanged_) {
        QX_LOG(debug) << "Detected advisor parameter change. Will calculate frequency response.";
        state_ = recalculateDue;
        parametersChanged_ = false;
      } else {
        parametersChanged_ = false;
        quiet = true;
      }
    } else if (state_ == publishDue) {
      publish();
      state_ = idle;
    } else if (state_ == failed) {
      resetRequests();
      state_ = idle;
    }
  }
  waitForRequests(std::chrono::milliseconds(quiet ? 100 : 5));
}

void PidAdvisor::publish() {
  const PidResponse& r = results_;
  bw_->set(r.bandwidth, false);
  if (!r.frequencies.empty()) {
    freqStart_->set(r.frequencies.front(), false);
    freqStop_->set(r.frequencies.back(), false);
  }
  if (!r.times.empty()) {
    timeStart_->set(r.times.front(), false);
    timeStop_->set(r.times.back(), false);
  }
  std::vector<double> real, imag;
  for (const auto& z : r.frequencyResponse) {
    real.push_back(z.real());
    imag.push_back(z.imag());
  }
  bode_->setWave(CoreAdvisorWave(0, 0, r.frequencies, std::move(real), std::move(imag)));
  std::vector<double> times, values;
  for (const auto& [t, y] : r.stepResponse) {
    times.push_back(t);
    values.push_back(y);
  }
  std::vector<double> zeros(values.size(), 0.0);
  step_->setWave(CoreAdvisorWave(1, 0, std::move(times), std::move(values), std::move(zeros)));
  targetfail_->set(std::int64_t{r.targetFailed ? 1 : 0}, false);
  pm_->set(r.phaseMargin, false);
  pmfreq_->set(r.phaseMarginFrequency, false);
  stable_->set(std::int64_t{r.stable ? 1 : 0}, false);
  if (responseRequested_) {
    response_->set(std::int64_t{0}, false);
    responseRequested_ = false;
  }
  if (calculateRequested_) {
    calculate_->set(std::int64_t{0}, false);
    calculateRequested_ = false;
  }
}

void PidAdvisor::resetRequests() {
  response_->set(std::int64_t{0}, false);
  responseRequested_ = false;
  calculate_->set(std::int64_t{0}, false);
  calculateRequested_ = false;
  tune_->set(std::int64_t{0}, false);
}

void PidAdvisor::onSettingChanged() {
  settings_.settingsChanged = true;
  resetStateIfRunning();
}

void PidAdvisor::onGainChanged(double& member, double (*quantise)(double),
                               const std::shared_ptr<ModuleParamDouble>& param) {
  if (isPllType(settings_.type)) {
    member = quantise(member);
    param->set(member, false);
  }
  resetStateIfRunning();
}

void PidAdvisor::onDLimitTimeConstantChanged() {
  if (settings_.dLimitTimeConstant != 0.0) {
    try {
      const double clock = loadDeviceProfile().dLimitClock;
      double tc = std::max(settings_.dLimitTimeConstant, 1.4426950408889 / clock);
      tc = std::min(tc, 32767.499997457 / clock);
      settings_.dLimitTimeConstant = tc;
      dLimitTimeConstant_->set(tc, false);
    } catch (const std::exception& e) {
      QX_LOG(warning) << "PID Advisor: Parameter could not be clamped and might be invalid." << e.what();
    }
  }
  settings_.settingsChanged = true;
  resetStateIfRunning();
}

void PidAdvisor::onTypeChanged() {
  checkDeviceSettings();
  onGainChanged(settings_.p, quantiseTolmPllP, p_);
  onGainChanged(settings_.i, quantiseTolmPllI, i_);
  onGainChanged(settings_.d, quantiseTolmPllD, d_);
  onDLimitTimeConstantChanged();
  settings_.settingsChanged = true;
  resetStateIfRunning();
}

}  // namespace qorvex
