#include "modules/pid-advisor/pid_model.hpp"

#include "qxControlSystems/pade.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qorvex {

namespace {

using control::TransferFn;
using control::TransferFnProperties;

constexpr double fixedStageDamping = 0.706;

TransferFn named(std::vector<double> num, std::vector<double> den, double delay, const char* name) {
  return TransferFn(std::move(num), std::move(den), TransferFnProperties(0.0, delay, "", "", name));
}

TransferFn secondOrderLowPass(double omega, double damping, double gain, double delay, const char* name) {
  return named({gain * omega * omega}, {1.0, 2.0 * damping * omega, omega * omega}, delay, name);
}

std::int32_t signalClass(const std::map<std::int64_t, std::int32_t>& classes, std::int64_t index,
                         const char* direction, const std::string& deviceType) {
  const auto found = classes.find(index);
  if (found == classes.end())
    QX_THROW(QXException(std::string("Invalid or not yet supported pid ") + direction + " signal index " +
                         std::to_string(index) + " for device type " + deviceType + "."));
  return found->second;
}

}  // namespace

PidModel::PidModel(PidDeviceProfile profile, PidAdvisorSettings settings)
    : profile_(std::move(profile)), settings_(std::move(settings)) {
  dominant_ = {0, 1, 1.0 / (2.0 * std::numbers::pi * profile_.maxFrequency)};
  const auto inputClass = signalClass(profile_.inputSignalTypes, settings_.inputIndex, "input", profile_.deviceType);
  buildInput(inputClass);
  buildDemodulator(inputClass);
  buildPid();
  buildOutput(signalClass(profile_.outputSignalTypes, settings_.outputIndex, "output", profile_.deviceType));
  buildDut();
}

const TransferFn& PidModel::block(std::size_t index) const {
  if (index >= blocks_.size()) QX_THROW(QXException("Unknown system index in PID model."));
  return blocks_[index];
}

void PidModel::offer(std::uint64_t order, double timeConstant) {
  if (timeConstant > dominant_.timeConstant) dominant_ = {0, order, timeConstant};
}

void PidModel::buildInput(std::int32_t inputClass) {
  if (inputClass == 1) {
    const double omega = 2.0 * std::numbers::pi * profile_.auxInBandwidth;
    blocks_[input] = secondOrderLowPass(omega, fixedStageDamping, 1.0, profile_.auxInDelay, "Input");
    totalTimeConstant_ += 1.0 / omega;
  } else {
    blocks_[input] = named({1.0}, {1.0}, profile_.inputDelay, "Input");
  }
}

void PidModel::buildDemodulator(std::int32_t inputClass) {
  if (inputClass == 1) {
    blocks_[demodulator] = named({1.0}, {1.0}, 0.0, "Demodulator");
    return;
  }
  const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(settings_.demodOrder, 0));
  const double tau = settings_.demodTimeConstant;
  // n stages of equal gain; overall DC gain 1/sqrt 2 except on a PLL input.
  const double gain = settings_.inputIndex == 3 || n == 0 ? 1.0 : std::pow(2.0, -1.0 / (2.0 * static_cast<double>(n)));
  TransferFn stage = named({gain}, {tau, 1.0}, 0.0, "Demodulator");
  stage.power(n);
  stage.properties.delay = profile_.demodDelay;
  stage.properties.name = "Demodulator";
  blocks_[demodulator] = std::move(stage);
  totalTimeConstant_ += tau;
  offer(n, tau);
}

void PidModel::buildPid() {
  const double td =
      std::max(1.0 / (2.0 * std::numbers::pi * profile_.maxDLimitFrequency), settings_.dLimitTimeConstant);
  const double p = settings_.p, i = settings_.i, d = settings_.d;
  blocks_[pid] = named({td * p + d, p + td * i, i}, {td, 1.0, 0.0}, 0.5 / settings_.rate, "PID");
}

