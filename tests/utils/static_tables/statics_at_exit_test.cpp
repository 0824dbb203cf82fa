// The foundation's tables, patterns and lookups stay valid through the
// process exit: a thread still running then (a module's worker left running
// when its join timed out) may still read them.
#include <gtest/gtest.h>

#include <boost/regex.hpp>


#include "device/types/device_family.hpp"
#include "device/types/device_interface.hpp"
#include "device/types/device_option.hpp"
#include "device/types/device_type_code.hpp"
#include "support/param_names.hpp"
#include "support/statics_at_exit.hpp"
#include "utils/path/path_expressions.hpp"
#include "utils/path/wildcard_paths.hpp"
#include "utils/static_tables/name_lists.hpp"
#include "utils/static_tables/node_path_expressions.hpp"
#include "utils/static_tables/protocol_constants.hpp"
#include "utils/static_tables/severity_names.hpp"
#include "utils/static_tables/text_expressions.hpp"

namespace qorvex {
namespace {

using test::LateRead;
using test::StaticsAtExit;

const LateRead lateReads[] = {
    {"GridFieldNames", [] { return tables::gridFieldNames() == std::vector<std::string>{"grid", "x", "y"}; }},
    {"SpectrumFieldNames", [] { return tables::spectrumFieldNames().at(4) == "r"; }},
    {"HelloReply", [] { return tables::binmsgHelloReply().rfind("proto bin r", 0) == 0; }},
    {"DiscoveryPorts", [] { return tables::discoveryPorts() == std::vector<std::uint16_t>{8019, 8017, 8018}; }},
    {"SeverityNames", [] { return tables::severityNames().at("warning") == logging::Severity::warning; }},
    {"StreamingPaths",
     [] { return boost::regex_match("/dev12/demods/3/sample", tables::streamingPathExpressions().demodSample); }},
    {"OscillatorCapture",
     [] {
       boost::smatch m;
       const std::string path = "/dev7/oscs/1/freq";
       return boost::regex_match(path, m, tables::oscFrequencyCaptureRegex()) && m[2] == "dev7";
     }},
    {"UnitSuperscript", [] { return boost::regex_search(std::string("m^2"), tables::unitSuperscriptRegex()); }},
    {"DeviceRoot", [] { return boost::regex_search(std::string("/DEV3/demods"), deviceRootRegex()); }},
    {"WildcardPath", [] { return isWildcardPathExpression("/dev1/*/sample"); }},
    {"DeviceFamily", [] { return toDeviceFamily("Pell-4") == DeviceFamily::Pell; }},
    {"DeviceOption", [] { return toDeviceOption("MFK") == DeviceOption::MF; }},
    {"DeviceTypeCode", [] { return toDeviceTypeCode("unknown") == DeviceTypeCode::Unknown; }},
    {"DeviceInterface", [] { return parseDeviceInterfaces("pcie") == device_interface::pcie; }},
};

INSTANTIATE_TEST_SUITE_P(Foundation, StaticsAtExit, ::testing::ValuesIn(lateReads), test::CaseName());

}  // namespace
}  // namespace qorvex
