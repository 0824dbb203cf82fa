#pragma once
// Small helpers the waveform functions share: their messages, labels,
// placeholder results and the constants their formulas are written with.
#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/signal.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_generator.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform_sizing.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex::awg::wavefn {

// The cancel check of a loop over samples: called with the work done, it
// polls the compile's cancel callback every Signal::pollInterval units and
// throws CompileCancelledException once asked to stop. Without a budget
// (outside a compile) it does nothing.
class CancelPoll {
public:
  explicit CancelPoll(CompileBudget* budget) : budget_(budget) {}
  void operator()(std::uint64_t work = 1) {
    since_ += work;
    if (since_ < Signal::pollInterval) return;
    since_ = 0;
    if (budget_) budget_->throwIfCancelled();
  }

private:
  CompileBudget* budget_;
  std::uint64_t since_ = Signal::pollInterval;  // the first call polls
};

inline constexpr double pi = 3.141592653589793;
inline constexpr double twoPi = 6.283185307179586;
inline constexpr double fourPi = 12.566370614359172;

// Message 58: at least expected.
[[noreturn]] inline void atLeastError(const std::string& function, std::size_t expected, std::size_t given) {
  throw WaveformGeneratorException(formatMessageArgs(58, function, expected, given));
}

inline std::string label(std::size_t position, const char* name) {
  return std::to_string(position) + " (" + name + ")";
}

// A double truncated toward zero, taken as an unsigned 32-bit number the
// way a wrapping conversion would (negative values become large), without
// the undefined behaviour of converting out-of-range doubles directly.
inline std::uint32_t wrapToU32(double x) {
  if (std::isnan(x)) return 0;
  const double t = std::trunc(x);
  if (t >= -9.2e18 && t <= 9.2e18) return static_cast<std::uint32_t>(static_cast<std::int64_t>(t));
  return 0xFFFFFFFFu;
}

// A placeholder: no samples of its own, length time steps of zeros.
inline Signal placeholderSignal(std::vector<std::uint8_t> markerBits, std::uint64_t length) {
  Signal s;
  s.markerBits = std::move(markerBits);
  s.channels = static_cast<std::uint16_t>(s.markerBits.size());
  s.length = length;
  s.isPlaceholder = true;
  return s;
}

}  // namespace qorvex::awg::wavefn

namespace qorvex::awg {

template <typename Sample>
Signal WaveformGenerator::generate(std::uint64_t length, Sample sample, std::uint8_t marker) const {
  return Signal::generate(length, sample, wavefn::CancelPoll(budget_), marker);
}

}  // namespace qorvex::awg
