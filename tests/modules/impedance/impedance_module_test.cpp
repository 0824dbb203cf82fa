// The impedance module against the simulated server's impedance analyser:
// modes and proposed steps, load checks, the settings snapshot, the scoped
// instrument changes and the signal output restored on every way out.
#include "modules/impedance/impedance_module.hpp"
#include "modules/sweeper/sim_session_fixture.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "simserver/sim_server.hpp"
#include "support/param_names.hpp"
#include "support/temp_dir.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/node_path.hpp"

#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace qorvex {
namespace {

using namespace std::chrono_literals;

class ImpedanceModuleTest : public ::testing::Test {
protected:
  explicit ImpedanceModuleTest(const char* type = "PellIA", const char* id = "dev3100") : id_(id) {
    simserver::DeviceSpec spec = simserver::makeDevice(type, id);
    spec.twoTerminalLimits = true;
    server = test::startSimServer(20, {spec});
    device = test::connectSession(*server);
    session = test::connectSession(*server);
    module = ImpedanceModule::makeShared(carrier, *session, dir.str(), "");
    // No settling waits; a test may act where the module would wait.
    module->setWaitHook([this](std::chrono::milliseconds d) {
      std::function<void(std::chrono::milliseconds)> hook;
      {
        std::lock_guard lock(hookMutex);
        hook = waitHook;
      }
      if (hook) hook(d);
    });
    module->start();
    module->setString("device", id);
    module->setDouble("freq/start", 1000.0);
    module->setDouble("freq/stop", 20000.0);
    module->setInt("freq/samplecount", 5);
    module->execute();
  }
  ~ImpedanceModuleTest() override {
    module->stop();
    module->join();
    module.reset();
    session->disconnect();
    device->disconnect();
  }

  std::string node(const std::string& relative) const { return "/" + id_ + "/" + relative; }
  void setDut(std::int64_t kind, double r = 1000.0) {
    device->setDouble(NodePath(node("system/sim/dut/r")), r);
    device->setInt(NodePath(node("system/sim/dut/kind")), kind);
  }
  void onWait(std::function<void(std::chrono::milliseconds)> hook) {
    std::lock_guard lock(hookMutex);
    waitHook = std::move(hook);
  }
  // Sets a request parameter and waits until the module has served it.
  void request(const std::string& name) {
    module->setInt(name, 1);
    test::waitUntil([&] { return module->getInt(name) == 1; }, 1s);
    ASSERT_TRUE(test::waitUntil([&] { return module->getInt(name) == 0; }, 120s)) << name;
  }
  void measure(std::int64_t step, std::int64_t dutKind) {
    setDut(dutKind);
    module->setInt("step", step);
    request("calibrate");
  }
  std::string message() { return module->getString("message"); }
  // Values written to a node by any client, in order.
  std::vector<std::string> writes(const std::string& relative) {
    std::vector<std::string> values;
    for (const auto& e : server->journal().entries())
      if (!e.value.empty() && boost::algorithm::iequals(e.path, node(relative))) values.push_back(e.value);
    return values;
  }

  std::string id_;
  test::TempDir dir;
  threading::ExceptionCarrier carrier{64};
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<ClientSession> device;
  std::unique_ptr<ClientSession> session;
  std::shared_ptr<ImpedanceModule> module;
  std::mutex hookMutex;
  std::function<void(std::chrono::milliseconds)> waitHook;
};

struct ModeCase {
  const char* name;
  std::int64_t mode, openStep, highImpedance;
  std::int64_t expected, step;
};
void PrintTo(const ModeCase& c, std::ostream* os) { test::printFields(c, os); }

class ImpedanceModeTest : public ImpedanceModuleTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ImpedanceModeTest, SetsExpectedStatusAndProposedStep) {
  const ModeCase& c = GetParam();
  module->setInt("step", 3);
  module->setInt("openstep", c.openStep);
  module->setInt("highimpedanceload", c.highImpedance);
  module->setInt("mode", c.mode);
  ASSERT_TRUE(test::waitUntil([&] { return module->getInt("expectedstatus") == c.expected; }, 5s));
  EXPECT_TRUE(test::waitUntil([&] { return module->getInt("step") == c.step; }, 5s)) << module->getInt("step");
}

