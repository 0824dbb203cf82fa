#include "qxAWG/qxAWGCompilerLib/front-end/predefined_constants.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/resources.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace qorvex::awg {
namespace {

constexpr double noRate = std::numeric_limits<double>::quiet_NaN();

struct DeviceCase {
  const char* name;
  std::uint32_t deviceType;
  double defaultRate;
  std::map<std::string, double> specific;  // QA_* present only where named
};
void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

const DeviceCase deviceCases[] = {
    {"VarnLI", 1, 1.8e9, {}},
    {"Corvan", 2, 2.4e9, {}},
    {"VarnQA", 4, 1.8e9, {{"QA_INT_ALL", 1023}}},
    {"BriskQA", 8, 2.0e9, {{"QA_INT_ALL", 65535}, {"QA_GEN_ALL", 65535}}},
    {"BriskSG", 16, 2.0e9, {}},
    {"BriskQC", 32, 2.0e9, {}},
};

class PredefinedConstantsTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(PredefinedConstantsTest, DefinesTheDeviceConstantsAsDoubleConsts) {
  const auto& device = GetParam();
  auto scope = std::make_shared<Resources>("static");
  scope->definePredefinedConstants({device.deviceType, noRate, device.defaultRate});
  std::map<std::string, double> expected{
      {"AWG_ANA_TRIGGER1", 1},        {"AWG_ANA_TRIGGER2", 2},        {"AWG_DIG_TRIGGER1", 4},
      {"AWG_DIG_TRIGGER2", 8},        {"AWG_DEMOD_TRIGGER1", 16},     {"AWG_DEMOD_TRIGGER8", 2048},
      {"AWG_DEMODRATE_TRIGGER1", 8192}, {"AWG_DEMODRATE_TRIGGER8", 1048576}, {"AWG_MAP_TRIGGER", 268435456},
      {"AWG_WAIT_TRIGGER", 536870912}, {"AWG_DIG_TRIGGER1_INDEX", 2}, {"AWG_DIG_TRIGGER2_INDEX", 3},
      {"AWG_DEMOD_TRIGGER1_INDEX", 4}, {"AWG_DEMOD_TRIGGER2_INDEX", 5}, {"AWG_VARSEL_TRIGGER_INDEX", 25},
      {"AWG_CNT_TRIGGER0_INDEX", 26}, {"AWG_CNT_TRIGGER1_INDEX", 27}, {"AWG_MAP_TRIGGER_INDEX", 28},
      {"AWG_USERREG_SWEEP_COUNT0", 35}, {"AWG_USERREG_SWEEP_COUNT1", 36},
      {"DEVICE_SAMPLE_RATE", device.defaultRate},
  };
  expected.insert(device.specific.begin(), device.specific.end());
  for (const auto& [name, value] : expected) {
    const auto c = scope->readConst(name);
    EXPECT_EQ(c.value, Value(value)) << name;  // equal to a literal of that value
  }
  for (const char* qa : {"QA_INT_ALL", "QA_GEN_ALL"})
    EXPECT_EQ(scope->lookup(qa) != nullptr, device.specific.count(qa) == 1) << qa;
}

INSTANTIATE_TEST_SUITE_P(Devices, PredefinedConstantsTest, ::testing::ValuesIn(deviceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PredefinedConstantsTest, ValuesWeChooseAreDistinctAndNoTableIndex) {
  const auto all = predefinedConstants({2, noRate, 2.4e9});
  std::map<std::string, double> byName(all.begin(), all.end());
  const char* chosen[] = {"AWG_TIME_TRIGGER", "VARSEL_DATA_RAW", "VARSEL_DATA_SYNCOR_REGISTER",
                          "VARSEL_DATA_SYNCOR_DECODER", "QA_DATA_RAW", "QA_DATA_PROCESSED",
                          "AWG_MONITOR_TRIGGER", "AWG_INTEGRATION_TRIGGER", "AWG_INTEGRATION_ARM"};
  std::set<double> values;
  for (const char* name : chosen) {
    ASSERT_TRUE(byName.count(name)) << name;
    values.insert(byName[name]);
  }
  EXPECT_EQ(values.size(), std::size(chosen));
  // Command-table indices are at most 16 bits wide: 0 stays an index.
  for (const char* name : {"VARSEL_DATA_RAW", "VARSEL_DATA_SYNCOR_REGISTER", "VARSEL_DATA_SYNCOR_DECODER"})
    EXPECT_GE(byName[name], 65536.0) << name;
  EXPECT_TRUE(isDeprecatedConstant("AWG_INTEGRATION_ARM"));
  EXPECT_FALSE(isDeprecatedConstant("AWG_WAIT_TRIGGER"));
}

struct RateCase {
  const char* name;
  double configured;
  double expected;
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

const RateCase rateCases[] = {
    {"Configured", 1.2e9, 1.2e9},
    {"NotGiven", noRate, 2.0e9},
    {"Infinite", std::numeric_limits<double>::infinity(), 2.0e9},
    {"Zero", 0.0, 2.0e9},
    {"Negative", -1.0, 2.0e9},
};

class DeviceSampleRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(DeviceSampleRateTest, IsTheConfiguredRateOrTheDeviceDefault) {
  auto scope = std::make_shared<Resources>("static");
  scope->definePredefinedConstants({16, GetParam().configured, 2.0e9});
  const double rate = scope->readConst("DEVICE_SAMPLE_RATE").value.toDouble();
  EXPECT_TRUE(std::isfinite(rate));
  EXPECT_EQ(rate, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rates, DeviceSampleRateTest, ::testing::ValuesIn(rateCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex::awg
