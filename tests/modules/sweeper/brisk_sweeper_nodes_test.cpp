#include "modules/sweeper/brisk_sweeper_nodes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>

#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/demodulator_filter.hpp"
#include "sim_session_fixture.hpp"
#include "simserver/sim_server.hpp"
#include "support/exception_text.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

using test::messageOf;

// The Brisk parameter set over a simulated Brisk (dev4567) and Varn (dev2345) lock-in.
class BriskNodesTest : public ::testing::Test {
protected:
  BriskNodesTest() {
    server = test::startSimServer(0, {simserver::makeDevice("BriskLI", "dev4567"),
                                      simserver::makeDevice("VarnLI", "dev2345")});
    session = test::connectSession(*server);
    nodes = std::make_unique<BriskSweeperNodes>(ModuleParamFactory(&params, &mutex), "sweep", *session,
                                                [this] { ++passes; });
  }
  ~BriskNodesTest() override { session->disconnect(); }

  ModuleParam& param(const std::string& name) { return *params.at("/" + name); }
  void setString(const std::string& name, const std::string& v) {
    static_cast<ModuleParamString&>(param(name)).setString(v);
  }
  double getDouble(const std::string& name) { return static_cast<ModuleParamDouble&>(param(name)).getDouble(); }
  std::int64_t getInt(const std::string& name) { return static_cast<ModuleParamInt&>(param(name)).getInt(); }

  ModuleParamMap params;
  std::mutex mutex;
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<ClientSession> session;
  std::unique_ptr<BriskSweeperNodes> nodes;
  int passes = 0;
};

TEST_F(BriskNodesTest, StartsWithTheDefaultGrid) {
  const auto& view = nodes->view();
  ASSERT_EQ(view.grid.size(), 100u);
  EXPECT_EQ(view.grid.front(), 1000.0);
  EXPECT_EQ(view.gridSettings.front(), (GridSettingsList{{"oscs/0/freq", 1000.0}}));
  EXPECT_EQ(params.size(), 28u);
  EXPECT_EQ(passes, 1);
}

TEST_F(BriskNodesTest, OneBriskOrDunelLockInOnly) {
  EXPECT_EQ(messageOf<QXException>([&] { setString("device", "dev4567,dev4568"); }),
            "The sweep only supports a single device.");
  EXPECT_EQ(nodes->view().device, "");
  EXPECT_EQ(messageOf<QXException>([&] { setString("device", "dev2345"); }),
            "The sweep does not support the device type: VarnLI.");
  EXPECT_TRUE(std::isnan(nodes->view().timebase));
  setString("device", "dev4567");
  EXPECT_EQ(nodes->view().device, "dev4567");
  EXPECT_DOUBLE_EQ(nodes->view().timebase, 1.0 / 6e9);
  EXPECT_EQ(nodes->view().deviceType.typeName(), "BriskLI");
}

TEST_F(BriskNodesTest, SubscriptionsChooseTheDeviceAndRegisterDemodulators) {
  static_cast<ModuleParamInt&>(param("bandwidthcontrol")).setInt(0);
  nodes->subscribe("/dev4567/demods/2/sample");
  EXPECT_EQ(nodes->view().device, "dev4567");
  nodes->parameters().gridPointIndex.set(0);
  EXPECT_EQ(nodes->parameters().demodulatorSettings.get().count(DemodKey{DeviceSerial(4567u), 2}), 1u);
  nodes->unsubscribeAll();
  EXPECT_TRUE(nodes->view().subscribedPaths.empty());
  nodes->parameters().gridPointIndex.set(1);
  nodes->parameters().gridPointIndex.set(0);
  EXPECT_TRUE(nodes->parameters().demodulatorSettings.get().empty());
  EXPECT_EQ(nodes->view().device, "dev4567");
}

TEST_F(BriskNodesTest, GridRules) {
  static_cast<ModuleParamInt&>(param("xmapping")).setInt(1);
  static_cast<ModuleParamDouble&>(param("start")).setDouble(-1);
  EXPECT_EQ(getInt("xmapping"), 0);
  EXPECT_EQ(nodes->view().grid.front(), -1.0);
  setString("gridnode", "/dev4567/oscs/1/freq");
  EXPECT_EQ(nodes->view().device, "dev4567");
  EXPECT_EQ(nodes->view().gridSettings.front().front().path, "oscs/1/freq");
  setString("gridnode", "/oscs/0/freq");
  EXPECT_EQ(nodes->view().gridSettings.front().front().path, "oscs/0/freq");
  static_cast<ModuleParamInt&>(param("scan")).setInt(2);
  EXPECT_EQ(nodes->view().grid.size(), 199u);
  EXPECT_EQ(expandMultibandGridNode("/dev8/multiband/sigins0/oscs1"), "/dev8/multiband/sigins/0/oscs/1");
  EXPECT_EQ(expandMultibandGridNode("oscs/0/freq"), "oscs/0/freq");
}

TEST_F(BriskNodesTest, SettlingParametersFollowEachOther) {
  static_cast<ModuleParamDouble&>(param("settling/tc")).setDouble(3);
  EXPECT_NEAR(getDouble("settling/inaccuracy"), std::exp(-3.0), 1e-15);
  static_cast<ModuleParamInt&>(param("order")).setInt(4);
  static_cast<ModuleParamDouble&>(param("settling/inaccuracy")).setDouble(0.01);
  EXPECT_DOUBLE_EQ(getDouble("settling/tc"), settlingTimeFactor(DemodulatorFilter{4}, 0.01));
}

TEST_F(BriskNodesTest, UnsupportedParametersAreIgnored) {
  const int before = passes;
  static_cast<ModuleParamInt&>(param("sincfilter")).setInt(1);
  EXPECT_EQ(passes, before);
  static_cast<ModuleParamInt&>(param("clearhistory")).setInt(1);
  EXPECT_TRUE(nodes->clearHistoryRequested());
  EXPECT_EQ(getInt("clearhistory"), 0);
  EXPECT_FALSE(nodes->clearHistoryRequested());
}

TEST_F(BriskNodesTest, RemainingTimeEstimate) {
  static_cast<ModuleParamInt&>(param("bandwidthcontrol")).setInt(0);
  static_cast<ModuleParamDouble&>(param("settling/time")).setDouble(0.01);
  nodes->parameters().gridPointIndex.set(0);
  EXPECT_NEAR(getDouble("remainingtime"), 100 * (0.01 + 0.001), 1e-12);
  nodes->parameters().gridPointIndex.set(100);
  EXPECT_EQ(getDouble("remainingtime"), 0.0);
}

}  // namespace
}  // namespace qorvex
