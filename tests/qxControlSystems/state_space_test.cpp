#include "qxControlSystems/state_space.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <string>

using namespace qorvex;
using namespace qorvex::control;
using Vec = std::vector<double>;

namespace {

TransferFn tf(Vec num, Vec den) { return TransferFn(std::move(num), std::move(den), TransferFnProperties(0, 0.25, "", "", "")); }

TEST(StateSpace, FirstOrderLagMatrices) {
  const StateSpace m(tf({1}, {1, 1}));
  EXPECT_EQ(m.A(0, 0), -1);
  EXPECT_EQ(m.B(0, 0), 1);
  EXPECT_EQ(m.C(0, 0), 1);
  EXPECT_EQ(m.D(0, 0), 0);
  EXPECT_EQ(m.delay, 0.25);
}

TEST(StateSpace, CanonicalFormOfThirdOrder) {
  const StateSpace m(tf({2, 4, 6, 8}, {2, 6, 10, 14}));
  const double wantA[3][3] = {{-3, -5, -7}, {1, 0, 0}, {0, 1, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(m.A(i, j), wantA[i][j]);
  EXPECT_EQ(m.D(0, 0), 1);
  EXPECT_EQ(m.C(0, 0), 2 - 3);
  EXPECT_EQ(m.C(0, 1), 3 - 5);
  EXPECT_EQ(m.C(0, 2), 4 - 7);
}

TEST(StateSpace, PureGainHasNoStates) {
  const StateSpace m(tf({3}, {2}));
  EXPECT_EQ(m.A.size1(), 0u);
  EXPECT_EQ(m.B.size1(), 0u);
  EXPECT_EQ(m.C.size2(), 0u);
  EXPECT_EQ(m.D(0, 0), 1.5);
  EXPECT_EQ(m.delay, 0);
}

// These used to give matrices full of infinities (division by a[0] = 0) or
// read past an empty denominator.
struct RefusedCase {
  std::string name;
  TransferFn system;
  std::string message;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }
class StateSpaceRefused : public ::testing::TestWithParam<RefusedCase> {};
TEST_P(StateSpaceRefused, Throws) {
  try {
    StateSpace m(GetParam().system);
    ADD_FAILURE() << "no exception";
  } catch (const QXException& e) {
    EXPECT_EQ(e.code(), 0x8000);
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}
INSTANTIATE_TEST_SUITE_P(
    Cases, StateSpaceRefused,
    ::testing::Values(
        RefusedCase{"NoDenominator", TransferFn(), "A state-space model needs a transfer function with a denominator."},
        RefusedCase{"Improper", tf({1, 0}, {1}),
                    "A state-space model needs a proper transfer function; its leading denominator coefficient is 0."}),
    [](const auto& info) { return info.param.name; });

struct StepCase {
  std::string name;
  TransferFn system;
  std::function<double(double)> response;
};
void PrintTo(const StepCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }
class StepResponse : public ::testing::TestWithParam<StepCase> {};
TEST_P(StepResponse, FollowsClosedForm) {
  const auto out = integrateStateSpace(StateSpace(GetParam().system), 0, 5, 501, 0, nullptr);
  ASSERT_EQ(out.size(), 501u);
  EXPECT_EQ(out.front().first, 0);
  EXPECT_EQ(out.back().first, 5);
  for (const auto& [t, y] : out) EXPECT_NEAR(y, GetParam().response(t), 1e-7) << "t = " << t;
}
// Direct feed-through: the output is C x + D, so (s + 2)/(s + 1) settles at 2
// and a gain k is k at once; the output used to follow a lagging extra state
// scaled by D (tending to 3, and k^2 (1 - e^-t)).
INSTANTIATE_TEST_SUITE_P(
    Cases, StepResponse,
    ::testing::Values(StepCase{"FirstOrderLag", tf({1}, {1, 1}), [](double t) { return 1 - std::exp(-t); }},
                      StepCase{"BiproperLead", tf({1, 2}, {1, 1}), [](double t) { return 2 - std::exp(-t); }},
                      StepCase{"PureGain", tf({3}, {1}), [](double) { return 3.0; }},
                      StepCase{"ComplexPoles", tf({1}, {1, 1, 1}),
                               [](double t) {
                                 const double wd = std::sqrt(3.0) / 2;
                                 return 1 - std::exp(-t / 2) * (std::cos(wd * t) + std::sin(wd * t) / (2 * wd));
                               }},
                      StepCase{"Integrator", tf({2}, {1, 0}), [](double t) { return 2 * t; }}),
    [](const auto& info) { return info.param.name; });

TEST(IntegrateStateSpace, TwoPointsOneStep) {
  const auto out = integrateStateSpace(StateSpace(tf({1}, {1, 1})), 1, 3, 2, 0, nullptr);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], std::make_pair(1.0, 0.0));
  EXPECT_EQ(out[1].first, 3);
}

TEST(IntegrateStateSpace, InitialValueFillsEveryState) {
  const auto out = integrateStateSpace(StateSpace(tf({1, 0}, {1, 3, 2})), 0, 1, 3, 0.5, nullptr);
  // C = [1, 0], x = [0.5, 0.5]: y(0) = 0.5.
  EXPECT_EQ(out.at(0).second, 0.5);
}

class TooFewPoints : public ::testing::TestWithParam<std::size_t> {};
TEST_P(TooFewPoints, EmptyResultWithWarning) {
  test::LogCapture log(4);
  EXPECT_TRUE(integrateStateSpace(StateSpace(tf({1}, {1, 1})), 0, 1, GetParam(), 0, nullptr).empty());
  EXPECT_TRUE(log.contains("At least two time points needed to integrate state space.."));
}
INSTANTIATE_TEST_SUITE_P(Counts, TooFewPoints, ::testing::Values(0, 1),
                         [](const auto& info) { return "Points" + std::to_string(info.param); });

}  // namespace

namespace qorvex::control {
// Internal linkage: other test files may print transfer functions their own way.
static void PrintTo(const TransferFn& t, std::ostream* os) {
  *os << ::testing::PrintToString(t.numerator) << " / " << ::testing::PrintToString(t.denominator);
}
}  // namespace qorvex::control

namespace {

class CancelledBeforeStart : public ::testing::TestWithParam<TransferFn> {};
TEST_P(CancelledBeforeStart, ThrowsInterrupt) {
  const std::atomic<bool> cancel{true};
  EXPECT_THROW(integrateStateSpace(StateSpace(GetParam()), 0, 1, 10, 0, &cancel), QXInterruptException);
}
INSTANTIATE_TEST_SUITE_P(Models, CancelledBeforeStart, ::testing::Values(tf({1}, {1, 1}), tf({2}, {1})),
                         [](const auto& info) { return info.index == 0 ? "FirstOrder" : "PureGain"; });

// A flag set by another thread ends a long integration.
TEST(IntegrateStateSpace, FlagFromAnotherThreadInterrupts) {
  std::atomic<bool> cancel{false};
  const StateSpace model(tf({1}, {1, 2, 3, 4, 5}));
  auto run = std::async(std::launch::async,
                        [&] { return integrateStateSpace(model, 0, 1e6, std::size_t{1} << 40, 0, &cancel); });
  cancel.store(true);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_THROW(run.get(), QXInterruptException);
}

}  // namespace
