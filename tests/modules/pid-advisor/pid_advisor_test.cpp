#include "modules/pid-advisor/pid_advisor.hpp"

#include "modules/pid-advisor/tolm_pll_quantisers.hpp"
#include "pid_advisor_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"
#include "varn_loop_by_hand.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <numbers>
#include <string>

namespace qorvex {
namespace {

using namespace std::chrono_literals;
using test::tolmDevice;
using test::varnDevice;

struct PidAdvisorTest : test::PidAdvisorFixture {};

// --- advise per DUT source ----------------------------------------------------

struct AdviseCase {
  std::string name;
  std::int64_t dutSource;
  double targetBandwidth;
};
void PrintTo(const AdviseCase& c, std::ostream* os) { test::printFields(c, os); }

struct PidAdviseTest : test::PidAdvisorFixture, ::testing::WithParamInterface<AdviseCase> {};

TEST_P(PidAdviseTest, PublishesGainsAndTheirLoop) {
  const auto& c = GetParam();
  startServer();
  advisor->setString("device", varnDevice);
  advisor->setInt("dut/source", c.dutSource);
  advisor->setDouble("pid/targetbw", c.targetBandwidth);
  advisor->execute();
  ASSERT_TRUE(calculate());
  EXPECT_EQ(advisor->getDouble("progress"), 1.0);
  const double bw = advisor->getDouble("bw");
  EXPECT_GT(bw, 0.0);
  EXPECT_EQ(advisor->getInt("targetfail"), c.targetBandwidth > bw ? 1 : 0);
  const double pm = advisor->getDouble("pm");
  const bool enoughMargin = pm >= (c.dutSource == 4 ? 45.0 : 60.0) || std::isinf(pm);
  auto bode = wave("bode");
  EXPECT_EQ(bode.signal("grid").size(), 500u);
  EXPECT_EQ(bode.signal("x").size(), 500u);
  auto step = wave("step");
  ASSERT_EQ(step.signal("grid").size(), 250u);
  EXPECT_EQ(step.signal("x").size(), 250u);
  EXPECT_EQ(advisor->getDouble("display/timestop"), step.signal("grid").back());
  // With integral action a stable loop settles at 1; an unstable one (even
  // with a wide phase margin at its crossover) is never called stable.
  const bool settles = std::abs(step.signal("x").back() - 1.0) < 0.05;
  EXPECT_EQ(advisor->getInt("stable"), enoughMargin && settles ? 1 : 0) << "pm " << pm << ", settles " << settles;

  // The gains it publishes make the loop it publishes: the loop rebuilt by
  // hand from them has the published crossover, phase margin and bandwidth.
  test::VarnLoopSettings s;
  s.p = advisor->getDouble("pid/p");
  s.i = advisor->getDouble("pid/i");
  s.d = advisor->getDouble("pid/d");
  s.dLimitTimeConstant = advisor->getDouble("pid/dlimittimeconstant");
  s.rate = advisor->getDouble("pid/rate");
  s.demodOrder = advisor->getInt("demod/order");
  s.demodTimeConstant = advisor->getDouble("demod/timeconstant");
  s.inputIndex = device->getInt(NodePath("/dev2345/pids/0/input"));
  ASSERT_LE(s.inputIndex, 3) << "the loop by hand knows the demodulator inputs only";
  ASSERT_TRUE(std::set<std::int64_t>({0, 1, 11}).contains(device->getInt(NodePath("/dev2345/pids/0/output"))))
      << "the loop by hand knows the plain outputs only";
  s.dutSource = c.dutSource;
  s.dutGain = advisor->getDouble("dut/gain");
  s.dutBandwidth = advisor->getDouble("dut/bw");
  s.dutCenterFrequency = advisor->getDouble("dut/fcenter");
  s.dutDamping = advisor->getDouble("dut/damping");
  s.dutQ = advisor->getDouble("dut/q");
  s.dutDelay = advisor->getDouble("dut/delay");
  // Default mode 3: a P and an I term, no D.
  EXPECT_NE(s.p, 0.0);
  EXPECT_NE(s.i, 0.0);
  EXPECT_EQ(s.d, 0.0);
  const test::VarnLoopByHand loop(s);
  // Far beyond a microsecond's reach the advisor's rational stand-in for the
  // loop's delays and the delays themselves part: there only the verdicts
  // above are checked.
  const double fastest = std::max(std::isinf(pm) ? 0.0 : advisor->getDouble("pmfreq"), bw);
  const bool delaysFollowed = 2 * std::numbers::pi * fastest * loop.delay() < 1.0;
  ASSERT_EQ(delaysFollowed, c.targetBandwidth < 1e6) << "fastest frequency of the loop " << fastest << " Hz";
  if (!delaysFollowed) return;
  if (std::isinf(pm)) {
    // No crossover: the loop gain stays on one side of 1 over the whole range.
    const bool above = std::abs(loop.openLoop(1e-3)) > 1.0;
    for (double f = 1e-3; f < 1e9; f *= 1.01) ASSERT_EQ(std::abs(loop.openLoop(f)) > 1.0, above) << f << " Hz";
  } else {
    const double crossover = advisor->getDouble("pmfreq");  // in Hz
    const auto l = loop.openLoop(crossover);
    EXPECT_NEAR(std::abs(l), 1.0, 1e-3) << "loop gain at the published crossover " << crossover << " Hz";
    const double margin = 180.0 + std::arg(l) * 180.0 / std::numbers::pi;
    EXPECT_NEAR(std::remainder(margin - pm, 360.0), 0.0, 0.05)
        << "phase margin by hand " << margin << ", published " << pm;
  }
  const double dc = std::abs(loop.closedLoop(1e-9));
  const double edge = std::pow(10.0, -0.15) * dc;
  EXPECT_NEAR(std::abs(loop.closedLoop(bw)), edge, 1e-3 * edge) << "closed loop at the published bandwidth " << bw;
  for (double f = 1e-3; f < 0.999 * bw; f *= 1.01) {
    ASSERT_GT(std::abs(loop.closedLoop(f)), edge) << "the closed loop falls below its edge at " << f << " Hz, below "
                                                  << bw << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, PidAdviseTest,
                         ::testing::Values(AdviseCase{"ConstantGain", 0, 10000.0},
                                           AdviseCase{"FirstOrderLowPass", 1, 10000.0},
                                           AdviseCase{"SecondOrderLowPass", 2, 2000.0},
                                           AdviseCase{"ResonatorPhase", 3, 1000.0},
                                           AdviseCase{"InternalPll", 4, 1000.0},
                                           AdviseCase{"Vco", 5, 1000.0},
                                           AdviseCase{"ResonatorAmplitude", 6, 1000.0},
                                           AdviseCase{"TargetOutOfReach", 0, 1e9}),
                         test::CaseName());

TEST_F(PidAdvisorTest, SetDuringAdviseInterruptsIt) {
  startServer();
  test::LogCapture log(1);
  advisor->setString("device", varnDevice);
  advisor->setInt("dut/source", 2);
  advisor->setInt("pid/mode", 15);
  advisor->execute();
  const double p = advisor->getDouble("pid/p");
  advisor->setInt("calculate", 1);
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("progress") > 0.0; }));
  advisor->setDouble("dut/gain", 2.0);
  ASSERT_TRUE(waitFor([&] { return advisor->getInt("calculate") == 0; }));
  EXPECT_TRUE(log.contains("PID Advisor: calculation interrupted"));
  EXPECT_EQ(advisor->getDouble("pid/p"), p);
}