INSTANTIATE_TEST_SUITE_P(Modes, ImpedanceModeTest,
                         ::testing::Values(ModeCase{"ShortOpenLoad", 7, 0, 0, 7, 0},
                                           ModeCase{"LoadOnly", 4, 0, 0, 4, 2},
                                           ModeCase{"ShortLoadWithOpenStep", 5, 1, 0, 7, 0},
                                           ModeCase{"ShortLoadWithOpenStepAndSecondLoad", 5, 1, 1, 15, 0},
                                           ModeCase{"LoadWithSecondLoad", 4, 0, 1, 12, 2},
                                           ModeCase{"ThreeLoads", 8, 0, 0, 7, 0},
                                           ModeCase{"Internal", 16, 0, 0, 13, 0},
                                           ModeCase{"NoneKeepsTheStep", 0, 0, 0, 0, 3}),
                         test::CaseName());

TEST_F(ImpedanceModuleTest, InternalModeSetsTheLoadCapacitancesAndBack) {
  module->setInt("mode", 16);
  ASSERT_TRUE(test::waitUntil([&] { return module->getDouble("loads/3/c") == 6.57e-15 && module->getDouble("loads/0/c") == 0.0; }, 5s));
  module->setInt("mode", 5);
  EXPECT_TRUE(test::waitUntil([&] { return module->getDouble("loads/3/c") == 0.0 && module->getDouble("loads/1/c") == 0.0; }, 5s));
}

TEST_F(ImpedanceModuleTest, MeasuresAStepAndProposesTheNext) {
  module->setInt("mode", 7);
  measure(0, 1);
  EXPECT_EQ(module->getInt("status"), 1) << message();
  EXPECT_EQ(module->getInt("step"), 1);
  EXPECT_NE(message().find("Calibration step SHORT successfully finished."), std::string::npos) << message();
}

TEST_F(ImpedanceModuleTest, ChangingTheOpenStepKeepsMeasuredStepsOfTheSameMappedMode) {
  module->setInt("openstep", 1);
  module->setInt("mode", 5);
  measure(0, 1);
  ASSERT_EQ(module->getInt("status"), 1) << message();
  // Mode 5 with an open step is 7; another non-zero open step maps it to 7 again.
  module->setInt("openstep", 2);
  test::waitUntil([&] { return module->getInt("openstep") == 2; }, 5s);
  module->setString("comment", "applied");
  ASSERT_TRUE(test::waitUntil([&] { return module->getString("comment") == "applied"; }, 5s));
  EXPECT_EQ(module->getInt("status"), 1);
  EXPECT_NE(message().find("successfully finished"), std::string::npos) << message();
}

TEST_F(ImpedanceModuleTest, UnusableLoadValuesMeasureNothing) {
  module->setInt("mode", 8);
  module->setDouble("loads/0/r", 10.0);
  module->setDouble("loads/1/r", 50.0);
  measure(0, 3);
  EXPECT_EQ(module->getInt("status"), 0);
  EXPECT_EQ(message(), "Load values R1 and R2 are too close to each other.");
  EXPECT_TRUE(writes("imps/0/enable").empty());
}

TEST_F(ImpedanceModuleTest, SettingsChangedBetweenStepsArePutBack) {
  module->setInt("mode", 5);
  measure(0, 1);
  ASSERT_EQ(module->getInt("status"), 1) << message();
  device->setInt(NodePath(node("imps/0/voltage/invert")), 1);
  measure(2, 3);
  EXPECT_EQ(module->getInt("status"), 5) << message();
  EXPECT_NE(message().find("Reseted following parameters as they were changed between compensation steps:\n"
                           "Please do not enable or disable voltage invert during compensation."),
            std::string::npos)
      << message();
  EXPECT_EQ(device->getInt(NodePath(node("imps/0/voltage/invert"))), 0);
}

