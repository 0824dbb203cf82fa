#include "device/common/hw_time_constant.hpp"

#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <cmath>

namespace qorvex {
namespace {

struct FilterClock {
  float clock;
  std::int32_t divider;
};

FilterClock filterClockOf(DeviceFamily family) {
  switch (family) {
    case DeviceFamily::Tolm: return {210000000.0f, 114};
    case DeviceFamily::Varn:
    case DeviceFamily::Corvan: return {1800000000.0f, 128};
    case DeviceFamily::Pell: return {60000000.0f, 14};
    case DeviceFamily::Brisk: return {6000000000.0f, 128};
    default: QX_THROW(QXAPIException("Unknown device family."));
  }
}

}  // namespace

HwTimeConstant::HwTimeConstant(DeviceFamily family) {
  const FilterClock fc = filterClockOf(family);
  clock_ = fc.clock;
  divider_ = fc.divider;
  const double period = divider_ / static_cast<double>(clock_);
  minTc_ = -period / std::log(0.5000038146972656);
  crossoverTc_ = -period / std::log(0.9999961843714118);
  maxTc_ = -period / std::log(0.9999999990686774);
}

double HwTimeConstant::registerToTimeConstant(std::uint32_t reg) const {
  const double mantissa = reg & maxMantissa_;
  const double a = (reg & coarseFlag) ? mantissa / coarseScale_ : mantissa / fineScale_;
  return -(divider_ / static_cast<double>(clock_)) / std::log(1.0 - a);
}

std::uint32_t HwTimeConstant::timeConstantToRegister(double x) const {
  const double t = x < minTc_ ? minTc_ : std::min(x, maxTc_);
  const double a = 1.0 - std::exp(-divider_ / (static_cast<double>(clock_) * t));
  const bool fine = t >= crossoverTc_;
  const double scaled = (fine ? fineScale_ : coarseScale_) * a;
  std::uint32_t lo = std::min(static_cast<std::uint32_t>(scaled), maxMantissa_);
  std::uint32_t hi = lo < 0x1FFFE ? lo + 1 : lo;
  if (fine) {
    lo = std::max<std::uint32_t>(lo, 1);
    hi = std::max<std::uint32_t>(hi, 1);
  } else {
    hi |= coarseFlag;
    // Coarse mantissa 1 lies beyond the fine range's end: its fine neighbour is 4097.
    lo = lo == 1 ? 0x1001 : (lo | coarseFlag);
  }
  // lo has the larger time constant, hi the smaller; a tie keeps lo.
  return registerToTimeConstant(lo) - t > t - registerToTimeConstant(hi) ? hi : lo;
}

}  // namespace qorvex
