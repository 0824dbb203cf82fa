// A subscribe reads the device information its stream's decoding needs, so
// the first poll of the stream makes no round trip: a reply would otherwise
// queue behind the data the server has already sent. Here the server stops
// answering reads after the subscribe; the poll must still deliver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/session/short_wait_session.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "simserver/device_catalog.hpp"
#include "simserver/message_types.hpp"
#include "simserver/sim_server.hpp"
#include "utils/exception/qx_exception.hpp"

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
                                           SubscribeCase{"AnyDevice", "*/demods/0/sample"},
                                           SubscribeCase{"UpperCaseDevice", "/DEV2345/demods/0/sample"},
                                           SubscribeCase{"NoLeadingSlash", "dev2345/demods/0/sample"}),
                         [](const ::testing::TestParamInfo<SubscribeCase>& info) {
                           return std::string(info.param.name);
                         });

// A list of paths over one or several devices: their information in one
// request rather than four round trips a device; when that request fails,
// one by one.
struct ManyDevicesCase {
  const char* name;
  bool refuseTreeRead;  // the server answers the read of many nodes with an error
  int devices;          // devices subscribed
  std::size_t treeReads;
  std::size_t valueReads;
  friend void PrintTo(const ManyDevicesCase& c, std::ostream* out) { *out << c.name; }
};

class SubscribeManyDevicesTest : public ::testing::TestWithParam<ManyDevicesCase> {
protected:
  static std::string device(int d) { return "dev" + std::to_string(2345 + d); }
  static std::string samplePath(int d) { return "/" + device(d) + "/demods/0/sample"; }

  void SetUp() override {
    sim::ServerOptions options;
    options.speed = 0;
    for (int d = 0; d < GetParam().devices; ++d) options.model.devices.push_back(sim::makeDevice("VarnLI", device(d)));
    server = std::make_unique<sim::SimServer>(options);
    server->start();
    session = test::connectShortWaitSession(*server, 6);
    for (int d = 0; d < GetParam().devices; ++d) session->setInt(NodePath("/" + device(d) + "/demods/0/enable"), 1);
    session->sync();
  }

  std::size_t requestsOfType(std::uint16_t type) const {
    const auto entries = server->journal().entries();
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [&](const sim::JournalEntry& e) {
      return e.connection == 1 && e.type == type;
    }));
  }

  std::unique_ptr<sim::SimServer> server;
  std::unique_ptr<ClientSession> session;
};

TEST_P(SubscribeManyDevicesTest, ReadsTheInformationOfAllDevicesBeforeTheStreams) {
  const ManyDevicesCase& c = GetParam();
  const double expectedTimeBase = test::connectShortWaitSession(*server, 6)->getTimeBase(samplePath(0));
  if (c.refuseTreeRead) {
    sim::FaultRule refuse;
    refuse.requestType = sim::msg::getNodes;
    refuse.action = sim::FaultAction::error;
    refuse.times = -1;
    server->faults().add(refuse);
  }
  const std::size_t treeReadsBefore = requestsOfType(sim::msg::getNodes);
  const std::size_t valueReadsBefore = requestsOfType(sim::msg::getValue);
  std::vector<NodePath> paths;
  for (int d = 0; d < c.devices; ++d) paths.emplace_back(samplePath(d));
  paths.emplace_back("/" + device(0) + "/demods/1/sample");  // a device named twice is read once
  session->subscribeAll(paths);
  session->sync();
  EXPECT_EQ(requestsOfType(sim::msg::getNodes) - treeReadsBefore, c.treeReads);
  EXPECT_EQ(requestsOfType(sim::msg::getValue) - valueReadsBefore, c.valueReads);
  // Read once a connection: a further subscribe of the same devices reads nothing.
  session->subscribe(NodePath("/" + device(0) + "/demods/2/sample"));
  session->sync();
  EXPECT_EQ(requestsOfType(sim::msg::getNodes) - treeReadsBefore, c.treeReads);
  EXPECT_EQ(requestsOfType(sim::msg::getValue) - valueReadsBefore, c.valueReads);

  // From now on no read gets an answer: every stream's first poll needs none.
  for (std::uint16_t type : {sim::msg::getValue, sim::msg::getNodes}) {
    sim::FaultRule drop;
    drop.requestType = type;
    drop.action = sim::FaultAction::drop;
    drop.times = -1;
    server->faults().add(drop);
  }
  server->advance(0.01);
  std::set<std::string> polled;
  const auto devices = static_cast<std::size_t>(c.devices);
  for (int poll = 0; poll < 50 && polled.size() < devices; ++poll) {
    const CoreNodeTree tree = session->poll(0.005, 20, kPollFlagDefault);
    for (int d = 0; d < c.devices; ++d) {
      auto it = tree.find(samplePath(d));
      if (it == tree.end()) continue;
      EXPECT_EQ(it->second->timeBase(), expectedTimeBase);
      polled.insert(samplePath(d));
    }
  }
  EXPECT_EQ(polled.size(), devices) << "streams not polled";
  for (int d = 0; d < c.devices; ++d) EXPECT_NE(session->deviceType(device(d)), DeviceTypeCode::None) << device(d);
}

