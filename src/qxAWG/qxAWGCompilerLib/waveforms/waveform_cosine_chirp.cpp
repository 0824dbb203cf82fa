// cosine, chirp (a linear frequency sweep) and lfsrGaloisMarker.
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_function_support.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"

#include <cmath>

namespace qorvex::awg {

using namespace wavefn;

Signal WaveformGenerator::cosine(const Arguments& a) {
  checkArgumentCount("cosine", a.size());
  const bool longForm = a.size() == 4;
  const std::uint32_t n = argumentToUint(a[0], "1 (length)", 1, "cosine");
  const double amplitude = longForm ? argumentToAmplitude(a[1], "2 (amplitude)", "cosine") : 1.0;
  const double phase = argumentToDouble(a[longForm ? 2 : 1], longForm ? "3 (phase offset)" : "2 (phase offset)", "cosine");
  const std::string periodsLabel = longForm ? "4 (number of periods)" : "3 (number of periods)";
  const double periods = argumentToDouble(a[longForm ? 3 : 2], periodsLabel, "cosine");
  if (periods < 0)
    throw WaveformGeneratorValueException(formatMessageArgs(91, periodsLabel, "cosine"), longForm ? 4 : 3);
  checkSize("cosine", 1, n);
  const double d = (periods + periods) * pi;
  return generate(
      n, [&](std::uint64_t i) { return amplitude * std::cos(static_cast<double>(i) * d / static_cast<double>(n) + phase); });
}

Signal WaveformGenerator::chirp(const Arguments& a) {
  checkArgumentCount("chirp", a.size());
  const bool withAmplitude = a.size() == 5;
  const std::uint32_t n = argumentToUint(a[0], "1 (length)", 1, "chirp");
  std::size_t k = 1;
  const double amplitude = withAmplitude ? argumentToAmplitude(a[k++], "2 (amplitude)", "chirp") : 1.0;
  const double f0 = argumentToDouble(a[k], label(k + 1, "start frequency"), "chirp");
  ++k;
  const double f1 = argumentToDouble(a[k], label(k + 1, "stop frequency"), "chirp");
  ++k;
  const double phase = k < a.size() ? argumentToDouble(a[k], label(k + 1, "initial phase"), "chirp") : 0.0;
  // The sweep is padded with zeros to a multiple of 16 samples.
  const std::uint64_t padded = (std::uint64_t{n} + 15) / 16 * 16;
  checkSize("chirp", 1, padded);
  const double m = (f1 - f0) / static_cast<double>(n);
  const double rate = m * twoPi * 0.5;
  const double w = f0 * twoPi;
  return generate(padded, [&](std::uint64_t i) {
    if (i >= n) return 0.0;
    const double x = static_cast<double>(i);
    return amplitude * std::sin(std::pow(x, 2) * rate + (w * x + phase));
  });
}

Signal WaveformGenerator::lfsrGaloisMarker(const Arguments& a) {
  checkArgumentCount("lfsrGaloisMarker", a.size());
  const std::uint32_t n = argumentToUint(a[0], "1 (samples)", 1, "lfsrGaloisMarker");
  const std::uint32_t bit = argumentToUint(a[1], "2 (markerBit)", 2, "lfsrGaloisMarker");
  if (bit != 1 && bit != 2) throw WaveformGeneratorException(formatMessageArgs(97, bit, "2 (markerBit)"));
  const std::uint32_t polynomial = argumentToUint(a[2], "3 (polynomial)", 3, "lfsrGaloisMarker");
  std::uint32_t state = argumentToUint(a[3], "4 (initial)", 4, "lfsrGaloisMarker");
  if (state == 0) throw WaveformGeneratorException(formatMessageArgs(98, "4 (initial)"));
  checkSize("lfsrGaloisMarker", 1, n);
  Signal s(n);
  CancelPoll poll(budget_);
  for (std::uint64_t i = 0; i < n; ++i) {
    poll();
    const bool out = state & 1u;
    s.appendSample(0.0, out ? static_cast<std::uint8_t>(bit) : 0);
    state = out ? polynomial ^ (state >> 1) : state >> 1;
  }
  return s;
}

}  // namespace qorvex::awg
