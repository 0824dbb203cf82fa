// cut, flip, circshift and filter: transformations of one waveform.
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_function_support.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"

#include <algorithm>
#include <limits>

namespace qorvex::awg {

using namespace wavefn;

namespace {
std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max()
                                                                     : a * b;
}
}  // namespace

Signal WaveformGenerator::reverseSignal(const Signal& signal, const std::string& function) {
  if (signal.isPlaceholder) return signal;
  checkSize(function, signal.channels, signal.length);
  // Filled step by step: no whole copy of a long wave between two looks.
  const Signal& in = signal;
  Signal out = in.emptyLike();
  const std::uint64_t c = in.channels;
  const std::uint64_t steps = c ? in.samples.size() / c : 0;
  CancelPoll poll(budget_);
  for (std::uint64_t t = 0; t < steps; ++t, poll(c))
    for (std::uint64_t j = 0; j < c; ++j) {
      out.samples.push_back(in.samples[(steps - 1 - t) * c + j]);
      out.markers.push_back(in.markers[(steps - 1 - t) * c + j]);
    }
  // Values past the last whole step stay where they are.
  out.samples.insert(out.samples.end(), in.samples.begin() + static_cast<std::ptrdiff_t>(steps * c), in.samples.end());
  out.markers.insert(out.markers.end(), in.markers.begin() + static_cast<std::ptrdiff_t>(steps * c), in.markers.end());
  return out;
}

Signal WaveformGenerator::cut(const Arguments& a) {
  checkArgumentCount("cut", a.size());
  const auto w = argumentToWaveform(a[0], "1 (wave)", 1, "cut");
  const std::uint32_t from = argumentToUint(a[1], "2 (from)", 2, "cut");
  const std::uint32_t to = argumentToUint(a[2], "3 (to)", 3, "cut");
  Signal& in = w->signal;
  if (from >= in.length) throw WaveformGeneratorValueException(formatMessageArgs(85, "2 (from)", "cut"), 2);
  if (to >= in.length) throw WaveformGeneratorValueException(formatMessageArgs(85, "3 (to)", "cut"), 3);
  if (from == to) {
    Signal empty;
    empty.isPlaceholder = in.isPlaceholder;
    return empty;
  }
  const std::uint64_t low = std::min(from, to), high = std::max(from, to);
  if (in.isPlaceholder) return placeholderSignal(in.markerBits, high - low + 1);
  checkSize("cut", in.channels, high - low + 1);
  in.allocate();
  const std::uint64_t c = in.channels;
  Signal part({}, {}, in.markerBits);
  const std::uint64_t first = low * c, last = (high + 1) * c;
  part.samples.reserve(last - first);
  part.markers.reserve(last - first);
  CancelPoll poll(budget_);
  for (std::uint64_t at = first; at < last; at += Signal::pollInterval) {
    const std::uint64_t end = std::min(last, at + Signal::pollInterval);
    poll(end - at);
    part.samples.insert(part.samples.end(), in.samples.begin() + static_cast<std::ptrdiff_t>(at),
                        in.samples.begin() + static_cast<std::ptrdiff_t>(end));
    part.markers.insert(part.markers.end(), in.markers.begin() + static_cast<std::ptrdiff_t>(at),
                        in.markers.begin() + static_cast<std::ptrdiff_t>(end));
  }
  part.length = part.markerBits.empty() ? 0 : part.samples.size() / part.markerBits.size();
  return from < to ? part : reverseSignal(part, "cut");
}

Signal WaveformGenerator::flip(const Arguments& a) {
  checkArgumentCount("flip", a.size());
  return reverseSignal(argumentToWaveform(a[0], "1 (waveform)", 1, "flip")->signal, "flip");
}

Signal WaveformGenerator::circshift(const Arguments& a) {
  checkArgumentCount("circshift", a.size());
  const auto w = argumentToWaveform(a[0], "1 (wave)", 1, "circshift");
  const std::uint32_t n = argumentToUint(a[1], "2 (n)", 2, "circshift");
  if (w->signal.isPlaceholder) return w->signal;
  checkSize("circshift", w->signal.channels, w->signal.length);
  const Signal& in = w->signal;
  const std::uint64_t values = in.samples.size();
  const std::uint64_t c = in.channels;
  // Nothing to rotate without values; whole time steps move otherwise.
  if (values == 0 || c == 0 || in.length == 0) return in;
  const std::uint64_t g = (c * (n % in.length)) % values;
  Signal out = in.emptyLike();
  CancelPoll poll(budget_);
  for (std::uint64_t k = 0; k < values; ++k) {
    poll();
    out.samples.push_back(in.samples[(k + g) % values]);
    out.markers.push_back(in.markers[(k + g) % values]);
  }
  const auto kept = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(values, in.markers.size()));
  out.markers.insert(out.markers.end(), in.markers.begin() + kept, in.markers.end());
  return out;
}

Signal WaveformGenerator::filter(const Arguments& a) {
  checkArgumentCount("filter", a.size());
  const auto bw = argumentToWaveform(a[0], "1 (b)", 1, "filter");
  const auto aw = argumentToWaveform(a[1], "2 (a)", 2, "filter");
  const auto xw = argumentToWaveform(a[2], "3 (x)", 3, "filter");
  bw->signal.allocate();
  aw->signal.allocate();
  xw->signal.allocate();
  const std::vector<double>& b = bw->signal.samples;
  const std::vector<double>& av = aw->signal.samples;
  const Signal& x = xw->signal;
  if (av.empty()) throw WaveformGeneratorValueException("wave a needs at least one sample", 0);
  if (av[0] == 0.0) throw WaveformGeneratorValueException("first element of wave a can't be zero", 0);
  if (b.empty()) throw WaveformGeneratorValueException("wave b needs at least one sample", 0);
  if (x.channels != 1) throw WaveformGeneratorValueException("the filter function just supports one channel waveforms", 0);
  if (x.length == 0) return x;
  const std::size_t n = x.samples.size();
  checkSize("filter", 1, n);
  // Every output sample costs up to one multiply-add per coefficient: the
  // whole cost is known before the work starts, so a refusal costs nothing.
  if (budget_) budget_->chargeWaveformWork("filter", saturatingProduct(n, av.size() + b.size()));
  CancelPoll poll(budget_);
  std::vector<double> y(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    poll(av.size() + b.size());
    for (std::size_t j = 1; j < av.size() && j <= i; ++j) y[i] = y[i] - av[j] * y[i - j];
    for (std::size_t j = 0; j < b.size() && j <= i; ++j) y[i] = b[j] * x.samples[i - j] + y[i];
    y[i] = y[i] / av[0];
  }
  return Signal(std::move(y), 1);
}

}  // namespace qorvex::awg
