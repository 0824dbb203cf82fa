// What a session learnt of its server's devices (time base, maximum
// demodulator rate, type and options) is kept for the connection only: a
// server restarted on the same port with another device under the same name
// must be read anew, whichever way the session comes to its new connection.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "support/child_program.hpp"
#include "support/held_port.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDevice = "dev2345";
constexpr const char* kSamplePath = "/dev2345/demods/0/sample";

// The simulated server as a process of its own on `port`, simulating kDevice as `type`.
std::unique_ptr<test::ChildProgram> startServer(std::uint16_t port, const std::string& type) {
  auto server = std::make_unique<test::ChildProgram>(
      SIMSERVER_PROGRAM, std::vector<std::string>{"--port", std::to_string(port), "--device", type + ":" + kDevice});
  if (server->readLine() != std::to_string(port)) throw std::runtime_error("the simulated server did not start");
  return server;
}

std::unique_ptr<ClientSession> newSession(std::uint16_t port) {
  auto connection = std::make_unique<BinmsgConnection>();
  BinmsgTimeouts timeouts;
  timeouts.reply = 5000ms;
  connection->setTimeouts(timeouts);
  return std::make_unique<ClientSession>("127.0.0.1", port, std::move(connection), 6);
}

struct DeviceInfo {
  double timeBase;
  double maxDemodRate;
  DeviceTypeCode type;
  bool operator==(const DeviceInfo&) const = default;
};

DeviceInfo infoOf(ClientSession& session) {
  return {session.getTimeBase(kSamplePath), session.getMaxDemodRate(kSamplePath), session.deviceType(kDevice)};
}

// The time base of the first polled node of the sample path (bounded).
double polledTimeBase(ClientSession& session) {
  for (int poll = 0; poll < 100; ++poll) {
    const CoreNodeTree tree = session.poll(0.02, 100, kPollFlagDefault);
    if (auto it = tree.find(kSamplePath); it != tree.end()) return it->second->timeBase();
  }
  throw std::runtime_error("no data polled");
}

enum class Change { crashThenConnect, lostCallThenConnect, disconnectThenConnect };

struct CacheDropCase {
  const char* name;
  Change change;
  friend void PrintTo(const CacheDropCase& c, std::ostream* out) { *out << c.name; }
};

class DeviceInfoCacheTest : public ::testing::TestWithParam<CacheDropCase> {};

TEST_P(DeviceInfoCacheTest, ANewConnectionReadsTheRestartedServersDevicesAnew) {
  const test::HeldPort held;
  auto server = startServer(held.port(), "VarnLI");
  auto session = newSession(held.port());
  session->connect();
  session->setInt(NodePath("/dev2345/demods/0/enable"), 1);
  session->subscribe(NodePath(kSamplePath));
  const DeviceInfo before = infoOf(*session);
  EXPECT_EQ(polledTimeBase(*session), before.timeBase);

  switch (GetParam().change) {
    case Change::crashThenConnect:
      server.reset();  // killed: the session is not told
      server = startServer(held.port(), "PellLI");
      break;
    case Change::lostCallThenConnect:
      server.reset();
      EXPECT_THROW(session->getDouble(NodePath("/dev2345/demods/0/rate")), QXException);
      server = startServer(held.port(), "PellLI");
      break;
    case Change::disconnectThenConnect:
      session->disconnect();
      server.reset();
      server = startServer(held.port(), "PellLI");
      break;
  }
  session->connect();
  session->setInt(NodePath("/dev2345/demods/0/enable"), 1);
  session->subscribe(NodePath(kSamplePath));

  auto fresh = newSession(held.port());
  fresh->connect();
  const DeviceInfo expected = infoOf(*fresh);
  ASSERT_NE(expected.timeBase, before.timeBase) << "the restarted server must simulate another clock";
  ASSERT_NE(expected.type, before.type);
  EXPECT_EQ(infoOf(*session), expected);
  EXPECT_EQ(polledTimeBase(*session), expected.timeBase);
}

INSTANTIATE_TEST_SUITE_P(Changes, DeviceInfoCacheTest,
                         ::testing::Values(CacheDropCase{"CrashThenConnect", Change::crashThenConnect},
                                           CacheDropCase{"LostCallThenConnect", Change::lostCallThenConnect},
                                           CacheDropCase{"DisconnectThenConnect", Change::disconnectThenConnect}),
                         [](const ::testing::TestParamInfo<CacheDropCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qorvex
