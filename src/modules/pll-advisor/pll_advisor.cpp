#include "modules/pll-advisor/pll_advisor.hpp"

#include "logging/logger.hpp"
#include "modules/pll-advisor/pll_loop_model.hpp"
#include "modules/pll-advisor/pll_response.hpp"

#include <cmath>
#include <limits>

namespace qorvex {

namespace {

constexpr std::uint32_t rw = module_param_flags::ordinary;
constexpr std::uint32_t ro = module_param_flags::readOnly;
constexpr double pScale = -180.0;
constexpr double iScale = -180.0 * (1.0 / pllBaseRate);
constexpr double dScale = -180.0 * pllBaseRate;
constexpr double maxDemodBandwidth = 1000000.0;
constexpr double changeTolerance = 1e-15;

ModuleParamRange<std::int64_t> anyInt() {
  return makeValueRange(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

// log2(14062500 / rate) rounded, halves upwards; 0 for no finite exponent.
std::uint64_t snappedRateExponent(double rate) {
  const double e = std::floor(std::log(1.8e9 / rate * 0.0078125) / std::log(2.0) + 0.5);
  if (!std::isfinite(e) || e < 0.0) return 0;
  return e > 7.0 ? 7 : static_cast<std::uint64_t>(e);
}

// NaN parameters count as no change.
bool differs(double working, double parameter) { return std::abs(working - parameter) > changeTolerance; }

}  // namespace

PllAdvisor::PllAdvisor(threading::ExceptionCarrier& carrier, ClientSession& session,
                       const std::string& saveDirectory, std::string saveSubFolder)
    : BasicCoreModule("pllAdvisor", carrier, session, saveDirectory, std::move(saveSubFolder)) {
  auto f = paramFactory();
  const auto any = unlimitedDoubleRange();
  const auto tracked = [this](unsigned bit) { return [this, bit] { markUserSet(bit); }; };
  p_ = f.makeDoubleParam("p", any, 1.0, newVoidDoubleRef(), tracked(pBit), rw);
  i_ = f.makeDoubleParam("i", any, 0.0, newVoidDoubleRef(), tracked(iBit), rw);
  d_ = f.makeDoubleParam("d", any, 0.0, newVoidDoubleRef(), tracked(dBit), rw);
  targetbw_ = f.makeDoubleParam("targetbw", any, 10000.0, makeDoubleValueRef(&gains_.targetBandwidth),
                                tracked(targetbwBit), rw);
  demodbw_ = f.makeDoubleParam("demodbw", any, 20000.0, makeDoubleValueRef(&gains_.demodBandwidth),
                               tracked(demodbwBit), rw);
  center_ = f.makeDoubleParam("center", any, 10000000.0, makeDoubleValueRef(&centerFrequency_), nullptr, rw);
  order_ = f.makeIntParam("order", anyInt(), 1, makeInt64ValueRef(&gains_.filterOrder), tracked(orderBit), rw);
  rate_ = f.makeDoubleParam("rate", any, 0.0, newVoidDoubleRef(), tracked(rateBit), rw);
  pllbw_ = f.makeDoubleParam("pllbw", any, 0.0, newVoidDoubleRef(), nullptr, ro);
  pm_ = f.makeDoubleParam("pm", any, 0.0, newVoidDoubleRef(), nullptr, ro);
  pmfreq_ = f.makeDoubleParam("pmfreq", any, 0.0, newVoidDoubleRef(), nullptr, ro);
  calculate_ = f.makeIntParam("calculate", anyInt(), 0, makeVoidInt64ValueRef(), nullptr, rw);
  targetfail_ = f.makeIntParam("targetfail", anyInt(), 0, makeVoidInt64ValueRef(), nullptr, ro);
  bode_ = f.makeAdvisorWaveParam("bode", ro);
  modeParam_ = f.makeIntParam("mode", anyInt(), 0, makeInt64ValueRef(&mode_), nullptr, rw);
  qParam_ = f.makeDoubleParam("q", any, 1000.0, makeDoubleValueRef(&q_), nullptr, rw);
  stableParam_ = f.makeIntParam("stable", anyInt(), 0, makeVoidInt64ValueRef(), nullptr, ro);
}

PllAdvisor::~PllAdvisor() = default;

void PllAdvisor::onStart() { setPriorityOfCurrentThread(1); }

void PllAdvisor::loopStep() {
  processPendingRequests();
  if (isFinishedFlagSet()) {
    waitForRequests(std::chrono::milliseconds(15));
    return;
  }
  switch (step_) {
    case searchDue:
      searchGains();
      step_ = responseDue;
      break;
    case responseDue:
      try {
        calculateResponse();
        step_ = resultsDue;
      } catch (const QXException& e) {
        // An illegal order fails this calculation only; results stay.
        QX_LOG(warning) << "PLL response not calculated: " << e.what();
        step_ = idle;
      }
      break;
    case idle:
      waitForRequests(std::chrono::milliseconds(100));
      break;
    default:
      break;
  }
  {
    std::lock_guard lock(moduleStateMutex());
    if (step_ == idle && calculate_->getInt() == 1) {
      takeOverSearchInputs();
      step_ = searchDue;
    } else if (step_ == idle && calculate_->getInt() == 0 && (gainParamsChanged() || recalculationDue_)) {
      recompute();
      step_ = responseDue;
    } else if (step_ == resultsDue) {
      publish();
      step_ = idle;
    }
  }
  waitForRequests(std::chrono::milliseconds(5));
}

void PllAdvisor::searchGains() {
  if (calculationHook_) calculationHook_(searchDue);
  searchPllGains(gains_);
}

void PllAdvisor::calculateResponse() {
  if (calculationHook_) calculationHook_(responseDue);
  PllResponse r = calculatePllResponse(gains_, stablePhaseMargin_);
  responseFrequencies_ = std::move(r.frequencies);
  responseReal_ = std::move(r.real);
  responseImag_ = std::move(r.imag);
  pllBandwidth_ = r.bandwidth;
  phaseMargin_ = r.phaseMargin;
  phaseMarginFrequency_ = r.phaseMarginFrequency;
  stable_ = r.stable;
}

void PllAdvisor::takeOverSearchInputs() {
  gains_.targetBandwidth = targetbw_->getDouble();
  gains_.filterOrder = order_->getInt();
  mode_ = modeParam_->getInt();
  q_ = qParam_->getDouble();
  gains_.demodBandwidth = demodbw_->getDouble();
  userSetSinceTakeOver_ = 0;
  recalculationDue_ = false;
  answeringCalculate_ = true;
}

bool PllAdvisor::gainParamsChanged() const {
  return differs(gains_.kp, p_->getDouble() * pScale) || differs(gains_.ki, i_->getDouble() * iScale) ||
         differs(gains_.kd, d_->getDouble() * dScale) || differs(gains_.sampleRate, rate_->getDouble());
}

void PllAdvisor::recompute() {
  userSetSinceTakeOver_ = 0;
  recalculationDue_ = false;
  answeringCalculate_ = false;
  gains_.kp = p_->getDouble() * pScale;
  gains_.ki = i_->getDouble() * iScale;
  gains_.kd = d_->getDouble() * dScale;
  gains_.rateExponent = snappedRateExponent(rate_->getDouble());
  gains_.sampleRate = pllBaseRate / std::ldexp(1.0, static_cast<int>(gains_.rateExponent));
  setOwn(rate_, gains_.sampleRate);
  gains_.demodBandwidth = demodbw_->getDouble();
  if (gains_.demodBandwidth > maxDemodBandwidth) {
    QX_LOG(warning) << "Demodulator bandwidth larger than 1MHz is not supported for PLL.";
    gains_.demodBandwidth = maxDemodBandwidth;
  }
  gains_.filterOrder = order_->getInt();
  mode_ = modeParam_->getInt();
  q_ = qParam_->getDouble();
  QX_LOG(debug) << "Detected PLL coefficient change. Will calculate frequency response.";
}

void PllAdvisor::publish() {
  const unsigned skip = userSetSinceTakeOver_;
  const auto publishIfNotSet = [&](unsigned bit, const auto& param, auto value) {
    if ((skip & bit) == 0) setOwn(param, value);
  };
  publishIfNotSet(targetbwBit, targetbw_, gains_.targetBandwidth);
  publishIfNotSet(demodbwBit, demodbw_, gains_.demodBandwidth);
  publishIfNotSet(orderBit, order_, gains_.filterOrder);
  publishIfNotSet(pBit, p_, gains_.kp / pScale);
  publishIfNotSet(iBit, i_, gains_.ki / -1.28e-5);
  publishIfNotSet(dBit, d_, gains_.kd / -2.53125e9);
  publishIfNotSet(rateBit, rate_, gains_.sampleRate);
  setOwn(pllbw_, pllBandwidth_);
  setOwn(pm_, phaseMargin_);
  setOwn(pmfreq_, phaseMarginFrequency_);
  setOwn(stableParam_, std::int64_t{stable_ ? 1 : 0});
  if (answeringCalculate_) setOwn(calculate_, std::int64_t{0});
  answeringCalculate_ = false;
  setOwn(targetfail_, std::int64_t{gains_.targetBandwidth > pllBandwidth_ ? 1 : 0});
  bode_->setWave(CoreAdvisorWave(0, 0, responseFrequencies_, responseReal_, responseImag_));
  userSetSinceTakeOver_ = 0;
  recalculationDue_ = skip != 0;
}

void PllAdvisor::markUserSet(unsigned bit) {
  if (!ownSet_) userSetSinceTakeOver_ |= bit;
}

template <class P, class V>
void PllAdvisor::setOwn(const std::shared_ptr<P>& param, V value) {
  ownSet_ = true;
  param->set(value, false);
  ownSet_ = false;
}

}  // namespace qorvex
