// The cause a not-found message adds when a path's device is not connected.
#include "api/common/missing_device.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qorvex {
namespace {

struct CauseCase {
  const char* name;
  std::string path;
  std::vector<std::string> topLevel;  // as the server lists its root
  std::string cause;
};

void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

class MissingDeviceTest : public ::testing::TestWithParam<CauseCase> {};

TEST_P(MissingDeviceTest, NamesTheDeviceAndTheConnectedOnes) {
  EXPECT_EQ(missingDeviceCause(GetParam().path, GetParam().topLevel), GetParam().cause);
}

const std::vector<std::string> kTwo{"/dev3456", "/dev2345", "/qx"};

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingDeviceTest,
    ::testing::Values(
        CauseCase{"other_device", "/dev9999/oscs/0/freq", kTwo,
                  "No device dev9999 is connected to the server; connected: dev2345, dev3456."},
        CauseCase{"upper_case_names", "/DEV9999/oscs/0/freq", {"DEV2345", "QX"},
                  "No device dev9999 is connected to the server; connected: dev2345."},
        CauseCase{"none_connected", "/dev1/sigouts/0/on", {"/qx"},
                  "No device dev1 is connected to the server; none is."},
        CauseCase{"nothing_listed", "/dev1/sigouts/0/on", {}, "No device dev1 is connected to the server; none is."},
        CauseCase{"listed_twice", "/dev1/x", {"/dev2/a", "/dev2/b"},
                  "No device dev1 is connected to the server; connected: dev2."},
        // The device is there: the node is what is missing.
        CauseCase{"device_connected", "/dev2345/oscs/0/nothing", kTwo, ""},
        CauseCase{"device_in_other_case", "/dev2345/x", {"/DEV2345"}, ""},
        // Paths that name no device.
        CauseCase{"server_path", "/qx/nothing", kTwo, ""},
        CauseCase{"not_a_device_id", "/device9/x", kTwo, ""},
        CauseCase{"root", "/", kTwo, ""}),
    [](const ::testing::TestParamInfo<CauseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex
