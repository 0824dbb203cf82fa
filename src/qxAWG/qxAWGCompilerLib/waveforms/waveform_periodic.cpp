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
  if (a.size() != 3 && a.size() != 4) countError(name, 3, a.size());
  const bool longForm = a.size() == 4;
  PeriodicArguments p;
  p.length = argumentToUint(a[0], "1 (length)", 1, name);
  p.amplitude = longForm ? argumentToAmplitude(a[1], "2 (amplitude)", name) : 1.0;
  p.phase = argumentToDouble(a[longForm ? 2 : 1], longForm ? "3 (phase offset)" : "2 (phase offset)", name);
  const std::string periodsLabel = longForm ? "4 (number of periods)" : "3 (number of periods)";
  p.periods = argumentToDouble(a[longForm ? 3 : 2], periodsLabel, name);
  if (p.periods < 0) throw WaveformGeneratorValueException(formatMessageArgs(91, periodsLabel, name), longForm ? 4 : 3);
  checkWaveformSize(name, 1, p.length);
  Signal s(p.length);
  if (rise < 0) {
    const double omega = (p.periods + p.periods) * pi;
    for (std::uint64_t i = 0; i < p.length; ++i)
      s.appendSample(p.amplitude * std::sin((static_cast<double>(i) * omega) / static_cast<double>(p.length) + p.phase), 0);
  } else {
    periodicRamp(s, p.length, p.amplitude, p.periods, rise, p.phase);
  }
  return s;
}

Signal WaveformGenerator::sine(const Arguments& a) { return periodic(a, "sine", -1.0); }
Signal WaveformGenerator::sawtooth(const Arguments& a) { return periodic(a, "sawtooth", 1.0); }
Signal WaveformGenerator::triangle(const Arguments& a) { return periodic(a, "triangle", 0.5); }

void WaveformGenerator::periodicRamp(Signal& out, std::uint64_t n, double amplitude, double periods, double rise,
                                     double phase) {
  if (periods == 0.0) {
    // An infinite period: every sample lies at the start of the first rise.
    for (std::uint64_t i = 0; i < n; ++i) out.appendSample(0.0, 0);
    return;
  }
  const double period = static_cast<double>(n) / periods;
  const double halfRise = (period * rise) * 0.5;
  const double fall = (1.0 - rise) * period;
  const double offset = (phase / twoPi) * period;
  for (std::uint64_t i = 0; i < n; ++i) {
    const double u = std::fmod(static_cast<double>(i) + offset, period);
    double value;
    if (u < halfRise) value = (u / halfRise) * amplitude;
    else if (u < halfRise + fall) value = (1.0 - (u - halfRise) / fall) * (amplitude + amplitude) - amplitude;
    else value = (((u - halfRise) - fall) / halfRise) * amplitude - amplitude;
    out.appendSample(value, 0);
  }
}

}  // namespace qorvex::awg