TEST_F(ImpedanceModuleTest, SettingsChangedDuringAStepInvalidateTheCompensation) {
  module->setInt("mode", 5);
  measure(0, 1);
  ASSERT_EQ(module->getInt("status"), 1) << message();
  std::atomic<bool> toggled{false};
  onWait([&](std::chrono::milliseconds) {
    if (!toggled.exchange(true)) device->setInt(NodePath(node("imps/0/voltage/invert")), 1);
  });
  measure(2, 3);
  EXPECT_EQ(module->getInt("status"), 0);
  EXPECT_EQ(message(), "Calibration data were invalidated as some settings changed during compensation.\n"
                       "Please do not enable or disable voltage invert during compensation.");
}

TEST_F(ImpedanceModuleTest, OpenStepLimitsAndTheOutputAreRestoredWhenInterrupted) {
  module->setInt("mode", 3);
  measure(0, 1);
  ASSERT_EQ(module->getInt("status"), 1) << message();
  const double limit = device->getDouble(NodePath(node("system/impedance/freqlimit4t/1/freq")));
  const double amplitude = device->getDouble(NodePath(node("sigouts/0/amplitudes/1")));
  std::atomic<bool> interrupted{false};
  std::atomic<double> duringOpen{0.0};
  onWait([&](std::chrono::milliseconds) {
    if (interrupted.exchange(true)) return;
    duringOpen = device->getDouble(NodePath(node("system/impedance/freqlimit4t/1/freq")));
    module->setString("comment", "interrupt");
  });
  measure(1, 2);
  EXPECT_NE(message().find("Calibration interrupted."), std::string::npos) << message();
  EXPECT_EQ(module->getInt("status"), 1);
  EXPECT_EQ(duringOpen.load(), 300000.0);
  EXPECT_EQ(device->getDouble(NodePath(node("system/impedance/freqlimit4t/1/freq"))), limit);
  // The output is back as it was before the compensation: off, amplitude and range unchanged.
  EXPECT_EQ(device->getInt(NodePath(node("sigouts/0/enables/1"))), 0);
  EXPECT_EQ(device->getDouble(NodePath(node("sigouts/0/amplitudes/1"))), amplitude);
  EXPECT_EQ(device->getDouble(NodePath(node("sigouts/0/range"))), 1.0);
}

TEST_F(ImpedanceModuleTest, TransferNeedsACompleteCompensation) {
  module->setInt("mode", 5);
  measure(0, 1);
  request("todevice");
  EXPECT_TRUE(writes("raw/impedance/calib/user/binarydata").empty());
  EXPECT_EQ(module->getInt("status"), 1);
}

TEST_F(ImpedanceModuleTest, InternalStepRunsTheTwoTerminalPassWithTheVoltageInputOff) {
  module->setInt("mode", 16);
  measure(0, 1);
  EXPECT_EQ(module->getInt("status"), 1) << message();
  EXPECT_EQ(writes("sigins/0/on"), (std::vector<std::string>{"0", "1"}));
  ASSERT_FALSE(writes("imps/0/calib/internal/enable").empty());
  EXPECT_EQ(writes("imps/0/calib/internal/enable").front(), "0");
  const auto modes = writes("imps/0/mode");
  ASSERT_GE(modes.size(), 2U);
  EXPECT_EQ(modes[modes.size() - 2], "1");
  EXPECT_EQ(modes.back(), "0");
  EXPECT_NE(message().find("2T measurement Rs"), std::string::npos) << message();

  // A user file loaded after the internal run goes to the user compensation.
  test::writeFile(dir / "user.cal", R"({"HEADER": {"MODE": "SOL", "DEVICE": "dev3100"},
      "TRACES": [{"CONDITION": {"VOLTAGERANGES": [3], "CURRENTRANGES": [0.01]},
                  "TRACE": {"FREQUENCY": [1000, 2000], "LOAD": [[1000, 0], [1000, 0]]}}]})");
  module->setString("path", dir.str());
  module->setString("filename", "user");
  request("load");
  EXPECT_EQ(message(), "Successfully loaded user compensation 'user.cal'.");
  EXPECT_EQ(writes("raw/impedance/calib/user/binarydata").size(), 1U);
  EXPECT_TRUE(writes("raw/impedance/calib/internal/binarydata").empty());
}

