#include "modules/sweeper/sweeper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "modules/sweeper/null_sweeper.hpp"
#include "qxInterface/qxCore/waves/demodulator_filter.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "sim_session_fixture.hpp"
#include "simserver/sim_server.hpp"
#include "support/exception_text.hpp"
#include "support/temp_dir.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

const char* kEmpty =
    "Device has not been set. The parameter 'device' must be set to a device ID in order for the sweeper module "
    "to work.";

using test::messageOf;

// A sweeper on a simulated server with a Varn (dev2345, up to 600 MHz), a
// Pell (dev3456, up to 5 MHz) and a Brisk lock-in (dev4567).
class SweeperFacadeTest : public ::testing::Test {
protected:
  SweeperFacadeTest() {
    server = test::startSimServer(0, {simserver::makeDevice("VarnLI", "dev2345"),
                                      simserver::makeDevice("PellLI", "dev3456"),
                                      simserver::makeDevice("BriskLI", "dev4567")});
    session = test::connectSession(*server);
    sweeper = Sweeper::makeShared(carrier, *session, dir.str(), "");
    sweeper->start();
  }
  ~SweeperFacadeTest() override {
    sweeper->join();
    sweeper.reset();
    session->disconnect();
  }

  test::TempDir dir;
  threading::ExceptionCarrier carrier{64};
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<ClientSession> session;
  std::shared_ptr<Sweeper> sweeper;
};

TEST_F(SweeperFacadeTest, ListsItsParametersBeforeAnyDevice) {
  const auto nodes = sweeper->listNodes("*", 1);
  EXPECT_EQ(nodes.size(), 35u);
  EXPECT_NE(std::find(nodes.begin(), nodes.end(), "/remainingtime"), nodes.end());
  EXPECT_NE(std::find(nodes.begin(), nodes.end(), "/save/saveonread"), nodes.end());
  EXPECT_NE(sweeper->listNodesJSON("remainingtime", 0).find("Read"), std::string::npos);
  EXPECT_FALSE(sweeper->decided());
}

TEST_F(SweeperFacadeTest, RefusesEverythingElseUntilADeviceIsSet) {
  EXPECT_EQ(messageOf<QXException>([&] { sweeper->getDouble("start"); }), kEmpty);
  EXPECT_EQ(messageOf<QXException>([&] { sweeper->execute(); }), kEmpty);
  // A relative grid node names no device: it reaches the empty sweeper.
  EXPECT_EQ(messageOf<QXException>([&] { sweeper->setString("gridnode", "oscs/1/freq"); }), kEmpty);
  EXPECT_FALSE(sweeper->decided());
}

TEST_F(SweeperFacadeTest, IllFormedDeviceListsLeaveItUndecided) {
  for (const char* list : {"", "dev2345,,dev3456", "foo"}) {
    EXPECT_EQ(messageOf<QXException>([&] { sweeper->setString("device", list); }),
              std::string("One or more device serials in device list '") + list + "' is ill-formed");
  }
  EXPECT_EQ(messageOf<QXException>([&] { sweeper->subscribe("/demods/0/sample"); }),
            "Ill-formed path: /demods/0/sample.");
  EXPECT_FALSE(sweeper->decided());
}

TEST_F(SweeperFacadeTest, GeneralFamiliesChooseTheGeneralSweeper) {
  sweeper->setString("sweep/device", "DEV2345,dev3456");
  EXPECT_TRUE(sweeper->decided());
  EXPECT_TRUE(sweeper->isRunning());
  EXPECT_EQ(sweeper->getString("device"), "DEV2345,dev3456");
  EXPECT_EQ(sweeper->getString("gridnode"), "oscs/0/freq");
  EXPECT_TRUE(std::isnan(sweeper->getDouble("remainingtime")));
  EXPECT_EQ(sweeper->getDouble("stop"), 1e6);
}

TEST_F(SweeperFacadeTest, AnAbsoluteGridNodeChoosesByItsDevice) {
  sweeper->setString("gridnode", "/dev2345/oscs/1/freq");
  EXPECT_TRUE(sweeper->decided());
  EXPECT_EQ(sweeper->getString("device"), "dev2345");
  EXPECT_EQ(sweeper->getString("gridnode"), "/dev2345/oscs/1/freq");
}