// A response asked for that gives no result is the module's failure (the
// caller's carrier gets it), not reported as done.
TEST_F(PidAdvisorTest, ResponseOfAnUnknownInputIsRaisedAndKeepsResults) {
  startServer();
  advisor->setString("device", varnDevice);
  advisor->execute();
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("bw") > 0.0; }));
  const double bw = advisor->getDouble("bw");
  device->setInt(NodePath("/dev2345/pids/0/input"), 9);
  advisor->setInt("response", 1);
  std::exception_ptr failure;
  ASSERT_TRUE(waitFor([&] { return (failure = carrier.pop()) != nullptr; }));
  std::string raised;
  try {
    std::rethrow_exception(failure);
  } catch (const QXException& e) {
    raised = e.what();
  }
  EXPECT_NE(raised.find("Invalid or not yet supported pid input signal index 9 for device type VarnLI."),
            std::string::npos)
      << "raised: '" << raised << "'";
  EXPECT_EQ(advisor->getInt("response"), 0);
  EXPECT_EQ(advisor->getDouble("bw"), bw);
}

TEST_F(PidAdvisorTest, AChangedSettingRecalculatesTheResponseByItself) {
  startServer();
  advisor->setString("device", varnDevice);
  advisor->setInt("dut/source", 1);
  advisor->execute();
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("bw") > 0.0; }));
  const double bw = advisor->getDouble("bw");
  test::LogCapture log(1);
  advisor->setDouble("dut/gain", 4.0);
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("bw") != bw; }));
  EXPECT_TRUE(log.contains("Detected advisor parameter change. Will calculate frequency response."));
  EXPECT_GT(advisor->getDouble("bw"), bw);
  EXPECT_EQ(advisor->getInt("calculate"), 0);
  EXPECT_EQ(advisor->getDouble("pid/p"), 1.0);
}

