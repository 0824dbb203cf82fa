// sinc and rrc (root-raised-cosine) pulses centred on a chosen sample.
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_function_support.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"

#include <cmath>

namespace qorvex::awg {

using namespace wavefn;

Signal WaveformGenerator::sinc(const Arguments& a) {
  checkArgumentCount("sinc", a.size());
  const bool longForm = a.size() == 4;
  const std::uint32_t n = argumentToUint(a[0], "1 (length)", 1, "sinc");
  const double amplitude = longForm ? argumentToAmplitude(a[1], "2 (amplitude)", "sinc") : 1.0;
  const std::string positionLabel = longForm ? "3 (position)" : "2 (position)";
  const std::uint32_t position = argumentToUint(a[longForm ? 2 : 1], positionLabel, longForm ? 3 : 2, "sinc");
  const std::string betaLabel = longForm ? "4 (beta)" : "3 (beta)";
  const double beta = argumentToDouble(a[longForm ? 3 : 2], betaLabel, "sinc");
  if (position > n) warn(formatMessageArgs(92, positionLabel, "sinc"));
  if (beta == 0.0) throw WaveformGeneratorValueException(formatMessageArgs(95, betaLabel, "sinc"), longForm ? 4 : 3);
  checkSize("sinc", 1, n);
  const double c = position;
  return generate(n, [&](std::uint64_t i) {
    if (i == position) return amplitude;
    const double x = ((static_cast<double>(i) - c) * ((beta + beta) * pi)) / static_cast<double>(n);
    return (std::sin(x) / x) * amplitude;
  });
}

Signal WaveformGenerator::rrc(const Arguments& a) {
  checkArgumentCount("rrc", a.size());
  const bool withAmplitude = a.size() >= 4;
  const std::uint32_t n = argumentToUint(a[0], "1 (length)", 1, "rrc");
  const double amplitude = withAmplitude ? argumentToAmplitude(a[1], "2 (amplitude)", "rrc") : 1.0;
  const std::string positionLabel = withAmplitude ? "3 (position)" : "2 (position)";
  const double position = argumentToDouble(a[withAmplitude ? 2 : 1], positionLabel, "rrc");
  const double beta = argumentToDouble(a[withAmplitude ? 3 : 2], withAmplitude ? "4 (beta)" : "3 (beta)", "rrc");
  const double width = a.size() == 5 ? argumentToDouble(a[4], "5 (width)", "rrc") : 1.0;
  if (wrapToU32(position) > n) warn(formatMessageArgs(92, positionLabel, "rrc"));
  checkSize("rrc", 1, n);
  const double edge = 1.0 / (beta * 4.0);
  const double peak = (beta * 4.0) / pi + (1.0 - beta);
  const double angle = pi / (beta * 4.0);
  const double atEdge = (std::sin(angle) * 1.6366197723675815 + std::cos(angle) * 0.3633802276324186) * (beta / std::sqrt(2.0));
  return generate(n, [&](std::uint64_t i) {
    const double t = (static_cast<double>(i) - position) * width;
    double h;
    if (t == 0.0) {
      h = peak;
    } else if (t == edge || t == -edge) {
      h = atEdge;
    } else {
      const double x = t * pi;
      const double q = (beta * 4.0) * t;
      h = (std::cos(x * (beta + 1.0)) * q + std::sin(x * (1.0 - beta))) / ((1.0 - std::pow(q, 2.0)) * x);
    }
    return h * amplitude;
  });
}

}  // namespace qorvex::awg
