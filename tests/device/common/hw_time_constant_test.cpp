#include "device/common/hw_time_constant.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

namespace qorvex {
namespace {

struct RegisterCase {
  DeviceFamily family;
  double request;
  std::uint32_t reg;
  double timeConstant;  // of the register
};
void PrintTo(const RegisterCase& c, std::ostream* os) { test::printFields(c, os); }

class HwTimeConstantCases : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(HwTimeConstantCases, NearestRegister) {
  const auto& c = GetParam();
  HwTimeConstant tc(c.family);
  const std::uint32_t reg = tc.timeConstantToRegister(c.request);
  EXPECT_EQ(reg, c.reg) << std::hex << reg;
  EXPECT_NEAR(tc.registerToTimeConstant(reg) / c.timeConstant, 1.0, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Families, HwTimeConstantCases,
    ::testing::Values(RegisterCase{DeviceFamily::Pell, 1e-3, 0x2003D, 1.00262e-3},
                      RegisterCase{DeviceFamily::Pell, 0.1, 0x9C9, 100.016e-3},
                      RegisterCase{DeviceFamily::Pell, 1e-9, 0x3FFFF, 336.633e-9},
                      RegisterCase{DeviceFamily::Pell, 1e6, 0x1, 250.540},
                      RegisterCase{DeviceFamily::Varn, 1e-6, 0x2464A, 0.999999e-6},
                      RegisterCase{DeviceFamily::Tolm, 1e-3, 0x2008E, 1.00189e-3},
                      RegisterCase{DeviceFamily::Brisk, 0.1e-3, 0x20038, 99.854e-6}), test::CaseName());

struct LimitCase {
  DeviceFamily family;
  double min, crossover, max;
};

TEST(HwTimeConstant, Limits) {
  const LimitCase cases[] = {
      {DeviceFamily::Pell, 336.633e-9, 61.1519e-3, 250.540},
      {DeviceFamily::Tolm, 783.186e-9, 142.272e-3, 582.888},
      {DeviceFamily::Varn, 102.593e-9, 18.6368e-3, 76.355},
      {DeviceFamily::Corvan, 102.593e-9, 18.6368e-3, 76.355},
      {DeviceFamily::Brisk, 30.778e-9, 5.59103e-3, 22.9065},
  };
  for (const auto& c : cases) {
    HwTimeConstant tc(c.family);
    EXPECT_NEAR(tc.minTimeConstant() / c.min, 1.0, 1e-5);
    EXPECT_NEAR(tc.crossoverTimeConstant() / c.crossover, 1.0, 1e-5);
    EXPECT_NEAR(tc.maxTimeConstant() / c.max, 1.0, 1e-5);
    EXPECT_DOUBLE_EQ(tc.registerToTimeConstant(0x3FFFF), tc.minTimeConstant());
    EXPECT_DOUBLE_EQ(tc.registerToTimeConstant(1), tc.maxTimeConstant());
  }
}

TEST(HwTimeConstant, RoundTripIsNearest) {
  HwTimeConstant tc(DeviceFamily::Pell);
  for (double t = 1e-7; t < 1e3; t *= 1.37) {
    const std::uint32_t reg = tc.timeConstantToRegister(t);
    EXPECT_GE(reg & 0x1FFFF, 1u);
    // Converting a register's own time constant gives the register back.
    EXPECT_EQ(tc.timeConstantToRegister(tc.registerToTimeConstant(reg)), reg) << t;
  }
}

TEST(HwTimeConstant, UnknownFamilies) {
  for (auto family : {DeviceFamily::None, DeviceFamily::Syncor, DeviceFamily::DUZEDO, DeviceFamily::BriskACC,
                      DeviceFamily::Dunel, DeviceFamily::Unknown, static_cast<DeviceFamily>(3)}) {
    try {
      HwTimeConstant tc(family);
      ADD_FAILURE();
    } catch (const QXAPIException& e) {
      EXPECT_STREQ(e.what(), "Unknown device family.");
    }
  }
}

}  // namespace
}  // namespace qorvex
