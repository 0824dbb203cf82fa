// interleave (and the channel merge the play built-ins use), multiply and scale.
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_function_support.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_operands.hpp"

#include <algorithm>

namespace qorvex::awg {

using namespace wavefn;

Signal WaveformGenerator::interleaveChannels(const Arguments& arguments) {
  if (arguments.size() < 2) atLeastError("interleave", 2, arguments.size());
  Arguments a = arguments;
  std::uint64_t minimum = 0;
  if (a.back().tag() == tagUINT) {
    minimum = a.back().toUint();
    a.pop_back();
    if (a.size() < 2) atLeastError("interleave", 3, arguments.size());
  }
  std::vector<WaveformPtr> inputs;
  std::vector<std::uint8_t> markerBits;
  std::uint64_t longest = 0;
  bool allPlaceholders = true;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].tag() != tagSTRING) throw WaveformGeneratorException(formatMessageArgs(79, "interleave"));
    const std::string name = a[k].toString();
    if (!wavetable_->hasWaveform(name))
      throw WaveformGeneratorValueException(formatMessageArgs(87, "interleave", name), static_cast<std::int64_t>(k + 1));
    const auto w = wavetable_->findWaveform(name);
    wavetable_->loadWaveform(w);
    allPlaceholders = allPlaceholders && w->signal.isPlaceholder;
    markerBits.insert(markerBits.end(), w->signal.markerBits.begin(), w->signal.markerBits.end());
    if (w->signal.channels >= 1) longest = std::max(longest, w->signal.length);
    inputs.push_back(w);
  }
  const std::uint64_t length = std::max(longest, minimum);
  checkSize("interleave", markerBits.size(), length);
  if (std::any_of(inputs.begin(), inputs.end(), [length](const auto& w) { return w->signal.length < length; }))
    warn(formatMessage(226));
  if (allPlaceholders) return placeholderSignal(markerBits, length);
  for (const auto& w : inputs) w->signal.allocate();
  Signal s(length, markerBits);
  CancelPoll poll(budget_);
  for (std::uint64_t t = 0; t < length; ++t, poll(markerBits.size()))
    for (const auto& w : inputs) {
      const Signal& in = w->signal;
      const std::uint64_t c = in.channels;
      for (std::uint64_t j = 0; j < c; ++j) {
        if (t < in.length) s.appendSample(in.samples[t * c + j], in.markers[t * c + j]);
        else s.appendSample(0.0, 0);
      }
    }
  return s;
}

Signal WaveformGenerator::interleave(const Arguments& a) {
  Signal s = interleaveChannels(a);
  const std::uint64_t channels = s.channels;
  s.channels = 1;
  s.markerBits.resize(1, 0);
  s.length = channels * s.length;
  return s;
}

Signal WaveformGenerator::multiply(const Arguments& a) {
  checkArgumentCount("multiply", a.size());
  auto [inputs, markerBits, channels, length, allPlaceholders] = gatherSampleOperands(*wavetable_, "multiply", a);
  checkSize("multiply", channels, length);
  if (allPlaceholders) return placeholderSignal(markerBits, length);
  const std::uint64_t values = std::uint64_t{channels} * length;
  chargeInputsBeyondOne("multiply", values, inputs.size());
  for (const auto& w : inputs) w->signal.allocate();
  Signal s(length, markerBits);
  bool overflow = false;
  CancelPoll poll(budget_);
  for (std::uint64_t p = 0; p < values; ++p) {
    poll(inputs.size());
    double x = 1.0;
    std::uint8_t g = 1;
    for (const auto& w : inputs) {
      const Signal& in = w->signal;
      if (p < in.samples.size()) {
        x *= in.samples[p];
        g = static_cast<std::uint8_t>(g * in.markers[p]);
        if (x > 1.0 || x < -1.0) overflow = true;
      } else {
        x = 0.0;
        g = 0;
      }
    }
    s.appendSample(x, g);
  }
  if (overflow) warn(formatMessageArgs(81, "multiply"));
  return s;
}

Signal WaveformGenerator::scale(const Arguments& a) {
  checkArgumentCount("scale", a.size());
  const auto w = argumentToWaveform(a[0], "1 (wave)", 1, "scale");
  const double factor = argumentToDouble(a[1], "2 (factor)", "scale");
  const Signal& in = w->signal;
  if (in.isPlaceholder) return placeholderSignal(in.markerBits, in.length);
  checkSize("scale", in.channels, in.length);
  Signal s(in.length, in.markerBits);
  CancelPoll poll(budget_);
  bool overflow = false;
  for (std::size_t p = 0; p < in.samples.size(); ++p) {
    poll();
    const double v = factor * in.samples[p];
    if (v > 1.0 || v < -1.0) overflow = true;
    s.appendSample(v, in.markers[p]);
  }
  if (overflow) warn(formatMessageArgs(81, "scale"));
  return s;
}

}  // namespace qorvex::awg
