#pragma once
// Times as text.
#include <boost/date_time/posix_time/ptime.hpp>

#include <string>

namespace qorvex {

// The time written with a Boost.Date_Time time facet for `format` (added to
// the locale of standard output); special values as Boost writes them
// ("not-a-date-time", "+infinity", "-infinity").
std::string formatTime(const boost::posix_time::ptime& time, const std::string& format);

// "%Y%m%d_%H%M%S" when compact, else "%Y/%m/%d %H:%M:%S".
std::string timestampText(const boost::posix_time::ptime& time, bool compact);

}  // namespace qorvex
