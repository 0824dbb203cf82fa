// A request larger than what the socket buffers of both sides take, sent to
// a server that stopped reading (its process stopped): the write takes
// nothing more. The call ends with the time-out error after the reply wait;
// part of its frame went out, so the connection is lost and a connect to the
// server started again goes on. A server that stops for less than the wait,
// again and again, still gets the whole request: progress restarts the wait.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "support/child_program.hpp"
#include "support/held_port.hpp"
#include "support/stopped_process.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

using namespace std::chrono_literals;

// Far more than the send and receive buffers of both sides take, within
// what the server accepts of one request (64 MiB).
constexpr std::size_t kBytes = 48u << 20;
const NodePath kOrder("/dev2345/demods/0/order");
// Bounds only: a call that never ends fails the test instead of hanging it.
constexpr auto kCallBound = 60s;

struct LargeRequest {
  const char* name;
  std::function<void(ClientSession&, const std::vector<std::uint8_t>&)> call;
  std::string named;  // how the time-out names the call
  // Of the request that goes out between stops: the server takes its time
  // over a long text once it has it, within the reply wait.
  std::size_t slowBytes;
  friend void PrintTo(const LargeRequest& c, std::ostream* out) { *out << c.name; }
};

std::vector<LargeRequest> largeRequests() {
  return {
      {"SetVector",
       [](ClientSession& s, const std::vector<std::uint8_t>& bytes) {
         s.setVector(NodePath("/dev2345/awgs/0/waveform/waves/0"), bytes.data(), 0, bytes.size());
       },
       "setVector of '/dev2345/awgs/0/waveform/waves/0'", kBytes},
      {"SetByte",
       [](ClientSession& s, const std::vector<std::uint8_t>& bytes) {
         s.setByte(NodePath("/dev2345/system/sim/string"), bytes);
       },
       "setByte of '/dev2345/system/sim/string'", 20u << 20},
  };
}

class WriteStall : public ::testing::TestWithParam<LargeRequest> {
protected:
  void SetUp() override {
    server_ = std::make_unique<test::ChildProgram>(SIMSERVER_PROGRAM,
                                                   std::vector<std::string>{"--port", std::to_string(held_.port())});
    ASSERT_EQ(server_->readLine(), std::to_string(held_.port())) << "the simulated server did not start";
  }
  void TearDown() override {
    if (server_) ::kill(server_->pid(), SIGCONT);
  }
  std::unique_ptr<ClientSession> connect(std::chrono::milliseconds replyWait) {
    auto connection = std::make_unique<BinmsgConnection>();
    BinmsgTimeouts timeouts;
    timeouts.reply = replyWait;
    timeouts.vectorAck = replyWait;
    connection->setTimeouts(timeouts);
    auto session = std::make_unique<ClientSession>("127.0.0.1", held_.port(), std::move(connection), 6);
    session->connect();
    return session;
  }
  // Runs the call on a thread of its own; one that does not end in time is
  // ended by killing the server (its connection then breaks).
  std::future<void> start(ClientSession& session) {
    return std::async(std::launch::async, [this, &session] { GetParam().call(session, bytes_); });
  }
  std::future<void> start(ClientSession& session, std::size_t bytes) {
    bytes_.resize(bytes);
    return start(session);
  }
  bool endsInTime(std::future<void>& call) {
    if (call.wait_for(kCallBound) == std::future_status::ready) return true;
    ::kill(server_->pid(), SIGKILL);
    call.wait();
    return false;
  }

  const test::HeldPort held_;
  std::unique_ptr<test::ChildProgram> server_;
  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(kBytes, 'a');
};

