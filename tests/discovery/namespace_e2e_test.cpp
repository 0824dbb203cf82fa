// Discovery on the fixed ports, with loopback and a veth pair, inside a
// network namespace the test makes: the test program runs itself again
// under `unshare -rn`. Nothing leaves the namespace.
#include "discovery/core_default_device_connectivity.hpp"
#include "discovery/discovery_socket.hpp"
#include "discovery/local_addresses.hpp"
#include "discovery/multicast_discovery.hpp"
#include "responder_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace qorvex {
namespace {

constexpr const char* kInside = "QORVEX_DISCOVERY_NETNS";
const std::vector<std::uint16_t> kPorts = {8019, 8017, 8018};
// Every run sends from three addresses to three ports; answers come back to
// the loopback sockets and to those of the adapter joined to the group, one
// each (the other adapter's sockets get none). Listening ends with the last
// of them; the window only bounds a broken run, where a fixed guess of how
// long answers take to cross a veth pair could run out on a loaded machine.
constexpr std::size_t kAnswersPerRun = 6;
constexpr int kNamespaceListeningMs = 30000;

DiscoveryTestSeams namespaceSeams() {
  DiscoveryTestSeams seams;
  seams.listeningMs = kNamespaceListeningMs;
  seams.answersExpected = kAnswersPerRun;
  return seams;
}

std::string selfPath() {
  char path[PATH_MAX] = {};
  const auto n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "";
}

// Outside: runs this very test inside a fresh namespace and reports its
// result. Inside: true, and the caller runs the test body.
bool runInsideNamespace() {
  if (std::getenv(kInside) != nullptr) return true;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  const std::string command = std::string(kInside) + "=1 unshare -rn " + selfPath() + " --gtest_filter=" + filter;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return false;
}

class Namespace : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::getenv(kInside) == nullptr && std::system("unshare -rn true > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "network namespaces are refused here (unshare -rn failed)";
    if (std::getenv(kInside) != nullptr) {
      ASSERT_EQ(std::system("ip link set lo up && ip link add qxv0 type veth peer name qxv1 && "
                            "ip addr add 10.99.0.1/24 dev qxv0 && ip addr add 10.99.0.2/24 dev qxv1 && "
                            "ip link set qxv0 up && ip link set qxv1 up"),
                0);
      // A veth end counts as running only once the kernel has seen its
      // peer's carrier, which it reports a moment after `ip` returns (later
      // on a busy machine): wait for it, bounded.
      const std::vector<LocalAddress> expected{{1, "127.0.0.1"}, {8, "10.99.0.1"}, {8, "10.99.0.2"}};
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      auto found = getLocalAddresses(local_address_kind::all, local_address_options::loopback);
      while (found != expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        found = getLocalAddresses(local_address_kind::all, local_address_options::loopback);
      }
      ASSERT_EQ(found, expected);
    }
  }

  static std::unique_ptr<simserver::DiscoveryResponder> groupResponder() {
    auto device = test::responderDevice("NS", "dev2345");
    device.connectedServerUid = "NS";
    device.connected = "1GbE";
    auto options = test::responderOptions("NS", {device});
    options.ports = kPorts;
    options.groupAdapter = "10.99.0.1";
    return test::startResponder(options);
  }
};

TEST_F(Namespace, EngineSendsFromEveryAddressToEveryPortLoopbackFirst) {
  if (!runInsideNamespace()) return;
  auto responder = groupResponder();
  MulticastDiscovery engine(local_address_kind::all, kPorts, 1);
  DiscoveryTestSeams seams = namespaceSeams();
  std::vector<std::pair<std::string, std::string>> sockets;  // (bound address, destination)
  seams.onSocketOpened = [&](const auto& s) {
    sockets.emplace_back(s->boundEndpoint().address().to_string(), s->destination().to_string());
  };
  engine.setTestSeams(seams);
  engine.discoverAll();

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"127.0.0.1", "127.0.0.1"},   {"127.0.0.1", "127.0.0.1"},   {"127.0.0.1", "127.0.0.1"},
      {"10.99.0.1", "239.253.1.1"}, {"10.99.0.1", "239.253.1.1"}, {"10.99.0.1", "239.253.1.1"},
      {"10.99.0.2", "239.253.1.1"}, {"10.99.0.2", "239.253.1.1"}, {"10.99.0.2", "239.253.1.1"}};
  EXPECT_EQ(sockets, expected);
  std::set<std::uint16_t> groupPorts;
  for (const auto& r : responder->requests())
    if (r.source.rfind("10.99.0.1:", 0) == 0) groupPorts.insert(r.localPort);
  EXPECT_EQ(groupPorts, (std::set<std::uint16_t>{8017, 8018, 8019}));

  const auto& servers = engine.servers();
  ASSERT_GT(servers.size(), 3u);
  for (std::size_t i = 0; i < servers.size(); ++i)
    EXPECT_EQ(servers[i].addresses.at(0) == "127.0.0.1", i < 3) << "entry " << i << " " << servers[i].addresses.at(0);
}

TEST_F(Namespace, FindReachesTheDeviceThroughItsServerOnLoopback) {
  if (!runInsideNamespace()) return;
  auto responder = groupResponder();
  CoreDefaultDeviceConnectivity connectivity;
  DiscoveryTestSeams seams = namespaceSeams();
  connectivity.engine().setTestSeams(seams);
  EXPECT_EQ(connectivity.find("dev2345"), "DEV2345");
  const auto p = connectivity.get("DEV2345");
  EXPECT_TRUE(p.discoverable);
  EXPECT_EQ(p.serveraddress, "127.0.0.1");
  EXPECT_EQ(p.serverport, 8004);
  EXPECT_EQ(connectivity.findAll(), std::vector<std::string>{"DEV2345"});
  EXPECT_EQ(connectivity.get("DEV2345").serveraddress, "127.0.0.1");
}

}  // namespace
}  // namespace qorvex
