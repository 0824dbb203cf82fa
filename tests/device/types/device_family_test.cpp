#include "device/types/device_family.hpp"
#include "device/types/device_interface.hpp"
#include "device/types/device_type_code.hpp"
#include "support/param_names.hpp"

#include <gtest/gtest.h>

namespace qorvex {
namespace {

struct FamilyCase {
  const char* text;
  std::uint32_t family;
};
void PrintTo(const FamilyCase& c, std::ostream* os) { test::printFields(c, os); }

class ToDeviceFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(ToDeviceFamily, ParsesByPrefix) {
  EXPECT_EQ(static_cast<std::uint32_t>(toDeviceFamily(GetParam().text)), GetParam().family) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Names, ToDeviceFamily,
                         ::testing::Values(FamilyCase{"Tolm", 1}, FamilyCase{"TolmLI", 1}, FamilyCase{"TolmIS", 1},
                                           FamilyCase{"VarnQA", 2}, FamilyCase{"Pell", 4},
                                           FamilyCase{"Corvan8", 8}, FamilyCase{"BriskSG8", 16},
                                           FamilyCase{"BriskACC", 128}, FamilyCase{"BriskPPC2", 128},
                                           FamilyCase{"BriskPPC4", 128}, FamilyCase{"BriskACC2", 16},
                                           FamilyCase{"Syncor", 32}, FamilyCase{"DUZEDO", 64},
                                           FamilyCase{"DunelLI", 256}, FamilyCase{"tolm", 512},
                                           FamilyCase{"", 0}, FamilyCase{"none", 0}, FamilyCase{"DEFAULT", 1},
                                           FamilyCase{"unknown", 512}, FamilyCase{"A", 512},
                                           FamilyCase{"Zzz", 512}, FamilyCase{"Tol", 512}), test::CaseName());

TEST(DeviceFamilyName, TableAndUnknown) {
  EXPECT_EQ(deviceFamilyName(DeviceFamily::None), "");
  EXPECT_EQ(deviceFamilyName(DeviceFamily::BriskACC), "BriskACC");
  EXPECT_EQ(deviceFamilyName(DeviceFamily::Unknown), "unknown");
  EXPECT_EQ(deviceFamilyName(static_cast<DeviceFamily>(3)), "unknown");
  EXPECT_EQ(deviceFamilyNames({DeviceFamily::Pell, DeviceFamily::None, DeviceFamily::Dunel}),
            (std::vector<std::string>{"Pell", "", "Dunel"}));
}

TEST(DeviceTypeCode, NamesRoundTrip) {
  for (std::uint32_t code = 1; code <= 28; ++code) {
    auto type = static_cast<DeviceTypeCode>(code);
    EXPECT_EQ(toDeviceTypeCode(deviceTypeName(type)), type) << code;
  }
  EXPECT_EQ(toDeviceTypeCode("Corvan8"), DeviceTypeCode::Corvan8);
  EXPECT_EQ(static_cast<std::uint32_t>(toDeviceTypeCode("Corvan8")), 14u);
  EXPECT_EQ(toDeviceTypeCode("corvan8"), DeviceTypeCode::Unknown);
  EXPECT_EQ(toDeviceTypeCode(" Corvan8"), DeviceTypeCode::Unknown);
  EXPECT_EQ(toDeviceTypeCode(""), DeviceTypeCode::None);
  EXPECT_EQ(toDeviceTypeCode("none"), DeviceTypeCode::None);
  EXPECT_EQ(toDeviceTypeCode("unknown"), DeviceTypeCode::Unknown);
  EXPECT_EQ(deviceTypeName(DeviceTypeCode::Unknown), "unknown");
  EXPECT_EQ(deviceTypeName(static_cast<DeviceTypeCode>(40)), "unknown");
  EXPECT_EQ(deviceTypeName(DeviceTypeCode::None), "");
}

TEST(DeviceTypeCode, FamilyFollowsFromName) {
  EXPECT_EQ(toDeviceFamily(deviceTypeName(DeviceTypeCode::BriskPPC4)), DeviceFamily::BriskACC);
  EXPECT_EQ(toDeviceFamily(deviceTypeName(DeviceTypeCode::BriskQC)), DeviceFamily::Brisk);
  EXPECT_EQ(toDeviceFamily(deviceTypeName(DeviceTypeCode::DUZEDO)), DeviceFamily::DUZEDO);
}

TEST(DeviceInterfaces, Parse) {
  EXPECT_EQ(parseDeviceInterfaces(" usb "), 1u);
  EXPECT_EQ(parseDeviceInterfaces("1gbe"), 2u);
  EXPECT_EQ(parseDeviceInterfaces("PCIE"), 8u);
  EXPECT_EQ(parseDeviceInterfaces("none"), 0u);
  EXPECT_EQ(parseDeviceInterfaces("   "), 16u);
  EXPECT_EQ(parseDeviceInterfaces(""), 0u);
  EXPECT_EQ(parseDeviceInterfaces("USB,PCIe"), 16u);
}

TEST(DeviceInterfaces, Print) {
  EXPECT_EQ(deviceInterfaceName(0), "none");
  EXPECT_EQ(deviceInterfaceName(2), "1GbE");
  EXPECT_EQ(deviceInterfaceName(3), "unknown");
  EXPECT_EQ(deviceInterfacesToString(0), "none");
  EXPECT_EQ(deviceInterfacesToString(3), "USB,1GbE");
  EXPECT_EQ(deviceInterfacesToString(10), "1GbE,PCIe");
  EXPECT_EQ(deviceInterfacesToString(11), "USB,1GbE,PCIe");
  EXPECT_EQ(deviceInterfacesToString(12), "PCIe,unknown");
  EXPECT_EQ(deviceInterfacesToString(16), "unknown");
  EXPECT_EQ(deviceInterfacesToString(17), "USB,unknown");
  EXPECT_EQ(deviceInterfacesToString(4), "");
  EXPECT_EQ(deviceInterfacesToString(5), "USB");
}

}  // namespace
}  // namespace qorvex
