// A subscribe to a server that has stopped answering (its process stopped)
// fails with the time-out error after one reply time-out, not one for each
// device-information read it makes first.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <thread>
#include <string>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "support/child_program.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kReply = 1500ms;

// SIGSTOP takes effect asynchronously: waits until every thread has stopped.
bool waitUntilStopped(pid_t pid) {
  const auto deadline = Clock::now() + 10s;
  const std::string status = "/proc/" + std::to_string(pid) + "/stat";
  while (Clock::now() < deadline) {
    std::ifstream in(status);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && (text[close + 2] == 'T' || text[close + 2] == 't')) {
      return true;
    }
    std::this_thread::yield();
  }
  return false;
}

struct SubscribeCase {
  const char* name;
  const char* expression;
  friend void PrintTo(const SubscribeCase& c, std::ostream* out) { *out << c.expression; }
};

class SubscribeStoppedServerTest : public ::testing::TestWithParam<SubscribeCase> {};

TEST_P(SubscribeStoppedServerTest, WaitsOneReplyTimeOutAndRaisesIt) {
  test::ChildProgram server(SIMSERVER_PROGRAM, {"--port", "0"});
  const auto port = static_cast<std::uint16_t>(std::stoul("0" + server.readLine()));
  ASSERT_NE(port, 0) << "the simulated server did not start";
  auto connection = std::make_unique<BinmsgConnection>();
  BinmsgTimeouts timeouts;
  timeouts.reply = kReply;
  connection->setTimeouts(timeouts);
  ClientSession session("127.0.0.1", port, std::move(connection), 6);
  session.connect();

  ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
  ASSERT_TRUE(waitUntilStopped(server.pid()));
  const auto start = Clock::now();
  EXPECT_THROW(session.subscribe(NodePath(GetParam().expression)), ApiTimeoutException);
  const auto waited = Clock::now() - start;
  ::kill(server.pid(), SIGCONT);
  // Each read waiting its own time-out took four of them.
  EXPECT_LT(waited, 2 * kReply) << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(Expressions, SubscribeStoppedServerTest,
                         ::testing::Values(SubscribeCase{"NamedDevice", "/dev2345/demods/0/sample"},
                                           SubscribeCase{"WildcardDevice", "/*/demods/0/sample"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex
