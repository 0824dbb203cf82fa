#pragma once
// Bounds the time a calibration sweep may sit at one progress value.
#include <chrono>
#include <functional>

namespace qorvex {

// A sweep whose points stop completing (no data, or data that never settles)
// would hold the step at its progress for ever: it may take the time its
// sweeper still expects, three times over, and a minute besides. The longest
// estimate seen since the last progress step counts, so a sweeper whose
// estimate shrinks while stuck does not cut the wait short.
class SweepStallWatch {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr double kFloorSeconds = 60.0;
  static constexpr double kEstimateFactor = 3.0;

  explicit SweepStallWatch(Clock clock = std::chrono::steady_clock::now);

  // Called on each poll of the sweep; throws QXException once the sweep has
  // stayed at `progress` longer than allowed.
  void check(double progress, double remainingSeconds);

private:
  Clock clock_;
  double progress_ = -1.0;
  double allowedSeconds_ = 0.0;
  std::chrono::steady_clock::time_point since_;
};

}  // namespace qorvex
