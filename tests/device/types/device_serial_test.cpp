#include "device/types/device_serial.hpp"
#include "utils/exception/qx_exception.hpp"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <vector>

namespace qorvex {
namespace {

std::string qxMessage(const std::string& text) {
  try {
    DeviceSerial serial(text);
  } catch (const QXException& e) {
    EXPECT_EQ(e.code(), 0x8000);
    return e.what();
  }
  ADD_FAILURE() << "no QXException for '" << text << "'";
  return {};
}

std::vector<std::string> levels(std::string_view path) {
  std::vector<std::string> out;
  for (std::string_view level : pathLevels(path)) out.emplace_back(level);
  return out;
}

TEST(DeviceSerial, ParsesAllForms) {
  for (const char* text : {"DEV8000", "dev8000", "Dev8000", "8000"}) {
    DeviceSerial serial(text);
    EXPECT_EQ(serial.number(), 8000u) << text;
    EXPECT_EQ(serial.toString(), "DEV8000");
    EXPECT_EQ(serial.toLowerString(), "dev8000");
  }
  EXPECT_EQ(DeviceSerial("DEV0012").toString(), "DEV12");
}

TEST(DeviceSerial, RejectsIllFormedTexts) {
  EXPECT_EQ(qxMessage("DEV"), "Invalid device serial supplied ('DEV').");
  EXPECT_EQ(qxMessage(""), "Empty device serial supplied.");
  EXPECT_EQ(qxMessage("DEV-12"), "Invalid device serial supplied ('DEV-12').");
  EXPECT_EQ(qxMessage("-12"), "Invalid device serial supplied ('-12').");
  EXPECT_EQ(qxMessage("DEV 12"), "Invalid device serial supplied ('DEV 12').");
  EXPECT_EQ(qxMessage("12a"), "Invalid device serial supplied ('12a').");
}

TEST(DeviceSerial, ThirtyTwoBitLimit) {
  DeviceSerial max("DEV4294967295");
  EXPECT_EQ(max.number(), 4294967295u);
  EXPECT_EQ(max.toString(), "DEV4294967295");
  EXPECT_THROW(DeviceSerial("DEV4294967296"), boost::bad_lexical_cast);
  EXPECT_THROW(DeviceSerial("99999999999999999999"), boost::bad_lexical_cast);
}

TEST(DeviceSerial, FromPath) {
  EXPECT_EQ(DeviceSerial::fromPath("/dev8000/demods/0").number(), 8000u);
  EXPECT_EQ(DeviceSerial::fromPath("8000/x").number(), 8000u);
  EXPECT_EQ(DeviceSerial::fromPath("//DEV12//").number(), 12u);
  try {
    DeviceSerial::fromPath("/");
    ADD_FAILURE();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Can't extract device serial from path /");
  }
  try {
    DeviceSerial::fromPath("/zi/config");
    ADD_FAILURE();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Invalid device serial supplied ('zi').");
  }
}

TEST(PathLevels, SkipsEmptyLevels) {
  EXPECT_EQ(levels("//dev1//demods/"), (std::vector<std::string>{"dev1", "demods"}));
  EXPECT_EQ(levels("a/b/c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(pathLevels("").empty());
  EXPECT_TRUE(pathLevels("///").empty());
  auto [first, rest] = pathLevels("/x/yz").splitFront();
  EXPECT_EQ(first, "x");
  EXPECT_EQ(rest.size(), 1u);
  EXPECT_EQ(*rest.begin(), "yz");
  EXPECT_TRUE(rest.splitFront().second.empty());
}

TEST(SerialRanges, Boundaries) {
  EXPECT_TRUE(isTolmSerial(0));
  EXPECT_TRUE(isTolmSerial(1999));
  EXPECT_FALSE(isTolmSerial(2000));
  EXPECT_TRUE(isVarnSerial(2000));
  EXPECT_TRUE(isTolmSerial(18000));
  EXPECT_TRUE(isVarnSerial(21999));
  EXPECT_TRUE(isPellSerial(7999));
  EXPECT_TRUE(isCorvanSerial(8000));
  EXPECT_TRUE(isSyncorSerial(11999));
  EXPECT_TRUE(isBriskSerial(12000));
  EXPECT_TRUE(isBriskACCSerial(17999));
  EXPECT_TRUE(isDunelSerial(23999));
  EXPECT_FALSE(isDunelSerial(24000));
  for (auto test : {isTolmSerial, isVarnSerial, isPellSerial, isCorvanSerial, isSyncorSerial, isBriskSerial,
                    isBriskACCSerial, isDunelSerial})
    EXPECT_FALSE(test(14500));
}

}  // namespace
}  // namespace qorvex
