#include "modules/pll-advisor/pll_advisor.hpp"

#include "modules/factory/core_module_factory.hpp"
#include "modules/factory/core_module_type.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/fake_connection.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/core_advisor_wave.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "threading/exception_carrier.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace qorvex {
namespace {

using namespace std::chrono_literals;

struct PllAdvisorTest : ::testing::Test {
  test::TempDir dir{"qorvex-pll"};
  threading::ExceptionCarrier carrier{16};
  ClientSession session{"localhost", 8004,
                        std::make_unique<test::FakeConnection>(std::make_shared<test::FakeConnectionState>()), 6};
  std::shared_ptr<PllAdvisor> advisor;

  void SetUp() override {
    advisor = std::dynamic_pointer_cast<PllAdvisor>(createCoreModule(pllAdvisorModuleType, carrier, session, dir.str(), ""));
    ASSERT_TRUE(advisor);
  }
  void TearDown() override {
    advisor->stop();
    advisor->join();
  }

  // Polls the module's parameters until `done` holds; false after 20 s.
  bool waitFor(const std::function<bool()>& done) { return test::waitUntil(done, 20s); }
};

TEST_F(PllAdvisorTest, CalculatesAtOnceWhenExecuted) {
  advisor->execute();
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("pllbw") > 0.0; }));
  EXPECT_EQ(advisor->getDouble("rate"), 14062500.0);
  EXPECT_EQ(advisor->getDouble("p"), 1.0);
  EXPECT_EQ(advisor->getInt("order"), 1);
  EXPECT_EQ(advisor->getInt("stable"), advisor->getDouble("pm") >= 60.0 ? 1 : 0);
  EXPECT_GT(advisor->getDouble("pmfreq"), 0.0);
}

TEST_F(PllAdvisorTest, RateSnapsToAPowerOfTwoDivision) {
  advisor->execute();
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("pllbw") > 0.0; }));
  EXPECT_EQ(advisor->getDouble("rate"), 14062500.0);
  advisor->setDouble("rate", 1000000.0);
  EXPECT_TRUE(waitFor([&] { return advisor->getDouble("rate") == 878906.25; }));
}

TEST_F(PllAdvisorTest, CalculateAdvisesGainsAndPublishesThem) {
  advisor->execute();
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("pllbw") > 0.0; }));
  advisor->setDouble("d", 1e-9);
  advisor->setDouble("targetbw", 10000.0);
  advisor->setInt("calculate", 1);
  ASSERT_TRUE(waitFor([&] { return advisor->getInt("calculate") == 0 && advisor->getDouble("rate") == 3515625.0; }));
  EXPECT_NEAR(advisor->getDouble("demodbw"), 17367.758484, 1e-6);
  EXPECT_EQ(advisor->getDouble("d"), 0.0);
  const double pllbw = advisor->getDouble("pllbw");
  EXPECT_EQ(advisor->getInt("targetfail"), 10000.0 > pllbw ? 1 : 0);
  EXPECT_EQ(advisor->getInt("stable"), advisor->getDouble("pm") >= 60.0 ? 1 : 0);
}

TEST_F(PllAdvisorTest, DemodulatorBandwidthIsCappedAtOneMegahertz) {
  test::LogCapture log(static_cast<int>(logging::Severity::warning));
  advisor->execute();
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("pllbw") > 0.0; }));
  advisor->setDouble("demodbw", 2000000.0);
  advisor->setDouble("p", 2.0);
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("demodbw") == 1000000.0; }));
  EXPECT_TRUE(log.contains("Demodulator bandwidth larger than 1MHz is not supported for PLL."));
}

// Fault: an illegal order in the response calculation ended the module
// thread. Only that calculation fails now.
TEST_F(PllAdvisorTest, IllegalOrderFailsOnlyThatCalculation) {
  test::LogCapture log(static_cast<int>(logging::Severity::warning));
  advisor->execute();
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("pllbw") > 0.0; }));
  const double pllbw = advisor->getDouble("pllbw");
  advisor->setInt("order", 9);
  advisor->setDouble("p", 3.0);
  ASSERT_TRUE(waitFor([&] { return log.contains("Illegal order for demodulator."); })) << log.text();
  // A later good calculation still runs: the thread is alive.
  advisor->setInt("order", 2);
  advisor->setDouble("p", 4.0);
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("pllbw") != pllbw; }));
  EXPECT_TRUE(advisor->isRunning());
  EXPECT_FALSE(advisor->finished());
  EXPECT_EQ(advisor->getDouble("p"), 4.0);
}

// Fault: publication overwrote gains the user set while a calculation ran.
TEST_F(PllAdvisorTest, PublicationKeepsGainsSetDuringTheCalculation) {
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  advisor->setCalculationHook([&, released](int step) {
    if (step != 1) return;
    entered.set_value();
    released.wait_for(20s);
  });
  advisor->execute();
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("pllbw") > 0.0; }));
  const double before = advisor->getDouble("pllbw");
  advisor->setInt("calculate", 1);
  ASSERT_EQ(entered.get_future().wait_for(20s), std::future_status::ready);
  // Applied after the take-over, before the results are published.
  advisor->setDouble("p", 7.0);
  release.set_value();
  ASSERT_TRUE(waitFor([&] { return advisor->getInt("calculate") == 0; }));
  EXPECT_EQ(advisor->getDouble("p"), 7.0);
  // The next idle step recalculates with the user's p.
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("pllbw") != before; }));
  EXPECT_EQ(advisor->getDouble("p"), 7.0);
}

TEST_F(PllAdvisorTest, BodeWaveHas250PointsFrom100mHzTo200kHz) {
  advisor->execute();
  ASSERT_TRUE(waitFor([&] { return advisor->getDouble("pllbw") > 0.0; }));
  const auto tree = advisor->get("bode");
  ASSERT_EQ(tree.size(), 1u);
  const auto node = std::dynamic_pointer_cast<qxData<CoreAdvisorWave>>(tree.begin()->second);
  ASSERT_TRUE(node);
  auto wave = node->lastDataChunk().data.back();
  const auto& grid = wave.signal("grid");
  ASSERT_EQ(grid.size(), 250u);
  EXPECT_EQ(wave.signal("x").size(), 250u);
  EXPECT_EQ(wave.signal("y").size(), 250u);
  EXPECT_NEAR(grid.front(), 0.1, 1e-15);
  EXPECT_NEAR(grid.back(), 200000.0, 1e-9);
  // Closed loop: about 1 at low frequencies.
  EXPECT_NEAR(wave.signal("x").front(), 1.0, 1e-3);
}

}  // namespace
}  // namespace qorvex
