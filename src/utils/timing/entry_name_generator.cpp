#include "utils/timing/entry_name_generator.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <fmt/format.h>

namespace qorvex {

std::string EntryNameGenerator::nameFor(std::uint64_t key) {
  if (hasName_ && key == lastKey_) return name_;
  const auto now = boost::posix_time::microsec_clock::local_time();
  const auto tod = now.time_of_day();
  const long long micros =
      tod.fractional_seconds() * 1000000LL / boost::posix_time::time_duration::ticks_per_second();
  // "%H:%M:%S.%f" without its last two digits.
  const std::string time =
      fmt::format("{:02}:{:02}:{:02}.{:04}", tod.hours(), tod.minutes(), tod.seconds(), micros / 100);
  name_ = fmt::format("{:03} {}", counter_, time);
  lastKey_ = key;
  hasName_ = true;
  counter_ = counter_ == 999 ? 0 : counter_ + 1;
  return name_;
}

}  // namespace qorvex
