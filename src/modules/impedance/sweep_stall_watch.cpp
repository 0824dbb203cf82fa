#include "modules/impedance/sweep_stall_watch.hpp"

#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace qorvex {

SweepStallWatch::SweepStallWatch(Clock clock) : clock_(std::move(clock)) {}

void SweepStallWatch::check(double progress, double remainingSeconds) {
  const auto now = clock_();
  if (progress != progress_) {
    progress_ = progress;
    since_ = now;
    allowedSeconds_ = 0.0;
  }
  if (std::isfinite(remainingSeconds) && remainingSeconds > 0.0)
    allowedSeconds_ = std::max(allowedSeconds_, kEstimateFactor * remainingSeconds);
  const double waited = std::chrono::duration<double>(now - since_).count();
  if (waited > allowedSeconds_ + kFloorSeconds) {
    char text[192];
    std::snprintf(text, sizeof text,
                  "The calibration sweep made no progress for %.0f s (at %.0f%%): the device's samples did not "
                  "arrive or did not settle.",
                  waited, progress * 100.0);
    QX_THROW(QXException(text));
  }
}

}  // namespace qorvex