void PidModel::buildOutput(std::int32_t outputClass) {
  const double harmonic = static_cast<double>(settings_.demodHarmonic);
  switch (outputClass) {
    case 0:
    case 4:
      blocks_[output] = named({1.0}, {1.0}, profile_.outputDelay, "Output");
      break;
    case 1:
      blocks_[output] = named({harmonic}, {1.0}, profile_.outputDelay + profile_.outputExtraDelay, "Output");
      break;
    case 2: {
      const double sign = settings_.inputIndex == 3 && settings_.sameChannel ? -1.0 : 1.0;
      blocks_[output] = named({harmonic * sign}, {1.0}, profile_.outputDelay + profile_.outputExtraDelay, "Output");
      break;
    }
    case 3:
      blocks_[output] = secondOrderLowPass(2.0 * std::numbers::pi * profile_.auxOutBandwidth, fixedStageDamping, 1.0,
                                           profile_.auxOutDelay, "Output");
      break;
    default:
      blocks_[output] = named({1.0}, {1.0}, 0.0, "Output");
      break;
  }
}

void PidModel::buildDut() {
  const double g = settings_.dutGain;
  const double delay = settings_.dutDelay;
  const double phaseSign = profile_.invertPhase ? -1.0 : 1.0;
  const double twoPi = 2.0 * std::numbers::pi;
  switch (settings_.dutSource) {
    case 0:
      blocks_[dut] = named({g}, {1.0}, delay, "DUT");
      break;
    case 1: {
      const double tau = 1.0 / (twoPi * settings_.dutBandwidth);
      blocks_[dut] = named({g}, {tau, 1.0}, delay, "DUT");
      totalTimeConstant_ += tau;
      offer(1, tau);
      break;
    }
    case 2: {
      const double omega = twoPi * settings_.dutBandwidth;
      blocks_[dut] = secondOrderLowPass(omega, settings_.dutDamping, g, delay, "DUT");
      totalTimeConstant_ += 1.0 / omega;
      offer(2, 1.0 / omega);
      break;
    }
    case 3: {
      const double tau = settings_.dutQ / (std::numbers::pi * settings_.dutCenterFrequency);
      const double k = phaseSign * 360.0 * settings_.dutQ / (std::numbers::pi * settings_.dutCenterFrequency);
      blocks_[dut] = named({k}, {tau, 1.0}, delay, "DUT");
      totalTimeConstant_ += tau;
      offer(1, tau);
      break;
    }
    case 4:
      blocks_[dut] = named({phaseSign * 360.0}, {1.0, 0.0}, delay, "DUT");
      ++dominant_.integrators;
      break;
    case 5: {
      const double tau = 1.0 / (twoPi * settings_.dutBandwidth);
      blocks_[dut] = named({360.0 * g}, {tau, 1.0, 0.0}, delay, "DUT");
      ++dominant_.integrators;
      break;
    }
    case 6: {
      if (settings_.dutCenterFrequency <= 0.0) settings_.dutCenterFrequency = 1e-6;
      const double tau = settings_.dutQ / (std::numbers::pi * settings_.dutCenterFrequency);
      blocks_[dut] = named({g}, {tau, 1.0}, delay, "DUT");
      totalTimeConstant_ += tau;
      offer(1, tau);
      break;
    }
    default:
      blocks_[dut] = named({1.0}, {1.0}, delay, "DUT");
      break;
  }
}

TransferFn PidModel::path(std::int64_t from, std::int64_t to) const {
  TransferFn result = named({1.0}, {1.0}, 0.0, "");
  for (std::int64_t k = from; k <= to; ++k) result = control::mult(result, blocks_[static_cast<std::size_t>(k % 5)]);
  return result;
}

TransferFn PidModel::forwardPath(bool fullLoop) const {
  const std::int64_t i = fullLoop ? 1 : settings_.tfInput;
  const std::int64_t o = fullLoop ? 1 : settings_.tfOutput;
  return path(i + 1, i < o ? o : o + 5);
}

TransferFn PidModel::feedbackPath(bool fullLoop) const {
  const std::int64_t i = fullLoop ? 1 : settings_.tfInput;
  const std::int64_t o = fullLoop ? 1 : settings_.tfOutput;
  return path(i < o ? o + 1 : o + 6, i + 5);
}

TransferFn padeApproximated(const TransferFn& tf) { return control::pade(tf); }

}  // namespace qorvex
