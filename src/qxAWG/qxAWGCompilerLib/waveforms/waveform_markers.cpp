// marker (and its old name mask) and placeholder: waveforms that matter for
// their marker bits or their size rather than their samples.
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_function_support.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"

namespace qorvex::awg {

using namespace wavefn;

Signal WaveformGenerator::markerWaveform(const Arguments& a, int mode) {
  const std::string name = mode == 0 ? "marker" : "mask";
  checkArgumentCount(name, a.size());
  const std::uint32_t n = argumentToUint(a[0], mode == 0 ? "1 (samples)" : "1 (length)", 1, name);
  const std::int32_t value = argumentToInt(a[1], mode == 0 ? "2 (markerValue)" : "2 (mask)", 2, name);
  std::uint8_t m = static_cast<std::uint8_t>(value);
  if (value < 0 || value > 3) {
    m = static_cast<std::uint8_t>(value & 3);
    warn(formatMessageArgs(96, value, static_cast<int>(m), name));
  }
  checkSize(name, 1, n);
  return generate(n, [](std::uint64_t) { return 0.0; }, m);
}

Signal WaveformGenerator::placeholder(const Arguments& a) {
  checkArgumentCount("placeholder", a.size());
  const std::uint32_t n = argumentToUint(a[0], "1 (samples)", 1, "placeholder");
  const bool marker0 = a.size() > 1 && argumentToInt(a[1], "2 (marker0)", 2, "placeholder") != 0;
  const bool marker1 = a.size() > 2 && argumentToInt(a[2], "3 (marker1)", 3, "placeholder") != 0;
  checkSize("placeholder", 1, n);
  return placeholderSignal({static_cast<std::uint8_t>((marker1 ? 2 : 0) | (marker0 ? 1 : 0))}, n);
}

}  // namespace qorvex::awg
