#include "device/types/device_option.hpp"
#include "device/types/device_type.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace qorvex {
namespace {

std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const QXException& e) {
    EXPECT_EQ(e.code(), 0x8000);
    return e.what();
  }
  ADD_FAILURE() << "no QXException";
  return {};
}

TEST(DeviceOption, AcceptedTexts) {
  EXPECT_EQ(toDeviceOption("MFK"), DeviceOption::MF);
  EXPECT_EQ(toDeviceOption("MF"), DeviceOption::MF);
  EXPECT_EQ(toDeviceOption("RTK"), DeviceOption::RT);
  EXPECT_EQ(toDeviceOption("RT"), DeviceOption::RT);
  EXPECT_EQ(toDeviceOption("10G"), DeviceOption::O10G);
  EXPECT_EQ(toDeviceOption("QC6CH"), DeviceOption::QC6CH);
  for (std::uint32_t code = 0; code <= 26; ++code) {
    auto option = static_cast<DeviceOption>(code);
    EXPECT_EQ(toDeviceOption(deviceOptionName(option, DeviceFamily::Pell)), option);
    EXPECT_EQ(toDeviceOption(deviceOptionName(option, DeviceFamily::Tolm)), option);
  }
}

TEST(DeviceOption, Failures) {
  EXPECT_EQ(messageOf([] { toDeviceOption(""); }), "Empty device option string.");
  EXPECT_EQ(messageOf([] { toDeviceOption("awg"); }), "Unknown device option 'awg'.");
  EXPECT_EQ(messageOf([] { toDeviceOption("AWG "); }), "Unknown device option 'AWG '.");
}

TEST(DeviceOption, NamesDependOnFamily) {
  EXPECT_EQ(deviceOptionName(DeviceOption::MF, DeviceFamily::Tolm), "MFK");
  EXPECT_EQ(deviceOptionName(DeviceOption::RT, DeviceFamily::Tolm), "RTK");
  EXPECT_EQ(deviceOptionName(DeviceOption::MF, DeviceFamily::Pell), "MF");
  EXPECT_EQ(deviceOptionName(DeviceOption::RT, DeviceFamily::None), "RT");
  EXPECT_EQ(deviceOptionName(static_cast<DeviceOption>(27), DeviceFamily::Pell), "");
}

TEST(SplitOptionLines, TrimsWholeTextOnly) {
  EXPECT_TRUE(splitOptionLines("").empty());
  EXPECT_TRUE(splitOptionLines(" \n\t\n ").empty());
  EXPECT_EQ(splitOptionLines("\nAWG\nDIG\n"), (std::vector<std::string>{"AWG", "DIG"}));
  EXPECT_EQ(splitOptionLines("AWG\n\nDIG"), (std::vector<std::string>{"AWG", "", "DIG"}));
  EXPECT_EQ(splitOptionLines("AWG \n DIG"), (std::vector<std::string>{"AWG ", " DIG"}));
}

TEST(DeviceOptions, TolmAndPellNames) {
  auto tolm = makeGenericDeviceType("TolmLI", "MF\nRT");
  EXPECT_EQ(deviceOptionsToString(tolm->options, tolm->family, "\n"), "MFK\nRTK");
  auto pell = makeGenericDeviceType("PellLI", "MF\nRT");
  EXPECT_EQ(deviceOptionsToString(pell->options, pell->family, "\n"), "MF\nRT");
}

TEST(DeviceOptions, DuplicatesAndOrder) {
  auto options = buildDeviceOptions({"AWG", "AWG"}, DeviceFamily::Brisk);
  EXPECT_EQ(options.set.size(), 1u);
  EXPECT_EQ(options.names.size(), 1u);
  auto three = buildDeviceOptions({"PID", "AWG", "MOD"}, DeviceFamily::Pell);
  EXPECT_EQ(deviceOptionsToString(three, DeviceFamily::Pell, "\n"), "AWG\nMOD\nPID");
  EXPECT_EQ(deviceOptionsToString(DeviceOptions{}, DeviceFamily::Pell, "\n"), "");
}

TEST(DeviceOptions, EmptyLineFails) {
  EXPECT_EQ(messageOf([] { makeGenericDeviceType("Pell", "AWG\n\nDIG"); }), "Empty device option string.");
  EXPECT_TRUE(makeGenericDeviceType("Pell", "  \n ")->options.set.empty());
}

TEST(GenericDeviceType, Construction) {
  auto none = makeGenericDeviceType("", "AWG\nDIG");
  EXPECT_EQ(none->type, DeviceTypeCode::None);
  EXPECT_EQ(none->family, DeviceFamily::None);
  EXPECT_TRUE(none->options.set.empty());

  auto corvan = makeGenericDeviceType("Corvan8", "");
  EXPECT_EQ(corvan->type, DeviceTypeCode::Corvan8);
  EXPECT_EQ(corvan->family, DeviceFamily::Corvan);

  auto unlisted = makeGenericDeviceType("Frobnicator", std::vector<std::string>{"AWG"});
  EXPECT_EQ(unlisted->type, DeviceTypeCode::Unknown);
  EXPECT_EQ(unlisted->family, DeviceFamily::Unknown);
  EXPECT_EQ(unlisted->options.set.size(), 1u);
}

TEST(DeviceType, Queries) {
  DeviceType empty;
  EXPECT_EQ(empty.type(), DeviceTypeCode::None);
  EXPECT_TRUE(empty.matchesFamily(0));
  EXPECT_FALSE(empty.matchesFamily(DeviceFamily::Tolm | DeviceFamily::Pell));
  EXPECT_FALSE(empty.matchesFamily(0xFFFFFFFF));

  DeviceType brisk(makeGenericDeviceType("BriskLI", "AWG\nDIG"));
  EXPECT_TRUE(brisk.isBriskLI());
  EXPECT_TRUE(brisk.hasOption(DeviceOption::AWG));
  EXPECT_FALSE(brisk.hasOption(DeviceOption::PID));
  EXPECT_TRUE(brisk.matchesFamily(DeviceFamily::Tolm | DeviceFamily::Brisk));
  EXPECT_FALSE(brisk.matchesFamily(toMask(DeviceFamily::Tolm)));
  EXPECT_FALSE(brisk.matchesFamily(0));
  EXPECT_EQ(brisk.typeName(), "BriskLI");

  DeviceType copy = brisk;
  EXPECT_EQ(copy, brisk);
  EXPECT_TRUE(copy.hasOption(DeviceOption::DIG));
  EXPECT_EQ(DeviceType(makeGenericDeviceType("BriskLI", "")), brisk);  // options not compared
  EXPECT_FALSE(empty == brisk);

  DeviceType moved = std::move(copy);
  EXPECT_EQ(moved.type(), DeviceTypeCode::BriskLI);
  EXPECT_EQ(copy.type(), DeviceTypeCode::None);  // NOLINT: moved-from reads as empty
  copy = moved;
  EXPECT_TRUE(copy.hasOption(DeviceOption::AWG));

  std::ostringstream os;
  printDeviceType(os, brisk);
  printDeviceType(os, empty);
  EXPECT_EQ(os.str(), "BriskLI");
}

}  // namespace
}  // namespace qorvex