TEST_P(WriteStall, ToAStoppedServerTimesOutAndLosesTheConnection) {
  auto session = connect(500ms);
  const std::int64_t order = session->getInt(kOrder);
  ASSERT_EQ(::kill(server_->pid(), SIGSTOP), 0);
  ASSERT_TRUE(test::waitUntilStopped(server_->pid()));

  auto call = start(*session);
  ASSERT_TRUE(endsInTime(call)) << "the call to a stopped server did not end";
  try {
    call.get();
    FAIL() << "the call returned although the server read nothing";
  } catch (const ApiTimeoutException& e) {
    EXPECT_EQ(e.code(), 0x800D);
    const std::string start = "QXAPITimeoutException with status code: 32781. Command timed out. The data server "
                              "read nothing of the request of " + GetParam().named + " for ";
    EXPECT_EQ(e.message().substr(0, start.size()), start) << e.message();
    EXPECT_NE(e.message().find(" ms; it went out only in part, so the connection was closed. Connect again to go on."),
              std::string::npos)
        << e.message();
  }
  // The rest of the frame can never follow: nothing more goes on this connection.
  auto next = std::async(std::launch::async, [&] { session->getInt(kOrder); });
  ASSERT_TRUE(endsInTime(next)) << "the next call waited behind the request that went out in part";
  try {
    next.get();
    FAIL() << "a call went on after a request went out in part";
  } catch (const ApiConnectionException& e) {
    EXPECT_NE(e.message().find("the connection was lost (the server read nothing of a request for "),
              std::string::npos)
        << e.message();
  }

  server_.reset();
  server_ = std::make_unique<test::ChildProgram>(SIMSERVER_PROGRAM,
                                                 std::vector<std::string>{"--port", std::to_string(held_.port())});
  ASSERT_EQ(server_->readLine(), std::to_string(held_.port()));
  session->connect();
  session->setInt(kOrder, order + 1);
  EXPECT_EQ(session->getInt(kOrder), order + 1);
}

// Bytes of this process's connections to `port` that the peer has
// acknowledged: what went into the server's receive buffer, which takes more
// only once the server reads.
std::uint64_t bytesAcknowledgedTo(std::uint16_t port) {
  std::uint64_t total = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != port)
      continue;
    // The kernel's tcp_info goes on past glibc's copy of it: tcpi_bytes_acked
    // follows the two pacing rates after tcpi_total_retrans.
    constexpr std::size_t kBytesAcked = sizeof(tcp_info) + 2 * sizeof(std::uint64_t);
    alignas(8) unsigned char info[kBytesAcked + sizeof(std::uint64_t)] = {};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, info, &size) == 0 && size >= sizeof info) {
      std::uint64_t acked = 0;
      std::memcpy(&acked, info + kBytesAcked, sizeof acked);
      total += acked;
    }
  }
  return total;
}

TEST_P(WriteStall, ToAServerThatStopsForLessThanTheWaitAgainAndAgainCompletes) {
  constexpr auto kWait = 3000ms;
  constexpr auto kStop = 1800ms;  // two stops are longer than the wait
  const std::size_t bytes = GetParam().slowBytes;
  // Enough for the client's socket to take more of the request.
  const std::uint64_t readBetweenStops = bytes / 4;
  auto session = connect(kWait);
  const std::uint64_t ackedBefore = bytesAcknowledgedTo(held_.port());
  // Stopped only while the request goes out: the reply's own wait is not at stake.
  const auto goingOut = [&] { return bytesAcknowledgedTo(held_.port()) < ackedBefore + bytes; };
  auto call = start(*session, bytes);
  int stops = 0;
  while (goingOut() && call.wait_for(0s) != std::future_status::ready && stops < 100) {
    ASSERT_EQ(::kill(server_->pid(), SIGSTOP), 0);
    ASSERT_TRUE(test::waitUntilStopped(server_->pid()));
    ++stops;
    std::this_thread::sleep_for(kStop);
    const std::uint64_t before = bytesAcknowledgedTo(held_.port());
    ::kill(server_->pid(), SIGCONT);
    // Stopped again only once it has read part of the request.
    const auto bound = std::chrono::steady_clock::now() + 10s;
    while (bytesAcknowledgedTo(held_.port()) < before + readBetweenStops && goingOut() &&
           call.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < bound)
      std::this_thread::yield();
  }
  ASSERT_TRUE(endsInTime(call));
  EXPECT_NO_THROW(call.get());
  EXPECT_GE(stops, 2) << "the request went out before the stops added up to the wait: nothing was shown";
  session->setInt(kOrder, 3);
  EXPECT_EQ(session->getInt(kOrder), 3);
}

INSTANTIATE_TEST_SUITE_P(LargeRequests, WriteStall, ::testing::ValuesIn(largeRequests()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex
