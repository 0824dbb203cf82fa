#pragma once
// A look at the cancel callback once per interval of work done, for loops
// whose steps are far too small to ask at each (encoding samples, copying
// image bytes) yet add up to seconds.
#include "qxAWG/qxAWGCompilerLib/core/cancel_callback.hpp"

#include <cstdint>
#include <utility>

namespace qorvex::awg {

class CancelPoll {
public:
  // A few milliseconds at most between looks: a unit is a byte copied or a
  // sample encoded.
  static constexpr std::uint64_t defaultInterval = std::uint64_t{1} << 20;

  CancelPoll() = default;
  explicit CancelPoll(CancelCallbackRef callback, std::uint64_t interval = defaultInterval)
      : callback_(std::move(callback)), interval_(interval) {}

  // Counts `units` of work done; looks once the interval is full. Throws
  // CompileCancelledException when asked to stop.
  void charge(std::uint64_t units) {
    done_ += units;
    if (done_ >= interval_) check();
  }
  // Looks now.
  void check();

private:
  CancelCallbackRef callback_;
  std::uint64_t interval_ = defaultInterval;
  std::uint64_t done_ = 0;
};

}  // namespace qorvex::awg
