// add (sample-wise sum), join (concatenation with optional interpolation)
// and grow (extension to a common length for the play built-ins).
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_function_support.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_operands.hpp"

#include <algorithm>

namespace qorvex::awg {

using namespace wavefn;

namespace {

void orInto(std::vector<std::uint8_t>& into, const std::vector<std::uint8_t>& bits) {
  for (std::size_t c = 0; c < into.size() && c < bits.size(); ++c) into[c] |= bits[c];
}

}  // namespace

Signal WaveformGenerator::add(const Arguments& a) {
  checkArgumentCount("add", a.size());
  auto [inputs, markerBits, channels, length, allPlaceholders] = gatherSampleOperands(*wavetable_, "add", a);
  checkSize("add", channels, length);
  if (allPlaceholders) return placeholderSignal(markerBits, length);
  const std::uint64_t values = std::uint64_t{channels} * length;
  chargeInputsBeyondOne("add", values, inputs.size());
  for (const auto& w : inputs) w->signal.allocate();
  Signal s(length, markerBits);
  bool overflow = false;
  CancelPoll poll(budget_);
  for (std::uint64_t k = 0; k < values; ++k) {
    poll(inputs.size());
    double sum = 0.0;
    std::uint8_t bits = 0;
    for (const auto& w : inputs) {
      if (w->signal.samples.size() <= k) continue;
      sum += w->signal.samples[k];
      bits |= w->signal.markers[k];
      if (sum > 1.0 || sum < -1.0) overflow = true;
    }
    s.appendSample(sum, bits);
  }
  if (overflow) warn(formatMessageArgs(81, "add"));
  return s;
}

Signal WaveformGenerator::join(const Arguments& a) {
  checkArgumentCount("join", a.size());
  std::vector<WaveformPtr> inputs;
  std::vector<std::uint8_t> markerBits;
  std::uint16_t channels = 0;
  std::uint64_t total = 0;
  std::uint32_t gap = 0;
  bool allPlaceholders = true;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].tag() != tagSTRING) {
      if (inputs.size() < 2) throw WaveformGeneratorException(formatMessage(86));
      gap = argumentToUint(a[k], label(k + 1, "interpolation length"), static_cast<std::int64_t>(k + 1), "join");
      break;
    }
    const std::string name = a[k].toString();
    const auto w = wavetable_->findWaveform(name);
    if (!w) throw WaveformGeneratorValueException(formatMessageArgs(87, "join", name), static_cast<std::int64_t>(k + 1));
    wavetable_->loadWaveform(w);
    if (channels == 0 && inputs.size() <= 1) {
      channels = w->signal.channels;
      markerBits.assign(channels, 0);
    } else if (channels != 0 && w->signal.channels != channels) {
      throw WaveformGeneratorValueException(formatMessageArgs(223, "join", name, w->signal.channels, channels),
                                            static_cast<std::int64_t>(k + 1));
    }
    orInto(markerBits, w->signal.markerBits);
    total += w->signal.length;
    allPlaceholders = allPlaceholders && w->signal.isPlaceholder;
    inputs.push_back(w);
  }
  // The interpolation is inserted between every pair, for data and placeholders alike.
  total += std::uint64_t{gap} * (inputs.size() - 1);
  checkSize("join", channels, total);
  if (allPlaceholders) return placeholderSignal(markerBits, total);
  Signal s(total, markerBits);
  CancelPoll poll(budget_);
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    Signal& in = inputs[k]->signal;
    poll(1);
    if (in.length != 0) {
      in.allocate();
      // In pieces: no whole copy of a long input between two looks.
      for (std::size_t at = 0; at < in.samples.size(); at += Signal::pollInterval) {
        const std::size_t n = std::min<std::size_t>(Signal::pollInterval, in.samples.size() - at);
        poll(n);
        s.appendSamples(in.samples.data() + at, in.markers.data() + at, n);
      }
    }
    if (gap == 0 || k + 1 == inputs.size()) continue;
    Signal& next = inputs[k + 1]->signal;
    next.allocate();
    // A side without a time step interpolates from (or to) zero.
    std::vector<double> from(channels, 0.0), to(channels, 0.0);
    std::vector<std::uint8_t> fromMarker(channels, 0), toMarker(channels, 0);
    if (channels != 0 && s.samples.size() >= channels) {
      const std::size_t base = s.samples.size() - channels;
      for (std::size_t j = 0; j < channels; ++j) {
        from[j] = s.samples[base + j];
        fromMarker[j] = s.markers[base + j];
      }
    }
    if (next.samples.size() >= channels) {
      for (std::size_t j = 0; j < channels; ++j) {
        to[j] = next.samples[j];
        toMarker[j] = next.markers[j];
      }
    }
    for (std::uint32_t step = 1; step <= gap; ++step, poll(channels))
      for (std::size_t j = 0; j < channels; ++j)
        s.appendSample((to[j] - from[j]) * step / gap + from[j], static_cast<std::uint8_t>(fromMarker[j] | toMarker[j]));
  }
  return s;
}

Signal WaveformGenerator::grow(const Arguments& a) {
  if (a.size() < 2) atLeastError("grow", 2, a.size());
  if (a[0].tag() != tagSTRING) throw WaveformGeneratorException(formatMessageArgs(77, "grow"));
  if (a[1].tag() != tagUINT) throw WaveformGeneratorException(formatMessageArgs(78, "grow"));
  const std::string name = a[0].toString();
  const auto w = wavetable_->findWaveform(name);
  if (!w) throw WaveformGeneratorValueException(formatMessageArgs(87, "grow", name), 1);
  wavetable_->loadWaveform(w);
  const std::uint64_t n = a[1].toUint();
  warn(formatMessage(226));
  Signal& in = w->signal;
  checkSize("grow", in.channels, n);
  if (in.isPlaceholder) return placeholderSignal(in.markerBits, n);
  in.allocate();
  Signal s(n, in.markerBits);
  const std::uint64_t c = in.channels;
  CancelPoll poll(budget_);
  for (std::uint64_t t = 0; t < n; ++t, poll(c))
    for (std::uint64_t j = 0; j < c; ++j) {
      if (t < in.length) s.appendSample(in.samples[t * c + j], in.markers[t * c + j]);
      else s.appendSample(0.0, 0);
    }
  return s;
}

}  // namespace qorvex::awg
