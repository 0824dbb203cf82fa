// sine, sawtooth and triangle: a number of (fractional) periods over the length.
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_function_support.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"

#include <cmath>

namespace qorvex::awg {

using namespace wavefn;

namespace {

struct PeriodicArguments {
  std::uint32_t length;
  double amplitude;
  double phase;
  double periods;
};

}  // namespace

Signal WaveformGenerator::periodic(const Arguments& a, const std::string& name, double rise) {
  checkArgumentCount(name, a.size());
  const bool longForm = a.size() == 4;
  PeriodicArguments p;
  p.length = argumentToUint(a[0], "1 (length)", 1, name);
  p.amplitude = longForm ? argumentToAmplitude(a[1], "2 (amplitude)", name) : 1.0;
  p.phase = argumentToDouble(a[longForm ? 2 : 1], longForm ? "3 (phase offset)" : "2 (phase offset)", name);
  const std::string periodsLabel = longForm ? "4 (number of periods)" : "3 (number of periods)";
  p.periods = argumentToDouble(a[longForm ? 3 : 2], periodsLabel, name);
  if (p.periods < 0) throw WaveformGeneratorValueException(formatMessageArgs(91, periodsLabel, name), longForm ? 4 : 3);
  checkSize(name, 1, p.length);
  if (rise < 0) {
    const double omega = (p.periods + p.periods) * pi;
    return generate(p.length, [&](std::uint64_t i) {
      return p.amplitude * std::sin((static_cast<double>(i) * omega) / static_cast<double>(p.length) + p.phase);
    });
  }
  return periodicRamp(p.length, p.amplitude, p.periods, rise, p.phase);
}

Signal WaveformGenerator::sine(const Arguments& a) { return periodic(a, "sine", -1.0); }
Signal WaveformGenerator::sawtooth(const Arguments& a) { return periodic(a, "sawtooth", 1.0); }
Signal WaveformGenerator::triangle(const Arguments& a) { return periodic(a, "triangle", 0.5); }

Signal WaveformGenerator::periodicRamp(std::uint64_t n, double amplitude, double periods, double rise, double phase) {
  // An infinite period: every sample lies at the start of the first rise.
  if (periods == 0.0) return generate(n, [](std::uint64_t) { return 0.0; });
  const double period = static_cast<double>(n) / periods;
  const double halfRise = (period * rise) * 0.5;
  const double fall = (1.0 - rise) * period;
  const double offset = (phase / twoPi) * period;
  return generate(n, [&](std::uint64_t i) {
    const double u = std::fmod(static_cast<double>(i) + offset, period);
    if (u < halfRise) return (u / halfRise) * amplitude;
    if (u < halfRise + fall) return (1.0 - (u - halfRise) / fall) * (amplitude + amplitude) - amplitude;
    return (((u - halfRise) - fall) / halfRise) * amplitude - amplitude;
  });
}

}  // namespace qorvex::awg
