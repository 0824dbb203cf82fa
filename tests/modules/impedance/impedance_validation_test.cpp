#include "modules/impedance/impedance_range_settings.hpp"
#include "modules/impedance/impedance_validation.hpp"
#include "support/exception_text.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qorvex {
namespace {

struct LoadCase {
  const char* name;
  std::uint32_t mode;
  bool highImpedance;
  LoadPairs loads;
  bool ok;
  std::vector<std::string> messages;
};
void PrintTo(const LoadCase& c, std::ostream* os) { test::printFields(c, os); }

class ImpedanceLoadValues : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ImpedanceLoadValues, AreCheckedForTheMode) {
  const LoadCase& c = GetParam();
  ImpedanceMessages messages;
  EXPECT_EQ(checkLoadValues(c.mode, c.highImpedance, false, c.loads, messages), c.ok);
  std::vector<std::string> texts;
  for (const auto& m : messages.list()) texts.push_back(m.text);
  EXPECT_EQ(texts, c.messages);
}

const LoadPairs kDefaults{{{10, 0}, {100000, 0}, {1000, 0}, {1000000, 0}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ImpedanceLoadValues,
    ::testing::Values(
        LoadCase{"ShortModeNeedsNoCheck", 1, false, {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}}, true, {}},
        LoadCase{"ThreeLoadsTooClose", 8, false, {{{10, 0}, {50, 0}, {100000, 0}, {0, 0}}}, false,
                 {"Load values R1 and R2 are too close to each other."}},
        LoadCase{"ThirdLoadZeroSkipsItsRatios", 8, false, {{{10, 0}, {10000, 0}, {0, 0}, {0, 0}}}, false,
                 {"Load R3 is too close to the Short. Please set it above 100m\u2126."}},
        LoadCase{"ACapacitiveLoadSkipsTheChecks", 8, false, {{{10, 0}, {50, 2e-10}, {0, 0}, {0, 0}}}, true, {}},
        LoadCase{"SecondLoadTooSmall", 5, true, {{{10, 0}, {0, 0}, {1000, 0}, {97000, 0}}}, false,
                 {"Second load is too small. Please use a resistor >= 100k\u2126 for second load."}},
        LoadCase{"SecondLoadLargeEnough", 5, true, {{{10, 0}, {0, 0}, {1000, 0}, {98000, 0}}}, true, {}},
        LoadCase{"DefaultsInThreeLoads", 8, false, kDefaults, true, {}}),
    test::CaseName());

// A trace of the given impedance at frequencies from 100 Hz to 1 MHz.
struct Trace {
  std::vector<double> grid, realz, imagz;
  std::vector<std::int64_t> flags;
};

Trace traceOf(std::complex<double> (*z)(double, double), double value) {
  Trace t;
  for (int i = 0; i <= 40; ++i) {
    const double f = 100 * std::pow(10.0, i / 10.0);
    const auto v = z(f, value);
    t.grid.push_back(f);
    t.realz.push_back(v.real());
    t.imagz.push_back(v.imag());
    t.flags.push_back(0);
  }
  return t;
}

std::complex<double> resistor(double, double r) { return {r, 0}; }
std::complex<double> withCapacitance(double f, double r) { return r / std::complex<double>(1, 2 * std::numbers::pi * f * r * 1e-12); }

struct ValidationCase {
  const char* name;
  std::complex<double> (*model)(double, double);
  double measured;
  std::complex<double> reference;
  std::uint32_t mode;
  std::int64_t step;
  bool twoTerminal;
  std::string error;  // empty: passes
};
void PrintTo(const ValidationCase& c, std::ostream* os) { test::printFields(c, os); }

class TraceValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(TraceValidation, ChecksTheEstimate) {
  const auto& c = GetParam();
  const Trace t = traceOf(c.model, c.measured);
  ImpedanceMessages messages;
  const TraceValidationContext context{c.mode, c.step, 0.01F, 3.0F};
  const std::string error = test::messageOf<QXException>(
      [&] { validateTrace(t.grid, t.realz, t.imagz, c.reference, t.flags, c.twoTerminal, true, context, messages); });
  EXPECT_EQ(error, c.error.empty() ? test::kNoException : c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TraceValidation,
    ::testing::Values(
        ValidationCase{"ShortOf10Point4Passes", resistor, 10.4, {0, 0}, 7, 0, false, ""},
        ValidationCase{"ShortOf10Point6IsTooBig", resistor, 10.6, {0, 0}, 7, 0, false,
                       "Too big measurement value during calibration."},
        ValidationCase{"TwoTerminalInternalShortHasAnOffset", resistor, 115, {0, 0}, 16, 0, true, ""},
        ValidationCase{"LoadWithinTolerance", withCapacitance, 1040, {1000, 0}, 7, 2, false, ""},
        ValidationCase{"LoadOutOfTolerance", resistor, 1060, {1000, 0}, 7, 2, false, "Measurement value out of tolerance. "},
        ValidationCase{"SmallLoadOutOfToleranceGetsAHint", resistor, 110, {100, 0}, 7, 2, false,
                       "Measurement value out of tolerance. Try to use a calibration resistor > 1k\u2126."},
        ValidationCase{"OpenTooSmall", resistor, 900000, {1e18, 0}, 7, 1, false, "Too small measurement value during calibration."},
        ValidationCase{"CapacitiveReferenceIsNotChecked", resistor, 5, {1000, 1e-11}, 7, 2, false, ""}),
    test::CaseName());

TEST(TraceValidationChecks, AnUnderflowFlagFailsBeforeTheTolerance) {
  Trace t = traceOf(resistor, 5000);
  t.flags[3] = 0x40;
  ImpedanceMessages messages;
  EXPECT_EQ(test::messageOf<QXException>(
                [&] { validateTrace(t.grid, t.realz, t.imagz, {1000, 0}, t.flags, false, true, {7, 2, 0, 0}, messages); }),
            "Detected a voltage underflow indicating an open terminal on the DUT.Often observed if a 4T carrier is used "
            "for open calibration by mistake.");
}

TEST(TraceValidationChecks, ANotANumberEstimateFails) {
  // A column the sweep did not deliver reads as NaN.
  Trace t = traceOf(resistor, 1000);
  for (auto& v : t.realz) v = std::nan("");
  for (auto& v : t.imagz) v = std::nan("");
  ImpedanceMessages messages;
  const auto check = [&](std::int64_t step, std::complex<double> reference) {
    return test::messageOf<QXException>(
        [&] { validateTrace(t.grid, t.realz, t.imagz, reference, t.flags, false, true, {7, step, 0, 0}, messages); });
  };
  EXPECT_EQ(check(0, {0, 0}), "Measurement value is not a number.");
  EXPECT_EQ(check(2, {1000, 0}), "Measurement value is not a number.");
}

TEST(TraceValidationChecks, ReportsTheEstimateAndSkipsTheCheckWithoutPoints) {
  Trace t = traceOf(resistor, 2000);
  ImpedanceMessages messages;
  test::LogCapture log;
  validateTrace(t.grid, t.realz, t.imagz, {2000, 0}, t.flags, false, true, {7, 2, 0, 0}, messages);
  ASSERT_EQ(messages.list().size(), 1U);
  EXPECT_EQ(messages.list()[0].text, "Measurement Rp = 2.00 k\u2126, (target 2 k\u2126), Cp = NaN");
  // The log shows the characters too, not their references.
  EXPECT_TRUE(log.contains("Measurement Rp = 2.00 k\u2126")) << log.text();
  EXPECT_FALSE(log.contains("&#")) << log.text();
  const std::vector<double> high{2e5, 3e5};
  const std::vector<double> values{1, 1};
  validateTrace(high, values, values, {0, 0}, {0, 0}, false, true, {16, 0, 0.01F, 3.0F}, messages);
  EXPECT_EQ(messages.list()[1].text, "4T measurement Rs = NaN (target 0 \u2126), Ls = NaN, (10.00mA / 3.00V).");
}

TEST(ImpedanceRangeTables, HoldTheFamiliesSettings) {
  const auto pell = pellRangeTables();
  EXPECT_EQ(pell.internal.size(), 36U);
  EXPECT_EQ(pell.user.size(), 3U);
  EXPECT_EQ(pell.highImpedance.size(), 6U);
  EXPECT_EQ(pell.internal[23].loadRule4T, (CalcRule{22, 17, 16}));
  EXPECT_EQ(pell.internal[19].loadStep2T, 3U);
  EXPECT_EQ(pell.highImpedance[4].loadStep4T, 3U);
  EXPECT_EQ(pell.highImpedance[3].loadStep4T, 2U);
  const auto tolm = tolmRangeTables();
  EXPECT_EQ(tolm.internal.size(), 16U);
  EXPECT_EQ(tolm.internal[14].shortRule2T, (CalcRule{15, 10, 11}));
  EXPECT_FLOAT_EQ(tolm.internal[12].inputRange, 1e-5F * 10000);
  EXPECT_TRUE(tolm.highImpedance.empty());
  // The trace list, the steps and the transfer use one table.
  EXPECT_EQ(&selectRangeSettings(pell, 5, true, false), &pell.highImpedance);
  EXPECT_EQ(&selectRangeSettings(pell, 1, true, false), &pell.user);
  EXPECT_EQ(&selectRangeSettings(pell, 16, false, false), &pell.internal);
  EXPECT_EQ(&selectRangeSettings(pell, 5, true, true), &pell.user);
}

}  // namespace
}  // namespace qorvex
