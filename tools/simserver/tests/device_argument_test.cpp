// Devices from the command line: TYPE:ID with options added to the type's own.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

#include "simserver/device_catalog.hpp"

namespace qorvex::simserver {
namespace {

struct ArgumentCase {
  const char* name;
  const char* argument;
  const char* id;
  const char* options;  // nullptr: refused
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class DeviceArgument : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(DeviceArgument, GivesTheDeviceItsOptionsOrIsRefused) {
  const ArgumentCase& c = GetParam();
  if (c.options == nullptr) {
    EXPECT_THROW(deviceFromArgument(c.argument), std::invalid_argument) << c.argument;
    return;
  }
  const DeviceSpec d = deviceFromArgument(c.argument);
  EXPECT_EQ(d.id, c.id);
  EXPECT_EQ(d.options, c.options);
}

INSTANTIATE_TEST_SUITE_P(
    Catalog, DeviceArgument,
    ::testing::Values(ArgumentCase{"typeAndId", "TolmLI:dev1201", "dev1201", "MF"},
                      ArgumentCase{"optionsAdded", "TolmLI:dev1201:PID,PLL", "dev1201", "MF\nPID\nPLL"},
                      ArgumentCase{"ownOptionOnce", "VarnLI:DEV2345:PID,MOD", "dev2345", "MF\nPID\nBOX\nMOD"},
                      ArgumentCase{"toTypeWithoutOptions", "BriskLI:dev4567:RTK", "dev4567", "RTK"},
                      ArgumentCase{"noId", "TolmLI", "", nullptr},
                      ArgumentCase{"emptyId", "TolmLI::PID", "", nullptr},
                      ArgumentCase{"unknownType", "Tolm9:dev1", "", nullptr},
                      ArgumentCase{"emptyOptionList", "TolmLI:dev1:", "", nullptr},
                      ArgumentCase{"emptyOption", "TolmLI:dev1:PID,,PLL", "", nullptr},
                      ArgumentCase{"optionWithSpace", "TolmLI:dev1:PID PLL", "", nullptr},
                      ArgumentCase{"optionWithLineFeed", "TolmLI:dev1:PID\nPLL", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex::simserver
