#include "modules/sweeper/briskli_point_stepping.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qxInterface/qxCore/session/client_session.hpp"
#include "sim_session_fixture.hpp"
#include "simserver/sim_server.hpp"

namespace qorvex {
namespace {

class BriskliSteppingTest : public ::testing::Test {
protected:
  BriskliSteppingTest() {
    server = test::startSimServer(0, {simserver::makeDevice("BriskLI", "dev4567")});
    session = test::connectSession(*server);
    view.device = "dev4567";
    view.grid = {1e3, 2e3, 3e3};
    view.gridSettings = makeGridSettings(view.grid, "oscs/1/freq", rfBandTable());
    // Every index handler sees the point's settings in force.
    seen = parameters.gridPointIndex.connect([this](const std::uint64_t& i) {
      indexes.push_back(i);
      frequencies.push_back(session->getDouble(NodePath("/dev4567/oscs/1/freq")));
    });
  }
  ~BriskliSteppingTest() override { session->disconnect(); }

  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<ClientSession> session;
  ConstBriskSweeperParameters view;
  BriskSweeperParameters parameters;
  ScopedSubscription seen;
  std::vector<std::uint64_t> indexes;
  std::vector<double> frequencies;
};

TEST_F(BriskliSteppingTest, WritesEachPointBeforeAnnouncingIt) {
  GridPointStepper stepper(*session, view, parameters);
  stepper.advance();
  stepper.advance();
  stepper.advance();
  EXPECT_EQ(indexes, (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(frequencies, (std::vector<double>{1e3, 2e3, 3e3, 3e3}));
}

TEST_F(BriskliSteppingTest, APointAdvancesOnlyWhenEveryPathDelivered) {
  GridPointStepper stepper(*session, view, parameters);
  std::uint64_t remaining = view.grid.size();
  std::vector<std::string> consumed;
  BriskliStatisticsSink sink(
      2, [&](const std::string& path, const StatisticsHolder&) { consumed.push_back(path); }, remaining, stepper);
  sink.receive("/dev4567/demods/1/sample", StatisticsHolder(BriskDemodStatistics()));
  sink.receive("/dev4567/demods/1/sample", StatisticsHolder(BriskDemodStatistics()));
  EXPECT_TRUE(consumed.empty());
  sink.receive("/dev4567/demods/0/sample", StatisticsHolder(BriskDemodStatistics()));
  EXPECT_EQ(consumed, (std::vector<std::string>{"/dev4567/demods/0/sample", "/dev4567/demods/1/sample"}));
  EXPECT_EQ(parameters.gridPointIndex.get(), 1u);
  EXPECT_EQ(remaining, 2u);
  for (int point = 1; point < 3; ++point) {
    sink.receive("/a", StatisticsHolder(BriskDemodStatistics()));
    sink.receive("/b", StatisticsHolder(BriskDemodStatistics()));
  }
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(parameters.gridPointIndex.get(), 3u);
  // After the last point further statistics are ignored.
  sink.receive("/a", StatisticsHolder(BriskDemodStatistics()));
  sink.receive("/b", StatisticsHolder(BriskDemodStatistics()));
  EXPECT_EQ(consumed.size(), 6u);
}

}  // namespace
}  // namespace qorvex
