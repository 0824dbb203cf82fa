// Pulse envelopes (gauss, drag) and windows (blackman, hamming, hann).
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_function_support.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"

#include <cmath>

namespace qorvex::awg {

using namespace wavefn;

WaveformGenerator::PulseArguments WaveformGenerator::readPulseArguments(const Arguments& a, const std::string& name) {
  checkArgumentCount(name, a.size());
  const bool longForm = a.size() == 4;
  PulseArguments p;
  p.length = argumentToUint(a[0], "1 (length)", 1, name);
  if (longForm) p.amplitude = argumentToAmplitude(a[1], "2 (amplitude)", name);
  const std::string positionLabel = longForm ? "3 (position)" : "2 (position)";
  p.position = argumentToDouble(a[longForm ? 2 : 1], positionLabel, name);
  const std::string sigmaLabel = longForm ? "4 (sigma)" : "3 (sigma)";
  p.sigma = argumentToDouble(a[longForm ? 3 : 2], sigmaLabel, name);
  if (wrapToU32(p.position) > p.length) warn(formatMessageArgs(92, positionLabel, name));
  if (p.sigma == 0.0) throw WaveformGeneratorException(formatMessageArgs(95, sigmaLabel, name));
  checkSize(name, 1, p.length);
  return p;
}

Signal WaveformGenerator::gauss(const Arguments& a) {
  const PulseArguments p = readPulseArguments(a, "gauss");
  const double d = 2.0 * p.sigma * p.sigma;
  return generate(p.length, [&](std::uint64_t i) {
    const double x = static_cast<double>(i) - p.position;
    return p.amplitude * std::exp(-(x * x) / d);
  });
}

Signal WaveformGenerator::drag(const Arguments& a) {
  const PulseArguments p = readPulseArguments(a, "drag");
  const double sigma2 = p.sigma * p.sigma;
  const double scale = p.amplitude / (std::exp(-0.5) / p.sigma);
  return generate(p.length, [&](std::uint64_t i) {
    const double x = p.position - static_cast<double>(i);
    return scale * (x / sigma2) * std::exp(-(x * x) / (2.0 * sigma2));
  });
}

// A window of one sample is its amplitude: the formulas would divide 0 by 0.
Signal WaveformGenerator::blackman(const Arguments& a) {
  checkArgumentCount("blackman", a.size());
  const bool longForm = a.size() == 3;
  const std::uint32_t n = argumentToUint(a[0], "1 (length)", 1, "blackman");
  const double amplitude = longForm ? argumentToAmplitude(a[1], "2 (amplitude)", "blackman") : 1.0;
  const double alpha = argumentToDouble(a[longForm ? 2 : 1], longForm ? "3 (alpha)" : "2 (alpha)", "blackman");
  checkSize("blackman", 1, n);
  const double last = static_cast<double>(n) - 1.0;
  return generate(n, [&](std::uint64_t i) {
    if (n == 1) return amplitude;
    const double x = static_cast<double>(i);
    return amplitude *
           ((1.0 - alpha) * 0.5 - 0.5 * std::cos(twoPi * x / last) + (alpha * 0.5) * std::cos(fourPi * x / last));
  });
}

Signal WaveformGenerator::hamming(const Arguments& a) {
  checkArgumentCount("hamming", a.size());
  const std::uint32_t n = argumentToUint(a[0], "1 (length)", 1, "hamming");
  const double amplitude = a.size() == 2 ? argumentToAmplitude(a[1], "2 (amplitude)", "hamming") : 1.0;
  checkSize("hamming", 1, n);
  const double last = static_cast<double>(n) - 1.0;
  return generate(n, [&](std::uint64_t i) {
    return n == 1 ? amplitude
                  : amplitude * (0.54 - 0.45999999999999996 * std::cos(twoPi * static_cast<double>(i) / last));
  });
}

Signal WaveformGenerator::hann(const Arguments& a) {
  checkArgumentCount("hann", a.size());
  const std::uint32_t n = argumentToUint(a[0], "1 (length)", 1, "hann");
  const double amplitude = a.size() == 2 ? argumentToAmplitude(a[1], "2 (amplitude)", "hann") : 1.0;
  checkSize("hann", 1, n);
  const double last = static_cast<double>(n) - 1.0;
  return generate(n, [&](std::uint64_t i) {
    return n == 1 ? amplitude : (amplitude * 0.5) * (1.0 - std::cos(twoPi * static_cast<double>(i) / last));
  });
}

}  // namespace qorvex::awg