// A PLL with its automatic time constant on, then back to the PID: the
// return is one change, after which the advisor stays idle.
TEST_F(PidAdvisorTest, LeavingPllModeRecalculatesOnce) {
  startServer();
  advisor->setString("device", varnDevice);
  advisor->setString("pid/type", "pll");
  advisor->execute();
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("bw") > 0.0; }));
  advisor->setString("pid/type", "pid");
  test::LogCapture log(1);
  // Run steps read the device's input selector: count 40 of them.
  const auto readsOfInput = [](const std::vector<simserver::JournalEntry>& entries) {
    return std::count_if(entries.begin(), entries.end(),
                         [](const auto& e) { return e.path == "/dev2345/pids/0/input"; });
  };
  const auto before = readsOfInput(server->journal().entries());
  ASSERT_TRUE(server->journal().waitFor([&](const auto& entries) { return readsOfInput(entries) >= before + 40; },
                                        60s));
  std::size_t recalculations = 0;
  for (const auto& line : log.lines())
    recalculations += line.find("Detected advisor parameter change.") != std::string::npos;
  EXPECT_LE(recalculations, 2u);
}

// --- parameters ---------------------------------------------------------------

TEST_F(PidAdvisorTest, PllGainsAreRoundedToTheRegisterGrid) {
  startServer();
  advisor->setDouble("pid/p", 1.0000001);
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("pid/p") == 1.0000001; }));
  advisor->setString("pid/type", "PLL");
  advisor->setDouble("pid/p", 0.5);
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("pid/p") == quantiseTolmPllP(0.5); }));
  EXPECT_NE(quantiseTolmPllP(0.5), 0.5);
}

// The D-limit clamp shows which profile is in force: Varn's clock 14062500,
// Tolm's 426000, TolmPLL's 35e6/19.
TEST_F(PidAdvisorTest, ProfileFollowsTheDeviceAndTheControllerKind) {
  startServer();
  advisor->setString("device", varnDevice);
  advisor->setDouble("pid/dlimittimeconstant", 1e-12);
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("pid/dlimittimeconstant") != 1e-12; }, 10s));
  EXPECT_DOUBLE_EQ(advisor->getDouble("pid/dlimittimeconstant"), 1.4426950408889 / 14062500.0);

  advisor->setString("device", tolmDevice);
  advisor->setDouble("pid/dlimittimeconstant", 2e-12);
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("pid/dlimittimeconstant") != 2e-12; }, 10s));
  EXPECT_DOUBLE_EQ(advisor->getDouble("pid/dlimittimeconstant"), 1.4426950408889 / 426000.0);

  advisor->setString("pid/type", "pll");
  advisor->setDouble("pid/dlimittimeconstant", 3e-12);
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("pid/dlimittimeconstant") != 3e-12; }, 10s));
  EXPECT_DOUBLE_EQ(advisor->getDouble("pid/dlimittimeconstant"), 1.4426950408889 / (35000000.0 / 19));
}

TEST_F(PidAdvisorTest, RangesClampTheSets) {
  startServer();
  advisor->setInt("demod/order", 9);
  advisor->setInt("demod/harmonic", 0);
  advisor->setInt("index", 5);
  ASSERT_TRUE(waitFor([&] { return advisor->getInt("index") == 4; }, 10s));
  EXPECT_EQ(advisor->getInt("demod/order"), 8);
  EXPECT_EQ(advisor->getInt("demod/harmonic"), 1);
}

// --- to the device ------------------------------------------------------------

TEST_F(PidAdvisorTest, ToDeviceWritesTheControllerSettings) {
  startServer();
  advisor->setString("device", varnDevice);
  advisor->setInt("index", 1);
  advisor->execute();
  ASSERT_TRUE(calculate());
  advisor->setInt("todevice", 1);
  ASSERT_TRUE(server->journal().waitFor(
      [](const auto& entries) {
        for (const auto& e : entries)
          if (e.path == "/dev2345/pids/1/demod/harmonic") return true;
        return false;
      },
      20s));
  EXPECT_EQ(deviceDouble("/dev2345/pids/1/p"), advisor->getDouble("pid/p"));
  EXPECT_EQ(deviceDouble("/dev2345/pids/1/i"), advisor->getDouble("pid/i"));
  EXPECT_EQ(deviceDouble("/dev2345/pids/1/rate"), advisor->getDouble("pid/rate"));
  EXPECT_EQ(deviceDouble("/dev2345/pids/1/demod/timeconstant"), advisor->getDouble("demod/timeconstant"));
  EXPECT_EQ(advisor->getInt("todevice"), 0);
}

