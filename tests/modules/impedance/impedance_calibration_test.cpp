#include "modules/impedance/filter.hpp"
#include "modules/impedance/impedance_calibration.hpp"
#include "modules/impedance/impedance_frequency_limits.hpp"
#include "modules/impedance/internal_open_reference.hpp"
#include "support/exception_text.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qorvex {
namespace {

using Complex = std::complex<double>;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Three traces of two points: trace i holds z = (i + 1) * (1 + k, k) at point k.
ImpedanceCalibrationData threeTraces() {
  ImpedanceCalibrationData d;
  for (int i = 0; i < 3; ++i) {
    ImpedanceCalibrationTrace t("", 2);
    const double s = i + 1.0;
    t.frequency = {100.0 * s, 200.0 * s};
    t.shortRL = t.openRC = t.loadRC = t.short2TRL = t.load2TRC = {s, -s};
    for (ComplexList* list : {&t.zShort, &t.zOpen, &t.zLoad, &t.zCommonMode, &t.zShort2Pt, &t.zLoad2Pt})
      *list = {Complex(s, 0), Complex(2 * s, s)};
    d.traces.push_back(t);
  }
  return d;
}

using Operation = void (ImpedanceCalibrationData::*)(std::size_t, const std::vector<std::uint64_t>&);

struct RuleCase {
  const char* name;
  Operation operation;
  ComplexList ImpedanceCalibrationTrace::*list;
  Complex ImpedanceCalibrationTrace::*reference;
  std::vector<std::uint64_t> rule;
  std::uint32_t flags;           // of the target trace 2 afterwards
  bool copiesFrequency;
  bool throws;
  // The target's list afterwards, worked out by hand from threeTraces():
  // trace i holds (i + 1) times the points (1, 0) and (2, 1), so a rule
  // [a, b, c] gives (a + 1)(b + 1) / (c + 1) times them.
  ComplexList expected;
};
void PrintTo(const RuleCase& c, std::ostream* os) { test::printFields(c, os); }

class CalculationRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(CalculationRule, DerivesTheTargetTrace) {
  const RuleCase& c = GetParam();
  ImpedanceCalibrationData d = threeTraces();
  const ImpedanceCalibrationData before = d;
  if (c.throws) {
    EXPECT_EQ(test::messageOf<QXException>([&] { (d.*c.operation)(2, c.rule); }),
              "Illegal calculation rule for impedance trace.");
    EXPECT_EQ(d.traces[2].flags, 0U);
    return;
  }
  (d.*c.operation)(2, c.rule);
  const auto& t = d.traces[2];
  EXPECT_EQ(t.flags, c.flags);
  if (c.rule.empty()) {
    EXPECT_EQ(t.*c.list, before.traces[2].*c.list);
    return;
  }
  const auto& source = before.traces[c.rule[0]];
  EXPECT_EQ(t.*c.reference, source.*c.reference);
  EXPECT_EQ(t.frequency, c.copiesFrequency ? source.frequency : before.traces[2].frequency);
  ASSERT_EQ((t.*c.list).size(), c.expected.size());
  for (std::size_t k = 0; k < c.expected.size(); ++k) {
    EXPECT_NEAR((t.*c.list)[k].real(), c.expected[k].real(), 1e-12) << k;
    EXPECT_NEAR((t.*c.list)[k].imag(), c.expected[k].imag(), 1e-12) << k;
  }
}

using T = ImpedanceCalibrationTrace;
using D = ImpedanceCalibrationData;
INSTANTIATE_TEST_SUITE_P(
    Rules, CalculationRule,
    ::testing::Values(
        RuleCase{"EmptyChangesNothing", &D::calculateShort4T, &T::zShort, &T::shortRL, {}, 0, false, false, {}},
        RuleCase{"Short4TCopy", &D::calculateShort4T, &T::zShort, &T::shortRL, {0}, 0x10, true, false, {{1, 0}, {2, 1}}},
        RuleCase{"Short4TRatio", &D::calculateShort4T, &T::zShort, &T::shortRL, {0, 1, 0}, 0x1, true, false, {{2, 0}, {4, 2}}},
        RuleCase{"Open4TCopy", &D::calculateOpen4T, &T::zOpen, &T::openRC, {1}, 0x20, true, false, {{2, 0}, {4, 2}}},
        RuleCase{"Open4TRatio", &D::calculateOpen4T, &T::zOpen, &T::openRC, {1, 0, 1}, 0x2, true, false, {{1, 0}, {2, 1}}},
        RuleCase{"Load4TCopy", &D::calculateLoad4T, &T::zLoad, &T::loadRC, {0}, 0x40, true, false, {{1, 0}, {2, 1}}},
        RuleCase{"Load4TRatio", &D::calculateLoad4T, &T::zLoad, &T::loadRC, {1, 0, 1}, 0x4, true, false, {{1, 0}, {2, 1}}},
        RuleCase{"Short2TCopy", &D::calculateShort2T, &T::zShort2Pt, &T::short2TRL, {0}, 0x4000, false, false, {{1, 0}, {2, 1}}},
        RuleCase{"Short2TRatio", &D::calculateShort2T, &T::zShort2Pt, &T::short2TRL, {0, 1, 0}, 0x100, false, false, {{2, 0}, {4, 2}}},
        RuleCase{"Load2TCopy", &D::calculateLoad2T, &T::zLoad2Pt, &T::load2TRC, {1}, 0x4000, false, false, {{2, 0}, {4, 2}}},
        RuleCase{"Load2TRatio", &D::calculateLoad2T, &T::zLoad2Pt, &T::load2TRC, {1, 1, 0}, 0x400, false, false, {{4, 0}, {8, 4}}},
        RuleCase{"SelfCopySetsOnlyTheBit", &D::calculateLoad4T, &T::zLoad, &T::loadRC, {2}, 0x40, true, false, {{3, 0}, {6, 3}}},
        RuleCase{"TwoIndicesAreIllegal", &D::calculateShort4T, &T::zShort, &T::shortRL, {0, 1}, 0, false, true, {}},
        RuleCase{"FourIndicesAreIllegal", &D::calculateOpen4T, &T::zOpen, &T::openRC, {0, 1, 2, 0}, 0, false, true, {}},
        RuleCase{"IndexBeyondTheTraces", &D::calculateLoad4T, &T::zLoad, &T::loadRC, {0, 7, 1}, 0, false, true, {}}),
    test::CaseName());

TEST(CalculationRuleChecks, RefusesRatiosOfUnequalListsBeforeChangingAnything) {
  ImpedanceCalibrationData d = threeTraces();
  d.traces[1].zLoad.push_back({1, 1});
  const auto before = d.traces[2].zLoad;
  EXPECT_EQ(test::messageOf<QXException>([&] { d.calculateLoad4T(2, {0, 1, 2}); }),
            "Illegal calculation rule for impedance trace.");
  EXPECT_EQ(d.traces[2].zLoad, before);
  EXPECT_EQ(test::messageOf<QXException>([&] { d.calculateLoad4T(5, {0}); }),
            "Illegal calculation rule for impedance trace.");
}

TEST(CalculationRuleChecks, ShortCopiesButDoesNotScaleTheCommonMode) {
  ImpedanceCalibrationData d = threeTraces();
  d.calculateShort4T(2, {0, 1, 2});
  EXPECT_EQ(d.traces[2].zCommonMode, d.traces[0].zCommonMode);
}

TEST(CalculationRuleChecks, AZeroDivisorGivesANonFiniteValueAtThatPointOnly) {
  ImpedanceCalibrationData d = threeTraces();
  d.traces[1].zLoad[0] = {0, 0};
  d.calculateLoad4T(2, {0, 2, 1});
  EXPECT_FALSE(std::isfinite(d.traces[2].zLoad[0].real()) && std::isfinite(d.traces[2].zLoad[0].imag()));
  EXPECT_TRUE(std::isfinite(d.traces[2].zLoad[1].real()));
}

TEST(CalibrationNames, NameModesInputsAndLists) {
  EXPECT_EQ(impedanceCalibrationModeToString(7), "SOL");
  EXPECT_EQ(impedanceCalibrationModeToString(16), "INTERNAL");
  EXPECT_EQ(impedanceCalibrationModeToString(0), "NONE");
  EXPECT_EQ(test::messageOf<QXException>([] { impedanceCalibrationModeToString(9); }), "Unknown compensation mode.");
  EXPECT_EQ(impedanceCurrentInputNumberToString(0), "CURRENTINPUT1");
  EXPECT_EQ(impedanceVoltageInputNumberToString(9), "AUXIN2");
  EXPECT_EQ(test::messageOf<QXException>([] { impedanceVoltageInputNumberToString(3); }),
            "Invalid number for impedance input.");
  EXPECT_EQ(impedanceStep2String(8, 1), "LOAD1");
  EXPECT_EQ(impedanceStep2String(7, 1), "OPEN");
  EXPECT_EQ(impedanceStep2String(7, 3), "LOAD1");
  EXPECT_EQ(test::messageOf<QXException>([] { impedanceStep2String(7, 5); }),
            "Unhandled zIndex when making POINTS XY identifier.");
}

TEST(CalibrationTrace, SizedConstructionAndDefaultLimits) {
  const ImpedanceCalibrationTrace t("x", 3);
  EXPECT_EQ(t.frequency.size(), 3U);
  EXPECT_TRUE(std::isnan(t.zLoad2Pt[2].real()) && std::isnan(t.zLoad2Pt[2].imag()));
  EXPECT_EQ(t.extCurrentGain, 1.0F);
  EXPECT_TRUE(ImpedanceCalibrationTrace("", 0).zShort.empty());
  ImpedanceCalibrationData d;
  d.setDefaultFreqLimits();
  EXPECT_EQ(d.freqLimit4T, (ComplexList{{0.01, 1e7}, {0.001, 1e6}, {1e-5, 1000}, {}, {}, {}, {}, {}}));
  EXPECT_EQ(d.freqLimit2T, (ComplexList{{0.01, 1e7}, {0.001, 1e6}, {1e-4, 50000}, {1e-5, 1000}, {}, {}, {}, {}}));
  d.resizeTraces(4);
  EXPECT_EQ(d.traces.size(), 4U);
}

// --- interpolator ------------------------------------------------------------

TEST(InterpolatorComplexPchip, TwoPointsGiveTheCubicWithZeroEndSlopes) {
  InterpolatorComplexPchip p;
  const std::vector<double> x{0, 2};
  const ComplexList y{{0, 0}, {4, -2}};
  // c2 = 3 s / h, c3 = -2 s / h^2 with s = (2, -1), h = 2.
  EXPECT_EQ(p.evaluate(x, y, 1, 1.0), Complex(2, -1));
  EXPECT_EQ(p.evaluate(x, y, 1, 0.5), Complex(3 * 2.0 / 2 * 0.25 - 2 * 2.0 / 4 * 0.125, -(3 * 1.0 / 2 * 0.25 - 2 * 1.0 / 4 * 0.125)));
}

TEST(InterpolatorComplexPchip, ALineStaysALine) {
  InterpolatorComplexPchip p;
  const std::vector<double> x{0, 1, 2};
  const ComplexList y{{0, 0}, {1, 0}, {2, 0}};
  for (const double q : {0.25, 0.5, 1.5, 1.75}) EXPECT_DOUBLE_EQ(p.evaluate(x, y, q < 1 ? 1 : 2, q).real(), q);
  EXPECT_EQ(p.slopes(), (ComplexList{{1, 0}, {1, 0}, {1, 0}}));
}

TEST(InterpolatorComplexPchip, AFlatSecantGivesZeroSlopesAtBothEnds) {
  InterpolatorComplexPchip p;
  const std::vector<double> x{0, 1, 2, 3};
  const ComplexList y{{0, 0}, {1, 1}, {1, 1}, {3, 0}};
  p.build(x, y);
  EXPECT_EQ(p.slopes()[1], Complex());
  EXPECT_EQ(p.slopes()[2], Complex());
}

// --- crossing search, filter, frequency limits -------------------------------

struct CrossingCase {
  const char* name;
  std::vector<double> values;
  double compare;
  bool handleMultiple;
  bool unique;
  int index;
};
void PrintTo(const CrossingCase& c, std::ostream* os) { test::printFields(c, os); }

class ComputeBandwidthIndex : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(ComputeBandwidthIndex, FindsTheCrossing) {
  const auto& c = GetParam();
  const auto r = ComputeBandwidth::computeIndex(c.values, c.values, c.compare, c.handleMultiple);
  EXPECT_EQ(r.unique, c.unique);
  EXPECT_EQ(r.index, c.index);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComputeBandwidthIndex,
                         ::testing::Values(CrossingCase{"NeverBelow", {3, 2, 2}, 1, true, true, -1},
                                           CrossingCase{"AlwaysBelow", {0, 0.5, 0}, 1, true, false, -1},
                                           CrossingCase{"SingleCrossing", {3, 2, 0, 0}, 1, true, true, 1},
                                           CrossingCase{"MultipleWithoutHandling", {3, 2, 0, 2, 0}, 1, false, false, 3},
                                           CrossingCase{"MultipleHandled", {3, 2, 0, 2, 0}, 1, true, false, 4},
                                           CrossingCase{"Empty", {}, 1, true, true, -1}),
                         test::CaseName());

TEST(ComputeBandwidthIndexChecks, ListsOfDifferentSizeGiveNoIndex) {
  const auto r = ComputeBandwidth::computeIndex({1, 2}, {1}, 1, true);
  EXPECT_FALSE(r.unique);
  EXPECT_EQ(r.index, -1);
}

TEST(MovingAverageFilter, KeepsALineAndCopiesShortInput) {
  const MovingAverageFilter filter(5, 2, 3);
  ComplexList y;
  filter.apply({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}, y);
  EXPECT_EQ(y, (ComplexList{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}));
  filter.apply({{1, 0}, {5, 0}, {0, 0}, {2, 0}}, y);
  EXPECT_EQ(y, (ComplexList{{1, 0}, {5, 0}, {0, 0}, {2, 0}}));
  filter.apply({{0, 0}, {0, 5}, {0, 0}, {5, 0}, {0, 0}, {0, 0}, {0, 0}}, y);
  EXPECT_EQ(y[0], Complex(0, 0));
  EXPECT_EQ(y[1], Complex(0, 5.0 / 3));
  EXPECT_EQ(y[2], Complex(1, 1));
  EXPECT_EQ(y[3], Complex(1, 1));
  EXPECT_EQ(y[5], Complex(0, 0) / 3.0);
  EXPECT_EQ(y[6], Complex(0, 0));
}

struct PartnerCase {
  double range;
  double partner;
};
void PrintTo(const PartnerCase& c, std::ostream* os) { test::printFields(c, os); }

class ImpedancePartnerRange : public ::testing::TestWithParam<PartnerCase> {};

TEST_P(ImpedancePartnerRange, PairsDecades) { EXPECT_NEAR(partnerRange(GetParam().range), GetParam().partner, GetParam().partner * 1e-12); }

INSTANTIATE_TEST_SUITE_P(Ranges, ImpedancePartnerRange,
                         ::testing::Values(PartnerCase{0.01, 0.001}, PartnerCase{0.001, 0.01}, PartnerCase{1e-4, 1e-5},
                                           PartnerCase{1e-5, 1e-4}, PartnerCase{1e-6, 1e-7}, PartnerCase{1e-7, 1e-6}),
                         test::CaseName());

std::vector<double> logGrid(double start, double stop, std::size_t n) {
  std::vector<double> f(n);
  for (std::size_t i = 0; i < n; ++i) f[i] = start * std::pow(stop / start, static_cast<double>(i) / static_cast<double>(n - 1));
  return f;
}

TEST(ImpedanceFrequencyLimits, FlatTraceAndShortCoverageKeepTheStandardLimit) {
  const auto f = logGrid(100, 1e6, 101);
  EXPECT_EQ(computeFreqLimitsMinRange(ComplexList(f.size(), {1000, 0}), f, 1e5), 1e5);
  const auto narrow = logGrid(1000, 8000, 20);
  ComplexList falling;
  for (const double x : narrow) falling.push_back({1000.0 / (1 + x / 2000), 0});
  EXPECT_EQ(computeFreqLimitsMinRange(falling, narrow, 1e6), 1e6);
  EXPECT_EQ(computeFreqLimitsMinRange({}, {}, 5.0), 5.0);
}

TEST(ImpedanceFrequencyLimits, AFallingTraceMovesTheLimitToWhereItLeavesItsLevel) {
  const auto f = logGrid(100, 1e6, 101);
  ComplexList z;
  for (const double x : f) z.push_back(x < 20000 ? Complex(1000, 0) : Complex(1000 * 20000 / x, 0));
  const double limit = computeFreqLimitsMinRange(z, f, 1e6);
  EXPECT_GT(limit, 10000);
  EXPECT_LT(limit, 30000);
}

TEST(ImpedanceFrequencyLimits, TooFewPointsPerDecadeOrOnePairChangeNothing) {
  ImpedanceCalibrationData d;
  d.setDefaultFreqLimits();
  d.start = 80;
  d.stop = 1e7;
  d.points = 100;
  EXPECT_FALSE(findFreqLimitsMinRange(d, false, 1e7));
  d.points = 201;
  d.freqLimit4T.resize(1);
  EXPECT_FALSE(findFreqLimitsMinRange(d, false, 1e7));
}

TEST(ImpedanceFrequencyLimits, APairBeyondTheStopFrequencyIsSkipped) {
  ImpedanceCalibrationData d;
  d.setDefaultFreqLimits();
  d.start = 80;
  d.stop = 1e7;
  d.points = 201;
  d.freqLimit4T = {{0.01, 1e7}, {0.001, 1e6}, {}, {}, {}, {}, {}, {}};
  EXPECT_FALSE(findFreqLimitsMinRange(d, false, 1e6));
}

TEST(ImpedanceFrequencyLimits, ALoadTraceFallingEarlyLowersItsRangesLimit) {
  ImpedanceCalibrationData d;
  d.setDefaultFreqLimits();
  d.start = 80;
  d.stop = 1e7;
  d.points = 201;
  const auto f = logGrid(80, 1e7, 201);
  for (const float range : {0.01F, 1e-4F, 1e-6F}) {
    ImpedanceCalibrationTrace t("", 0);
    t.frequency = f;
    t.currentRanges = {range};
    for (const double x : f) t.zLoad.push_back(range == 1e-4F && x > 20000 ? Complex(1000 * 20000 / x, 0) : Complex(1000, 0));
    d.traces.push_back(t);
  }
  ASSERT_TRUE(findFreqLimitsMinRange(d, false, 1e7));
  EXPECT_EQ(d.freqLimit4T[0], Complex(0.01, 1e7));  // flat trace of the 10 mA range: kept
  EXPECT_GT(d.freqLimit4T[1].imag(), 10000);        // the 1e-4 A trace leaves its level near 20 kHz
  EXPECT_LT(d.freqLimit4T[1].imag(), 30000);
  EXPECT_EQ(d.freqLimit4T[2], Complex(1e-5, 1000));
  EXPECT_EQ(d.freqLimit2T[2], Complex(1e-4, 50000));  // the other list is left alone
}

// --- internal open reference -------------------------------------------------

TEST(InternalOpenReference, HoldsTheGivenPointsExactlyAndIsMonotoneBetween) {
  const auto b = internalOpenReference(OpenReferenceSet::b);
  ASSERT_EQ(b.size(), 201U);
  EXPECT_EQ(b[0], Complex(98096604.616587, -5916279822.517369));
  EXPECT_EQ(b[1], Complex(74480963.058932, -5582498263.20686));
  EXPECT_EQ(b[100], Complex(303254.898441, -17228657.970168));
  EXPECT_EQ(b[200], Complex(2141.626623, -51916.413982));
  for (std::size_t j = 1; j < b.size(); ++j) {
    EXPECT_LT(std::abs(b[j]), std::abs(b[j - 1])) << j;
    EXPECT_LT(b[j].imag(), 0.0) << j;
  }
  EXPECT_EQ(internalOpenReference(OpenReferenceSet::a)[100], Complex(243390.49966, -17926620.214892));
}

}  // namespace
}  // namespace qorvex