// Every refusal of a user compensation file says why.
TEST_F(ImpedanceModuleTest, ARefusedCompensationFileNamesItsCause) {
  struct Case {
    const char* header;
    const char* trace;
    const char* cause;
  };
  const Case cases[] = {
      {R"("MODE": "SOL", "DEVICE": "dev3100", "START": 1000, "STOP": 2000, "POINTS": 9223372036854775807)",
       R"("LOAD": [[1000, 0], [1000, 0]])", "HEADER.POINTS is 9223372036854775807"},
      {R"("MODE": "SOL", "DEVICE": "dev3100", "START": 1000, "STOP": 2000, "POINTS": -1)",
       R"("LOAD": [[1000, 0], [1000, 0]])", "HEADER.POINTS is -1"},
      {R"("MODE": "SOL", "DEVICE": "dev3100", "START": 1000, "STOP": 2000, "POINTS": 3)",
       R"("FREQUENCY": [1000, 2000], "LOAD": [[1000, 0], [1000, 0]])", "HEADER.POINTS is 3"},
  };
  module->setString("path", dir.str());
  module->setString("filename", "refused");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    test::writeFile(dir / "refused.cal", std::string(R"({"HEADER": {)") + c.header +
                                             R"(}, "TRACES": [{"CONDITION": {"VOLTAGERANGES": [3], "CURRENTRANGES": [0.01]}, "TRACE": {)" +
                                             c.trace + "}}]}");
    request("load");
    EXPECT_NE(message().find("Failed to load user compensation 'refused.cal'. "), std::string::npos) << message();
    EXPECT_NE(message().find(c.cause), std::string::npos) << message();
    EXPECT_TRUE(writes("raw/impedance/calib/user/binarydata").empty());
  }
}

class TolmImpedanceModuleTest : public ImpedanceModuleTest {
protected:
  TolmImpedanceModuleTest() : ImpedanceModuleTest("TolmIA", "dev1300") {}
};

TEST_F(TolmImpedanceModuleTest, AnEmptyCompensationIsNotTransferred) {
  // Tolm has no high-impedance range table: the compensation holds no trace.
  module->setInt("highimpedanceload", 1);
  module->setDouble("loads/3/r", 100000.0);
  module->setInt("mode", 4);
  for (const std::int64_t step : {2, 3}) measure(step, 3);
  ASSERT_EQ(module->getInt("status"), 12) << message();
  request("todevice");
  EXPECT_NE(message().find("Transfer to device. Calibration data is empty"), std::string::npos) << message();
  EXPECT_TRUE(writes("imps/0/calib/user/enable").empty() || writes("imps/0/calib/user/enable").back() == "0");
}

TEST_F(TolmImpedanceModuleTest, AShortStepSetsTheAmplifiedInputRanges) {
  module->setInt("mode", 1);
  measure(0, 1);
  EXPECT_EQ(module->getInt("status"), 1) << message();
  // The one user setting: 10 mA behind gains 100 and 1 is a 1 V input range.
  ASSERT_FALSE(writes("sigins/0/range").empty());
  ASSERT_FALSE(writes("sigins/1/range").empty());
  EXPECT_EQ(writes("sigins/0/range").back(), "1");
  EXPECT_EQ(writes("sigins/1/range").back(), "1");
  EXPECT_TRUE(writes("currins/0/range").empty());
}

}  // namespace
}  // namespace qorvex