TEST_F(PidAdvisorTest, ToDeviceWritesThePllOfAPllController) {
  startServer();
  advisor->setString("device", varnDevice);
  advisor->setString("pid/type", "pll");
  advisor->setInt("index", 1);
  advisor->setDouble("pid/p", 0.5);
  advisor->setInt("auto", 0);
  advisor->execute();
  advisor->setInt("todevice", 1);
  ASSERT_TRUE(server->journal().waitFor(
      [](const auto& entries) {
        for (const auto& e : entries)
          if (e.path == "/dev2345/plls/1/harmonic") return true;
        return false;
      },
      20s));
  EXPECT_EQ(device->getInt(NodePath("/dev2345/plls/1/autotimeconstant")), 0);
  EXPECT_EQ(device->getInt(NodePath("/dev2345/plls/1/autopid")), 0);
  EXPECT_EQ(deviceDouble("/dev2345/plls/1/p"), quantiseTolmPllP(0.5));
  EXPECT_EQ(deviceDouble("/dev2345/plls/1/timeconstant"), advisor->getDouble("demod/timeconstant"));
  EXPECT_TRUE(setsOf("/dev2345/pids/1/p").empty());
}

struct LimitCase {
  std::string name;
  bool calculated;  // a bandwidth was calculated before the transfer
  bool tolm;
};
void PrintTo(const LimitCase& c, std::ostream* os) { test::printFields(c, os); }

struct PidLimitTest : test::PidAdvisorFixture, ::testing::WithParamInterface<LimitCase> {};

// Output limits follow the bandwidth only when one was calculated: limits of
// 0 would pin the output of the device.
TEST_P(PidLimitTest, AutomaticLimitsNeedACalculatedBandwidth) {
  const auto& c = GetParam();
  startServer();
  test::LogCapture log(4);
  const std::string dev = c.tolm ? tolmDevice : varnDevice;
  advisor->setString("device", dev);
  advisor->setInt("dut/source", 4);
  advisor->setInt("auto", 0);
  advisor->execute();
  if (c.calculated) {
    ASSERT_TRUE(calculate());
  }
  const double bw = advisor->getDouble("bw");
  advisor->setInt("todevice", 1);
  const std::string center = "/" + dev + "/pids/0/center";
  ASSERT_TRUE(server->journal().waitFor(
      [&](const auto& entries) {
        for (const auto& e : entries)
          if (e.path == center) return true;
        return false;
      },
      20s));
  // The transfer has ended once the next run step reads the device again.
  ASSERT_TRUE(server->journal().waitFor(
      [&](const auto& entries) {
        bool afterCenter = false;
        for (const auto& e : entries) {
          afterCenter = afterCenter || e.path == center;
          if (afterCenter && e.path == "/" + dev + "/system/properties/mintimeconstant") return true;
        }
        return false;
      },
      20s));
  const auto lower = setsOf("/" + dev + "/pids/0/limitlower");
  const auto range = setsOf("/" + dev + "/pids/0/range");
  if (!c.calculated) {
    EXPECT_TRUE(lower.empty());
    EXPECT_TRUE(range.empty());
    EXPECT_TRUE(log.contains("output limits not written"));
  } else if (c.tolm) {
    ASSERT_EQ(range.size(), 1u);
    EXPECT_EQ(range[0], 2.0 * bw);
  } else {
    ASSERT_EQ(lower.size(), 1u);
    EXPECT_EQ(lower[0], -2.0 * bw);
    EXPECT_EQ(setsOf("/dev2345/pids/0/limitupper"), std::vector<double>{2.0 * bw});
  }
}

INSTANTIATE_TEST_SUITE_P(Transfers, PidLimitTest,
                         ::testing::Values(LimitCase{"VarnCalculated", true, false},
                                           LimitCase{"TolmCalculated", true, true},
                                           LimitCase{"VarnNothingCalculated", false, false},
                                           LimitCase{"TolmNothingCalculated", false, true}),
                         test::CaseName());

}  // namespace
}  // namespace qorvex
