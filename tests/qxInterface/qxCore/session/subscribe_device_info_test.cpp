// A subscribe reads the device information its stream's decoding needs, so
// the first poll of the stream makes no round trip: a reply would otherwise
// queue behind the data the server has already sent. Here the server stops
// answering reads after the subscribe; the poll must still deliver.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/short_wait_session.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "simserver/message_types.hpp"
#include "simserver/sim_server.hpp"

namespace qorvex {
namespace {

namespace sim = qorvex::simserver;

constexpr const char* kSamplePath = "/dev2345/demods/0/sample";

struct SubscribeCase {
  const char* name;
  const char* expression;
  friend void PrintTo(const SubscribeCase& c, std::ostream* out) { *out << c.expression; }
};

class SubscribeDeviceInfoTest : public ::testing::TestWithParam<SubscribeCase> {
protected:
  void SetUp() override {
    sim::ServerOptions options;
    options.speed = 0;  // the test moves the device clock
    server = std::make_unique<sim::SimServer>(options);
    server->start();
    session = test::connectShortWaitSession(*server, 6);
    session->setInt(NodePath("/dev2345/demods/0/enable"), 1);
    session->sync();
  }

  // From now on no value read gets an answer.
  void dropEveryRead() {
    sim::FaultRule drop;
    drop.requestType = sim::msg::getValue;
    drop.action = sim::FaultAction::drop;
    drop.times = -1;
    server->faults().add(drop);
  }

  std::unique_ptr<sim::SimServer> server;
  std::unique_ptr<ClientSession> session;
};

TEST_P(SubscribeDeviceInfoTest, FirstPollNeedsNoRoundTrip) {
  const double expectedTimeBase = test::connectShortWaitSession(*server, 6)->getTimeBase(kSamplePath);

  session->subscribe(NodePath(GetParam().expression));
  session->sync();
  dropEveryRead();
  server->advance(0.01);

  std::shared_ptr<QxNode> node;
  for (int poll = 0; poll < 50 && !node; ++poll) {
    const CoreNodeTree tree = session->poll(0.005, 20, kPollFlagDefault);
    if (auto it = tree.find(kSamplePath); it != tree.end()) node = it->second;
  }
  ASSERT_TRUE(node) << "no data polled";
  EXPECT_EQ(node->timeBase(), expectedTimeBase);
  EXPECT_EQ(session->deviceType("dev2345"), session->deviceType("DEV2345"));
  EXPECT_NE(session->deviceType("dev2345"), DeviceTypeCode::None);
}

INSTANTIATE_TEST_SUITE_P(Expressions, SubscribeDeviceInfoTest,
                         ::testing::Values(SubscribeCase{"NamedDevice", "/dev2345/demods/0/sample"},
                                           SubscribeCase{"NamedDeviceWildcardBelow", "/dev2345/demods/*/sample"},
                                           SubscribeCase{"WildcardDevice", "/dev*/demods/0/sample"},
                                           SubscribeCase{"AnyDevice", "*/demods/0/sample"}),
                         [](const ::testing::TestParamInfo<SubscribeCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qorvex
