#pragma once
// Names of module parameters that the module framework's descriptor tables
// take their names from.
#include <array>
#include <string_view>

namespace qorvex::tables {

namespace save_parameter {
constexpr std::string_view csvSeparator = "save/csvseparator";
constexpr std::string_view fileFormat = "save/fileformat";
constexpr std::string_view save = "save/save";
constexpr std::string_view saveOnRead = "save/saveonread";
}  // namespace save_parameter

// The sweeper's parameters, in byte order.
constexpr std::array<std::string_view, 23> sweeperParameterNames = {
    "averaging/sample",    "averaging/tc",  "averaging/time",   "awgcontrol",     "bandwidth",
    "bandwidthcontrol",    "bandwidthoverlap", "clearhistory",  "endless",        "filtermode",
    "historylength",       "loopcount",     "maxbandwidth",     "omegasuppression", "order",
    "phaseunwrap",         "remainingtime", "samplecount",      "settling/inaccuracy", "settling/tc",
    "settling/time",       "sincfilter",    "start",
};

}  // namespace qorvex::tables
