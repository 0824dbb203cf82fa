#include "modules/pid-advisor/pid_advisor_settings.hpp"

#include <boost/algorithm/string/predicate.hpp>

namespace qorvex {

bool isPllType(const std::string& type) { return boost::algorithm::iequals(type, "pll"); }

}  // namespace qorvex