TEST_F(SweeperFacadeTest, MixedOrUnservedFamiliesAreRefused) {
  EXPECT_EQ(messageOf<QXException>([&] { sweeper->setString("device", "dev2345,dev4567"); }),
            "The sweep cannot sweep simultaneously a set of {Varn,Brisk} devices.");
  EXPECT_FALSE(sweeper->decided());
  EXPECT_EQ(messageOf<QXException>([&] { sweeper->setString("device", "dev2345,dev3456,dev4567"); }),
            "The sweep cannot sweep simultaneously a set of {Varn,Pell,Brisk} devices.");
  EXPECT_FALSE(sweeper->decided());
}

TEST_F(SweeperFacadeTest, BriskFamilyChoosesTheBriskSweeper) {
  sweeper->setString("device", "dev4567");
  EXPECT_TRUE(sweeper->decided());
  EXPECT_TRUE(sweeper->isRunning());
  EXPECT_EQ(sweeper->getString("device"), "dev4567");
  // The Brisk sweeper serves one device of its own family only.
  EXPECT_EQ(messageOf<QXException>([&] {
              sweeper->setString("device", "dev2345");
              sweeper->getString("device");
            }),
            "The sweep does not support the device type: VarnLI.");
}

TEST_F(SweeperFacadeTest, ALaterFamilyChangeIsRefusedByTheImplementation) {
  sweeper->setString("device", "dev2345");
  EXPECT_EQ(messageOf<QXException>([&] {
              sweeper->setString("device", "dev4567");
              sweeper->getString("device");
            }),
            "The sweep does not support changing the set of device families from {Varn} to {Brisk}. A new sweep "
            "must be instantiated.");
}

class GeneralSweeperRules : public SweeperFacadeTest {
protected:
  void SetUp() override { sweeper->setString("device", "dev2345,dev3456"); }
};

TEST_F(GeneralSweeperRules, StopIsKeptInsideTheCommonFrequencyRange) {
  sweeper->setDouble("stop", 1e7);
  EXPECT_EQ(sweeper->getDouble("stop"), 5e6);
  sweeper->setDouble("stop", 1e6);
  sweeper->setDouble("start", 2e6);
  EXPECT_EQ(sweeper->getDouble("start"), 2e6);
  EXPECT_EQ(sweeper->getDouble("stop"), 2000000.01);
  sweeper->setDouble("start", 5e6);
  EXPECT_EQ(sweeper->getDouble("start"), 5e6 - 0.01);
  EXPECT_EQ(sweeper->getDouble("stop"), 5e6);
}

// The simulated baseband devices take no negative frequency: start -1000
// becomes 10; a stop of -5 passes the magnitude test and the pair becomes
// (0, 0.01), a grid that is not positive: linear, fixed bandwidth, at least 10 Hz.
TEST_F(GeneralSweeperRules, NonPositiveGridsAreLinearWithFixedBandwidth) {
  sweeper->setDouble("start", -1000);
  EXPECT_EQ(sweeper->getDouble("start"), 10);
  sweeper->setInt("xmapping", 1);
  sweeper->setDouble("stop", -5);
  EXPECT_EQ(sweeper->getDouble("start"), 0);
  EXPECT_EQ(sweeper->getDouble("stop"), 0.01);
  EXPECT_EQ(sweeper->getInt("xmapping"), 0);
  EXPECT_EQ(sweeper->getInt("bandwidthcontrol"), 1);
  sweeper->setDouble("bandwidth", -3);
  EXPECT_EQ(sweeper->getDouble("bandwidth"), 10);
}

TEST_F(GeneralSweeperRules, BandwidthRules) {
  sweeper->setInt("bandwidthcontrol", 1);
  sweeper->setDouble("bandwidth", 0);
  EXPECT_EQ(sweeper->getInt("bandwidthcontrol"), 2);
  sweeper->setDouble("bandwidth", -5);
  sweeper->setInt("bandwidthcontrol", 1);
  EXPECT_EQ(sweeper->getDouble("bandwidth"), 10);
}

TEST_F(GeneralSweeperRules, OrderKeepsTheTimeConstantInFixedMode) {
  sweeper->setInt("bandwidthcontrol", 1);
  sweeper->setInt("order", 4);
  sweeper->setDouble("bandwidth", 100);
  sweeper->setInt("order", 8);
  const double nep4 = 0.490873852123405;
  const double nep8 = 0.329039104803442;
  EXPECT_NEAR(sweeper->getDouble("bandwidth"), 100 * nep8 / nep4, 1e-9);
  EXPECT_DOUBLE_EQ(sweeper->getDouble("settling/tc"), settlingTimeFactor(DemodulatorFilter{8}, 0.01));
}

