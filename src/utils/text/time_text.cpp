#include "utils/text/time_text.hpp"

#include <boost/date_time/posix_time/posix_time_io.hpp>

#include <iostream>
#include <locale>
#include <sstream>

namespace qorvex {

std::string formatTime(const boost::posix_time::ptime& time, const std::string& format) {
  std::ostringstream out;
  // The locale owns the facet.
  out.imbue(std::locale(std::cout.getloc(), new boost::posix_time::time_facet(format.c_str())));
  out << time;
  return out.str();
}

std::string timestampText(const boost::posix_time::ptime& time, bool compact) {
  return formatTime(time, compact ? "%Y%m%d_%H%M%S" : "%Y/%m/%d %H:%M:%S");
}

}  // namespace qorvex
