// randomGauss, randomUniform (the compile's per-thread engine, reseeded at
// every compile start) and rand (its own engine per call, so every call
// gives the same samples).
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_function_support.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"

#include <cmath>
#include <random>

namespace qorvex::awg {

using namespace wavefn;

namespace {

constexpr double twoToMinus64 = 0x1p-64;
constexpr std::uint64_t cancelPollMask = 0xFFFF;

// Normal numbers in pairs from the polar method; the second of a pair is
// kept for the next sample of the same call.
template <typename Uniform>
class PolarGauss {
public:
  explicit PolarGauss(Uniform uniform) : uniform_(std::move(uniform)) {}
  double next() {
    if (hasSaved_) {
      hasSaved_ = false;
      return saved_;
    }
    double u1, u2, s;
    do {
      u1 = 2.0 * uniform_() - 1.0;
      u2 = 2.0 * uniform_() - 1.0;
      s = u2 * u2 + u1 * u1;
    } while (!(s < 1.0) || u1 == 0.0 || u2 == 0.0);
    double logS;
    if (s > 1e-4) {
      logS = std::log(s);
    } else {
      const int k = std::ilogb(std::max(std::fabs(u2), std::fabs(u1)));
      u1 = std::ldexp(u1, -k);
      u2 = std::ldexp(u2, -k);
      s = u2 * u2 + u1 * u1;
      logS = std::log(s) + k * 1.3862943611198906;
    }
    const double f = std::sqrt((logS * -2.0) / s);
    saved_ = f * u2;
    hasSaved_ = true;
    return f * u1;
  }

private:
  Uniform uniform_;
  // A flag beside a plain double: an optional here trips the compiler's
  // uninitialised-use warning once the sample loop is split for polling.
  bool hasSaved_ = false;
  double saved_ = 0.0;
};

double engineUniform() { return static_cast<double>(sequencerRandomEngine()()) * twoToMinus64; }

}  // namespace

Signal WaveformGenerator::randomGauss(const Arguments& a) {
  checkArgumentCount("randomGauss", a.size());
  const bool longForm = a.size() == 4;
  const std::uint32_t n = argumentToUint(a[0], "1 (length)", 1, "randomGauss");
  const double amplitude = longForm ? argumentToAmplitude(a[1], "2 (amplitude)", "randomGauss") : 1.0;
  const double mean = argumentToDouble(a[longForm ? 2 : 1], longForm ? "3 (mean)" : "2 (mean)", "randomGauss");
  const double deviation = argumentToDouble(a[longForm ? 3 : 2], longForm ? "4 (standard deviation)" : "3 (standard deviation)", "randomGauss");
  checkSize("randomGauss", 1, n);
  const auto cancel = cancelCallback_.lock();
  Signal s(n);
  PolarGauss gauss(&engineUniform);
  for (std::uint64_t i = 0; i < n; ++i) {
    if ((i & cancelPollMask) == 0 && cancelled(cancel)) break;
    s.appendSample((gauss.next() * deviation + mean) * amplitude, 0);
  }
  s.length = s.samples.size();  // a cancelled call keeps what it made
  return s;
}

Signal WaveformGenerator::rand(const Arguments& a) {
  checkArgumentCount("rand", a.size());
  const bool longForm = a.size() == 4;
  const std::uint32_t n = argumentToUint(a[0], "1 (length)", 1, "rand");
  const double amplitude = longForm ? argumentToAmplitude(a[1], "2 (amplitude)", "rand") : 1.0;
  const double mean = argumentToDouble(a[longForm ? 2 : 1], longForm ? "3 (mean)" : "2 (mean)", "rand");
  const double deviation = argumentToDouble(a[longForm ? 3 : 2], longForm ? "4 (standard deviation)" : "3 (standard deviation)", "rand");
  checkSize("rand", 1, n);
  std::mt19937 engine(5489u);
  const auto uniform = [&engine] {
    const double x1 = engine();
    const double x2 = engine();
    return (x1 + x2 * 4294967296.0) * twoToMinus64;
  };
  PolarGauss gauss(uniform);
  // In index order: each value takes the generator's next draw.
  return generate(n, [&](std::uint64_t) { return (gauss.next() * deviation + mean) * amplitude; });
}

Signal WaveformGenerator::randomUniform(const Arguments& a) {
  checkArgumentCount("randomUniform", a.size());
  const std::uint32_t n = argumentToUint(a[0], "1 (length)", 1, "randomUniform");
  const double amplitude = a.size() == 2 ? argumentToAmplitude(a[1], "2 (amplitude)", "randomUniform") : 1.0;
  checkSize("randomUniform", 1, n);
  const auto cancel = cancelCallback_.lock();
  Signal s(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    if ((i & cancelPollMask) == 0 && cancelled(cancel)) break;
    s.appendSample((amplitude - (-amplitude)) * engineUniform() + (-amplitude), 0);
  }
  s.length = s.samples.size();
  return s;
}

}  // namespace qorvex::awg
