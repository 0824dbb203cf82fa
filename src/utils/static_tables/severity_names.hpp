#pragma once
// Log severities by name, as the Python and C interfaces accept them.
#include "logging/logger.hpp"

#include <string>
#include <unordered_map>

namespace qorvex::tables {

// "trace" to "fatal"; built at load.
const std::unordered_map<std::string, logging::Severity>& severityNames();

}  // namespace qorvex::tables