TEST_F(GeneralSweeperRules, SettlingTcAndInaccuracyFollowEachOther) {
  sweeper->setDouble("settling/tc", 4);
  EXPECT_NEAR(sweeper->getDouble("settling/inaccuracy"), std::exp(-4.0), 1e-15);
  sweeper->setInt("order", 1);
  sweeper->setDouble("settling/inaccuracy", std::exp(-3.0));
  EXPECT_NEAR(sweeper->getDouble("settling/tc"), 3.0, 1e-9);
}

TEST_F(GeneralSweeperRules, GridNodeValidationAndAwgTriggers) {
  EXPECT_NE(messageOf<QXException>([&] {
              sweeper->setString("gridnode", "/DEV2345/oscs/0/freq");
              sweeper->getString("gridnode");
            }).find("Path '/DEV2345/oscs/0/freq'."),
            std::string::npos);
  EXPECT_EQ(sweeper->getString("device"), "dev2345");
  sweeper->setString("gridnode", "awgs/1/sweep/awgtrigs/2");
  EXPECT_EQ(sweeper->getInt("awgcontrol"), 1);
}

TEST_F(GeneralSweeperRules, ClampsOutOfRangeValues) {
  sweeper->setInt("samplecount", 1);
  sweeper->setInt("loopcount", 0);
  sweeper->setDouble("settling/inaccuracy", 1);
  EXPECT_EQ(sweeper->getInt("samplecount"), 2);
  EXPECT_EQ(sweeper->getInt("loopcount"), 1);
  EXPECT_EQ(sweeper->getDouble("settling/inaccuracy"), 0.1);
  EXPECT_NE(messageOf<QXException>([&] { sweeper->setDouble("remainingtime", 1); }).find("read-only"),
            std::string::npos);
}

// Every number the sweeper takes is a setting of the measurement: NaN and
// infinity are refused at the set and leave the parameter as it was.
struct NonFiniteCase {
  const char* parameter;
  double value;
};

void PrintTo(const NonFiniteCase& c, std::ostream* out) { *out << c.parameter << " = " << c.value; }

std::string nonFiniteCaseName(const ::testing::TestParamInfo<NonFiniteCase>& info) {
  std::string name = info.param.parameter;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  if (std::isnan(info.param.value)) return name + "_nan";
  return name + (info.param.value > 0 ? "_plus_inf" : "_minus_inf");
}

std::vector<NonFiniteCase> nonFiniteCases() {
  std::vector<NonFiniteCase> cases;
  for (const char* parameter :
       {"start", "stop", "bandwidth", "maxbandwidth", "omegasuppression", "settling/time", "settling/tc",
        "settling/inaccuracy", "averaging/tc", "averaging/time", "samplecount", "loopcount", "averaging/sample"}) {
    for (double value : {std::nan(""), HUGE_VAL, -HUGE_VAL}) cases.push_back({parameter, value});
  }
  return cases;
}

class GeneralSweeperNonFinite : public GeneralSweeperRules, public ::testing::WithParamInterface<NonFiniteCase> {};

TEST_P(GeneralSweeperNonFinite, IsRefusedAtTheSet) {
  const NonFiniteCase& c = GetParam();
  const double before = sweeper->getDouble(c.parameter);
  try {
    sweeper->setDouble(c.parameter, c.value);
    ADD_FAILURE() << "accepted";
  } catch (const QXAPIException& e) {
    EXPECT_EQ(e.code(), 0x801F);
    EXPECT_NE(std::string(e.what()).find("Path " + std::string(c.parameter) + " takes finite numbers only"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(sweeper->getDouble(c.parameter), before);
  // A finite value still goes in (clamped where the range says so).
  sweeper->setDouble(c.parameter, 3.0);
  EXPECT_NE(sweeper->getDouble(c.parameter), before);
}

INSTANTIATE_TEST_SUITE_P(Parameters, GeneralSweeperNonFinite, ::testing::ValuesIn(nonFiniteCases()),
                         nonFiniteCaseName);

TEST_F(GeneralSweeperRules, SubscribingAnotherDeviceAddsIt) {
  sweeper->setString("device", "dev2345");
  sweeper->subscribe("/dev3456/demods/3/sample");
  EXPECT_EQ(sweeper->getString("device"), "dev2345,dev3456");
}

TEST_F(GeneralSweeperRules, WaveformGeneratorSweepsStartAtExecute) {
  sweeper->setInt("awgcontrol", 1);
  EXPECT_EQ(messageOf<QXException>([&] { sweeper->execute(); }), test::kNoException);
  EXPECT_EQ(sweeper->getInt("awgcontrol"), 1);
  sweeper->finish();
}

}  // namespace
}  // namespace qorvex
