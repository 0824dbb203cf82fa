// One wildcard subscribe over several devices reaches poll with every path it
// names, as subscribing path by path does.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/short_wait_session.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "simserver/device_catalog.hpp"
#include "simserver/sim_server.hpp"

namespace qorvex {
namespace {

namespace sim = qorvex::simserver;

constexpr int kDevices = 4;
constexpr int kDemods = 8;  // per VarnLI

std::string deviceId(int device) { return "dev" + std::to_string(2345 + device); }
std::string samplePath(int device, int demod) {
  return "/" + deviceId(device) + "/demods/" + std::to_string(demod) + "/sample";
}

struct WildcardCase {
  const char* name;
  const char* expression;
  friend void PrintTo(const WildcardCase& c, std::ostream* out) { *out << c.expression; }
};

class WildcardSubscribeTest : public ::testing::TestWithParam<WildcardCase> {
protected:
  void SetUp() override {
    sim::ServerOptions options;
    options.speed = 0;  // the test moves the device clock
    options.model.devices.clear();
    for (int d = 0; d < kDevices; ++d) options.model.devices.push_back(sim::makeDevice("VarnLI", deviceId(d)));
    server = std::make_unique<sim::SimServer>(options);
    server->start();
    session = test::connectShortWaitSession(*server, 6);
    for (int d = 0; d < kDevices; ++d) {
      for (int m = 0; m < kDemods; ++m) {
        session->setInt(NodePath("/" + deviceId(d) + "/demods/" + std::to_string(m) + "/enable"), 1);
      }
    }
    session->sync();
  }

  std::unique_ptr<sim::SimServer> server;
  std::unique_ptr<ClientSession> session;
};

TEST_P(WildcardSubscribeTest, EveryMatchingPathReachesPoll) {
  session->subscribe(NodePath(GetParam().expression));
  session->sync();
  server->advance(0.01);

  std::set<std::string> expected;
  for (int d = 0; d < kDevices; ++d) {
    for (int m = 0; m < kDemods; ++m) expected.insert(samplePath(d, m));
  }
  std::set<std::string> seen;
  for (int poll = 0; poll < 50 && seen.size() < expected.size(); ++poll) {
    for (const auto& [path, node] : session->poll(0.005, 20, kPollFlagDefault)) {
      if (node->chunkCount() > 0) seen.insert(path);
    }
  }
  EXPECT_EQ(seen, expected);
}

INSTANTIATE_TEST_SUITE_P(Expressions, WildcardSubscribeTest,
                         ::testing::Values(WildcardCase{"DevicePrefix", "/dev*/demods/*/sample"},
                                           WildcardCase{"AnyDevice", "/*/demods/*/sample"},
                                           WildcardCase{"NoLeadingSlash", "*/demods/*/sample"}),
                         [](const ::testing::TestParamInfo<WildcardCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qorvex