INSTANTIATE_TEST_SUITE_P(Reads, SubscribeManyDevicesTest,
                         ::testing::Values(ManyDevicesCase{"AtOnce", false, 3, 1, 0},
                                           ManyDevicesCase{"OneDeviceAtOnce", false, 1, 1, 0},
                                           // The devices of a thousand demodulator paths.
                                           ManyDevicesCase{"HundredTwentyFiveDevicesAtOnce", false, 125, 1, 0},
                                           // Four reads a device: time base, demodulator rate, type, options.
                                           ManyDevicesCase{"OneByOneWhenRefused", true, 3, 1, 4 * 3},
                                           ManyDevicesCase{"OneDeviceOneByOneWhenRefused", true, 1, 1, 4}),
                         [](const ::testing::TestParamInfo<ManyDevicesCase>& info) {
                           return std::string(info.param.name);
                         });

// The device-information read goes out with the subscriptions, not a round
// trip before them: here the server never answers the read, and still
// receives the subscriptions (the call itself ends with the read's time-out).
struct PipelineCase {
  const char* name;
  int paths;  // one: subscribe; more: subscribeAll
  friend void PrintTo(const PipelineCase& c, std::ostream* out) { *out << c.name; }
};

// The path `leaf` of the k-th demodulator on devices of eight numbered from dev2345.
std::string demodPath(int k, const std::string& leaf) {
  return "/dev" + std::to_string(2345 + k / 8) + "/demods/" + std::to_string(k % 8) + "/" + leaf;
}

// A stopped-clock server with the devices `demods` demodulators need (past
// the first device: VarnLI devices numbered from dev2345).
sim::ServerOptions optionsForDemods(int demods) {
  sim::ServerOptions options;
  options.speed = 0;
  if (demods > 8)
    for (int d = 0; d < (demods + 7) / 8; ++d)
      options.model.devices.push_back(sim::makeDevice("VarnLI", "dev" + std::to_string(2345 + d)));
  return options;
}

class SubscribeWithReadTest : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(SubscribeWithReadTest, SubscriptionsGoOutWithoutWaitingForTheRead) {
  sim::SimServer server(optionsForDemods(GetParam().paths));
  server.start();
  auto session = test::connectShortWaitSession(server, 6);
  sim::FaultRule drop;
  drop.requestType = sim::msg::getNodes;
  drop.action = sim::FaultAction::drop;
  server.faults().add(drop);

  std::vector<NodePath> paths;
  for (int k = 0; k < GetParam().paths; ++k) paths.emplace_back(demodPath(k, "sample"));
  if (paths.size() == 1) {
    EXPECT_THROW(session->subscribe(paths.front()), ApiTimeoutException);
  } else {
    EXPECT_THROW(session->subscribeAll(paths), ApiTimeoutException);
  }
  // Subscriptions journalled after the read (the server takes requests in order).
  const auto subscribedAfterRead = [](const std::vector<sim::JournalEntry>& entries) {
    const auto read = std::find_if(entries.begin(), entries.end(),
                                   [](const sim::JournalEntry& e) { return e.type == sim::msg::getNodes; });
    return std::count_if(read, entries.end(), [](const sim::JournalEntry& e) { return e.type == sim::msg::subscribe; });
  };
  // Up to the first window: the ones after it wait for replies.
  const int expected = std::min(GetParam().paths, 256);
  EXPECT_TRUE(server.journal().waitFor(
      [&](const std::vector<sim::JournalEntry>& entries) { return subscribedAfterRead(entries) == expected; },
      std::chrono::seconds(10)))
      << "the subscriptions waited for the read's reply";
}

INSTANTIATE_TEST_SUITE_P(Calls, SubscribeWithReadTest,
                         ::testing::Values(PipelineCase{"OnePath", 1}, PipelineCase{"List", 4},
                                           // more paths than the first window of requests in flight
                                           PipelineCase{"ThreeHundredPaths", 300}),
                         [](const ::testing::TestParamInfo<PipelineCase>& info) {
                           return std::string(info.param.name);
                         });

// A server that works through all it has read before it answers any: the
// requests in flight at once must fit into the reply time-out at its pace,
// however many paths the list has. Each subscribe here costs the server
// 4 ms of its own thread: a thousand requests at once would take 4 s, past
// the session's 2 s wait for a reply.
TEST(SubscribeBusyServerTest, AThousandPathsAreAnsweredWithinTheReplyTimeOut) {
  constexpr int kPaths = 1000;
  sim::SimServer server(optionsForDemods(kPaths));
  server.start();
  auto session = test::connectShortWaitSession(server, 6);
  sim::FaultRule busy;
  busy.requestType = sim::msg::subscribe;
  busy.action = sim::FaultAction::busy;
  busy.delay = std::chrono::milliseconds(4);
  busy.times = -1;
  server.faults().add(busy);
  std::vector<NodePath> paths;
  for (int k = 0; k < kPaths; ++k) paths.emplace_back(demodPath(k, "sample"));
  EXPECT_NO_THROW(session->subscribeAll(paths));
  server.faults().clear();
  // Every path is subscribed: each streams once the device moves on.
  for (int k = 0; k < kPaths; ++k) session->setInt(NodePath(demodPath(k, "enable")), 1);
  session->sync();
  server.advance(0.01);
  std::set<std::string> streaming;
  for (int round = 0; round < 20 && streaming.size() < paths.size(); ++round)
    for (const auto& [path, node] : session->poll(0.05, 100, 0)) streaming.insert(path);
  EXPECT_EQ(streaming.size(), paths.size());
}

}  // namespace
}  // namespace qorvex
