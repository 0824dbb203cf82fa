#include "modules/pid-advisor/pid_advisor_settings.hpp"

#include "utils/text/ascii_case.hpp"

namespace qorvex {

bool isPllType(const std::string& type) { return asciiEqualIgnoringCase(type, "pll"); }

}  // namespace qorvex
