#pragma once
// The open loop of a Varn instrument's PID, written out by hand as complex
// numbers at s = j2πf: input, demodulator filter, controller, output and the
// device under test, each with its delay as an exact e^(-sT). Built from
// the gains and settings an advisor publishes, it tells what loop those
// gains make without the advisor's own model, Padé approximations or
// transfer function maths.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

namespace qorvex::test {

struct VarnLoopSettings {
  double p = 0, i = 0, d = 0, dLimitTimeConstant = 0, rate = 0;
  std::int64_t demodOrder = 1;
  double demodTimeConstant = 0;
  std::int64_t inputIndex = 0;  // 0 to 3: a demodulator output (3: its phase)
  std::int64_t dutSource = 0;
  double dutGain = 1, dutBandwidth = 1, dutCenterFrequency = 1, dutDamping = 0.707, dutQ = 1, dutDelay = 0;
};

class VarnLoopByHand {
public:
  explicit VarnLoopByHand(const VarnLoopSettings& s) : s_(s) {}

  // The open loop at f Hz, entered at the controller.
  std::complex<double> openLoop(double f) const {
    using C = std::complex<double>;
    const double w = 2 * std::numbers::pi * f;
    const C s(0.0, w);
    const auto delay = [&](double t) { return std::exp(-s * t); };
    // Varn: input and output 200 ns, demodulator 1.2 µs, derivative filter at most 14 MHz.
    const C input = delay(2e-7);
    const double n = static_cast<double>(s_.demodOrder);
    const double stageGain = s_.inputIndex == 3 ? 1.0 : std::pow(2.0, -1.0 / (2 * n));
    const C demod = std::pow(stageGain / (s_.demodTimeConstant * s + 1.0), n) * delay(1.2e-6);
    const double td = std::max(1.0 / (2 * std::numbers::pi * 14e6), s_.dLimitTimeConstant);
    const C pid = (s_.p + s_.i / s + s_.d * s / (td * s + 1.0)) * delay(0.5 / s_.rate);
    const C output = delay(2e-7);
    return pid * output * dut(s) * input * demod;
  }

  // The delay around the loop, in seconds.
  double delay() const { return 2e-7 + 1.2e-6 + 0.5 / s_.rate + 2e-7 + s_.dutDelay; }

  // The closed loop with unity negative feedback.
  std::complex<double> closedLoop(double f) const {
    const auto l = openLoop(f);
    return l / (1.0 + l);
  }

private:
  std::complex<double> dut(std::complex<double> s) const {
    const double pi = std::numbers::pi;
    const double g = s_.dutGain;
    std::complex<double> h = 1.0;
    switch (s_.dutSource) {
      case 0: h = g; break;
      case 1: h = g / (s / (2 * pi * s_.dutBandwidth) + 1.0); break;
      case 2: {
        const double w = 2 * pi * s_.dutBandwidth;
        h = g * w * w / (s * s + 2 * s_.dutDamping * w * s + w * w);
        break;
      }
      // Phase in degrees, inverted on a Varn.
      case 3: {
        const double tau = s_.dutQ / (pi * s_.dutCenterFrequency);
        h = -360.0 * tau / (tau * s + 1.0);
        break;
      }
      case 4: h = -360.0 / s; break;
      case 5: h = 360.0 * g / (s * (s / (2 * pi * s_.dutBandwidth) + 1.0)); break;
      case 6: h = g / (s_.dutQ / (pi * s_.dutCenterFrequency) * s + 1.0); break;
      default: break;
    }
    return h * std::exp(-s * s_.dutDelay);
  }

  VarnLoopSettings s_;
};

}  // namespace qorvex::test
