// zeros, ones, rect, ramp and vect: waveforms from constants alone.
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_function_support.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"

namespace qorvex::awg {

using namespace wavefn;

namespace {
constexpr std::size_t vectArgumentAdvice = 100;
}

Signal WaveformGenerator::zerosFunction(const Arguments& a) {
  checkArgumentCount("zeros", a.size());
  const std::uint32_t n = argumentToUint(a[0], "1 (length)", 1, "zeros");
  checkSize("zeros", 1, n);
  return generate(n, [](std::uint64_t) { return 0.0; });
}

Signal WaveformGenerator::ones(const Arguments& a) {
  checkArgumentCount("ones", a.size());
  const std::uint32_t n = argumentToUint(a[0], "1 (length)", 1, "ones");
  checkSize("ones", 1, n);
  return generate(n, [](std::uint64_t) { return 1.0; });
}

Signal WaveformGenerator::rect(const Arguments& a) {
  checkArgumentCount("rect", a.size());
  const std::uint32_t n = argumentToUint(a[0], "1 (length)", 1, "rect");
  const double value = argumentToAmplitude(a[1], "2 (value)", "rect");
  checkSize("rect", 1, n);
  return generate(n, [value](std::uint64_t) { return value; });
}

Signal WaveformGenerator::ramp(const Arguments& a) {
  checkArgumentCount("ramp", a.size());
  const std::uint32_t n = argumentToUint(a[0], "1 (length)", 1, "ramp");
  const double start = argumentToDouble(a[1], "2 (start level)", "ramp");
  const double end = argumentToDouble(a[2], "3 (end level)", "ramp");
  if (start > 1.0 || start < -1.0) throw WaveformGeneratorValueException(formatMessageArgs(84, "2", "ramp"), 2);
  if (end > 1.0 || end < -1.0) throw WaveformGeneratorValueException(formatMessageArgs(84, "3", "ramp"), 3);
  checkSize("ramp", 1, n);
  if (n == 1) return Signal(std::vector<double>{end}, 1);
  const double steps = static_cast<double>(n) - 1.0;
  return generate(n, [&](std::uint64_t i) { return static_cast<double>(i) * (end - start) / steps + start; });
}

Signal WaveformGenerator::vect(const Arguments& a) {
  if (a.size() > vectArgumentAdvice) warn(formatMessageArgs(219, vectArgumentAdvice));
  Signal s(a.size());
  for (std::size_t k = 0; k < a.size(); ++k)
    s.appendSample(argumentToDouble(a[k], std::to_string(k + 1) + " (amplitude)", "vect"), 0);
  return s;
}

}  // namespace qorvex::awg
