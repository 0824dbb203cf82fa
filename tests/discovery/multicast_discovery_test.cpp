// The discovery engine against simulated responders on loopback.
#include "discovery/discovery_socket.hpp"
#include "discovery/local_addresses.hpp"
#include "discovery/multicast_discovery.hpp"
#include "responder_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"

#include <boost/json.hpp>
#include <boost/regex.hpp>

#include <gtest/gtest.h>

#include <map>

namespace qorvex {
namespace {

using simserver::ResponderFault;

class EngineRun : public ::testing::Test {
protected:
  MulticastDiscovery engine{local_address_kind::all, {8019, 8017, 8018}, 1};

  // Runs that hear every port's answer.
  void point(std::vector<std::uint16_t> ports) { engine.setTestSeams(test::answeredSeams(std::move(ports))); }
  // Runs that listen a fixed window, for answers that must not be heard.
  void point(std::vector<std::uint16_t> ports, int listeningMs) {
    engine.setTestSeams(test::loopbackSeams(std::move(ports), listeningMs));
  }
};

TEST_F(EngineRun, SendsOneRequestPerPortInOrderToLoopback) {
  auto responder = test::startResponder(test::responderOptions("A", {test::responderDevice("A", "dev2345")}, 3));
  const auto ports = responder->ports();
  auto seams = test::answeredSeams(ports);
  std::vector<std::shared_ptr<MulticastDiscoveryInterface>> sockets;
  std::vector<boost::asio::ip::udp::endpoint> bound;
  seams.onSocketOpened = [&](const auto& s) {
    sockets.push_back(s);
    bound.push_back(s->boundEndpoint());
  };
  engine.setTestSeams(seams);
  engine.discoverAll();

  ASSERT_EQ(sockets.size(), 3u);
  ASSERT_TRUE(responder->waitForRequests(3, std::chrono::seconds(5)));
  std::map<std::uint16_t, std::uint16_t> sentTo;  // socket's own port -> responder port
  for (const auto& r : responder->requests())
    sentTo[static_cast<std::uint16_t>(std::stoi(r.source.substr(r.source.rfind(':') + 1)))] = r.localPort;
  const boost::regex id(getHostName() + "-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::string firstId;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    EXPECT_EQ(sockets[i]->destination().to_string(), "127.0.0.1");
    EXPECT_EQ(bound[i].address().to_string(), "127.0.0.1");
    EXPECT_EQ(sentTo[bound[i].port()], ports[i]) << "socket " << i;
  }
  for (const auto& r : responder->requests()) {
    const auto request = boost::json::parse(r.text).as_object();
    EXPECT_EQ(request.at("request"), "qx-discovery-request");
    EXPECT_EQ(request.at("version"), "3");
    const std::string text(request.at("id").as_string());
    EXPECT_TRUE(boost::regex_match(text, id)) << text;
    if (firstId.empty()) firstId = text;
    EXPECT_EQ(text, firstId);  // one id for the whole run
  }
  ASSERT_EQ(engine.servers().size(), 3u);
  EXPECT_EQ(engine.servers()[0].addresses, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(engine.servers()[0].devices.at(0).serial, "dev2345");
  EXPECT_TRUE(engine.devices().empty());  // the run did not ask for devices
}

TEST_F(EngineRun, EachRunUsesAFreshId) {
  auto responder = test::startResponder(test::responderOptions("A", {}));
  point(responder->ports(), 50);
  engine.discoverAll();
  engine.discoverAll();
  ASSERT_TRUE(responder->waitForRequests(2, std::chrono::seconds(5)));
  const auto r = responder->requests();
  EXPECT_NE(boost::json::parse(r[0].text).at("id"), boost::json::parse(r[1].text).at("id"));
}

TEST_F(EngineRun, SilentRunLeavesEmptyLists) {
  auto responder = test::startResponder(test::responderOptions("A", {test::responderDevice("A", "dev2345")}));
  point(responder->ports());
  engine.discoverAll();
  ASSERT_EQ(engine.servers().size(), 1u);
  test::SilentPort silent;
  point({silent.port()}, 50);
  engine.discoverAll();
  EXPECT_TRUE(engine.servers().empty());
  EXPECT_TRUE(engine.devices().empty());
}

TEST_F(EngineRun, RunWithoutLocalAddressesKeepsThePreviousResults) {
  auto responder = test::startResponder(test::responderOptions("A", {test::responderDevice("A", "dev2345")}));
  point(responder->ports());
  engine.discoverAll();
  ASSERT_EQ(engine.servers().size(), 1u);
  test::LogCapture log(0);
  auto seams = test::answeredSeams(responder->ports());
  seams.addressKindMask = local_address_kind::usbNetwork;  // Linux has none
  engine.setTestSeams(seams);
  engine.discoverAll();
  EXPECT_TRUE(log.contains("No local adresses to discover on")) << log.text();
  ASSERT_EQ(engine.servers().size(), 1u);
  EXPECT_EQ(engine.servers()[0].uid, "A");
}

TEST_F(EngineRun, LateAnswersAreNotRead) {
  auto options = test::responderOptions("A", {test::responderDevice("A", "dev2345")});
  options.fault = ResponderFault::late;
  options.lateBy = std::chrono::milliseconds(400);
  auto responder = test::startResponder(options);
  point(responder->ports(), 50);
  engine.discoverAll();
  EXPECT_TRUE(engine.servers().empty());
}

// A datagram not starting with "{" used to end reception on its socket, so
// the answer after it was lost.
TEST_F(EngineRun, ReceptionGoesOnAfterAJunkDatagram) {
  auto options = test::responderOptions("A", {test::responderDevice("A", "dev2345")});
  options.fault = ResponderFault::junkFirst;
  auto responder = test::startResponder(options);
  point(responder->ports());
  engine.discoverAll();
  ASSERT_EQ(engine.servers().size(), 1u);
  EXPECT_EQ(engine.servers()[0].uid, "A");
}

}  // namespace
}  // namespace qorvex

namespace qorvex::simserver {
// Only this file takes a bare fault as its parameter; internal linkage keeps
// the printer its own.
static void PrintTo(ResponderFault f, std::ostream* os) { *os << "ResponderFault " << static_cast<int>(f); }
}  // namespace qorvex::simserver

namespace qorvex {
namespace {

// Answers the reader refuses are logged and skipped; the other responder's
// answer is still used.
class UnusableAnswers : public ::testing::TestWithParam<ResponderFault> {};

TEST_P(UnusableAnswers, AreLoggedAndSkipped) {
  auto bad = test::responderOptions("BAD", {});
  bad.fault = GetParam();
  auto badResponder = test::startResponder(bad);
  auto good = test::startResponder(test::responderOptions("GOOD", {}));
  MulticastDiscovery engine(local_address_kind::all, {}, 1);
  // Each answer starts with "{": both are kept until they are read.
  engine.setTestSeams(test::answeredSeams(test::portsOf({badResponder.get(), good.get()})));
  test::LogCapture log(0);
  engine.discoverAll();
  ASSERT_EQ(engine.servers().size(), 1u);
  EXPECT_EQ(engine.servers()[0].uid, "GOOD");
  EXPECT_TRUE(log.contains("Error parsing discovery JSON: ")) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Faults, UnusableAnswers,
                         ::testing::Values(ResponderFault::notJson, ResponderFault::oversize,
                                           ResponderFault::deepNesting, ResponderFault::invalidUtf8),
                         [](const auto& info) {
                           switch (info.param) {
                             case ResponderFault::notJson: return std::string("NotJson");
                             case ResponderFault::oversize: return std::string("Oversize");
                             case ResponderFault::deepNesting: return std::string("DeepNesting");
                             default: return std::string("InvalidUtf8");
                           }
                         });

// Answers that are read, with what the engine keeps of them.
struct ReadFaultCase {
  std::string name;
  ResponderFault fault;
  std::size_t servers;
  std::size_t devicesOfFirst;
  bool kept = true;  // the datagram starts with "{" (otherwise the run listens its window)
};
void PrintTo(const ReadFaultCase& c, std::ostream* os) { test::printFields(c, os); }

class ReadableFaults : public ::testing::TestWithParam<ReadFaultCase> {};

TEST_P(ReadableFaults, AreReadByTheRules) {
  auto options = test::responderOptions("A", {test::responderDevice("A", "dev2345")});
  options.fault = GetParam().fault;
  auto responder = test::startResponder(options);
  MulticastDiscovery engine(local_address_kind::all, {}, 1);
  engine.setTestSeams(GetParam().kept ? test::answeredSeams(responder->ports()) : test::loopbackSeams(responder->ports()));
  engine.discoverAll();
  ASSERT_EQ(engine.servers().size(), GetParam().servers);
  if (GetParam().servers > 0) {
    EXPECT_EQ(engine.servers()[0].devices.size(), GetParam().devicesOfFirst);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReadableFaults,
    ::testing::Values(ReadFaultCase{"OtherId", ResponderFault::otherId, 0, 0},
                      ReadFaultCase{"OtherKind", ResponderFault::otherKind, 0, 0},
                      ReadFaultCase{"NoBrace", ResponderFault::noBrace, 0, 0, false},
                      ReadFaultCase{"Version2", ResponderFault::version2, 1, 1},
                      ReadFaultCase{"Version4", ResponderFault::version4, 1, 1},
                      ReadFaultCase{"VersionNumber", ResponderFault::versionNumber, 1, 1},
                      ReadFaultCase{"RawLineFeed", ResponderFault::rawLineFeed, 1, 1},
                      ReadFaultCase{"NonObjectElements", ResponderFault::nonObjectElements, 1, 1},
                      ReadFaultCase{"NumbersOutOfRange", ResponderFault::numbersOutOfRange, 1, 1}),
    [](const auto& info) { return info.param.name; });

TEST(EngineFlood, RunEndsAndKeepsItsAnswer) {
  auto options = test::responderOptions("A", {test::responderDevice("A", "dev2345")});
  options.fault = ResponderFault::flood;
  options.floodCount = 2000;
  auto responder = test::startResponder(options);
  MulticastDiscovery engine(local_address_kind::all, {}, 1);
  engine.setTestSeams(test::loopbackSeams(responder->ports()));
  engine.discoverAll();
  EXPECT_GE(engine.servers().size(), 1u);
  EXPECT_LE(engine.servers().size(), MulticastDiscoveryInterface::kMaxKeptDatagrams);
}

// A socket keeps at most 1024 datagrams of a run; the rest are counted in
// one debug record. Fed in batches so that the system's buffer drops none.
TEST(DiscoverySocket, KeepsAtMost1024Datagrams) {
  namespace asio = boost::asio;
  asio::io_context io;
  auto socket = std::make_shared<MulticastDiscoveryInterface>(
      io, asio::ip::make_address("127.0.0.1"), 1, makeDiscoveryRequest("x", discovery_flags::servers, {}, {}));
  socket->open();
  ASSERT_TRUE(socket->isOpen());
  asio::ip::udp::socket sender(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const std::string answer = R"({"request":"qx-discovery-answer","version":"3","id":"x","servers":[{"uid":"u"}]})";
  constexpr std::size_t kSent = 1100;
  std::size_t received = 0;
  for (std::size_t sent = 0; sent < kSent;) {
    for (int i = 0; i < 50 && sent < kSent; ++i, ++sent) sender.send_to(asio::buffer(answer), socket->boundEndpoint());
    // Each datagram is one completion of the receive handler.
    while (received < sent) {
      ASSERT_EQ(io.run_one_for(std::chrono::seconds(5)), 1u) << "datagram " << received << " did not arrive";
      ++received;
    }
  }
  EXPECT_EQ(socket->keptDatagrams(), MulticastDiscoveryInterface::kMaxKeptDatagrams);
  test::LogCapture log(0);
  socket->parseAnswers();
  EXPECT_EQ(socket->entries().servers.size(), MulticastDiscoveryInterface::kMaxKeptDatagrams);
  EXPECT_TRUE(log.contains("kept 1024 datagrams and dropped 76 more")) << log.text();
  socket->close();
}

// Closed sockets still referenced after closing used to hold the run
// without any limit.
TEST(EngineDrain, EndsWithinItsBound) {
  test::SilentPort silent;
  MulticastDiscovery engine(local_address_kind::all, {}, 1);
  auto seams = test::loopbackSeams({silent.port()}, 20);
  seams.drainBound = std::chrono::milliseconds(100);
  std::vector<std::shared_ptr<MulticastDiscoveryInterface>> held;
  seams.onSocketOpened = [&](const auto& s) { held.push_back(s); };
  engine.setTestSeams(seams);
  test::LogCapture log(0);
  engine.discoverAll();
  EXPECT_TRUE(log.contains("Discovery sockets still busy 100 ms after closing")) << log.text();
}

}  // namespace
}  // namespace qorvex
