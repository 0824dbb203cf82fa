#include "io/interface/ethernet/tcp_transport.hpp"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <thread>

namespace qorvex {
namespace {

using boost::asio::ip::tcp;
using namespace std::chrono_literals;

// A connected handle and the peer's accepted socket on 127.0.0.1.
class ConnectedPair {
public:
  ConnectedPair() : acceptor_(context_, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)), peer_(context_) {
    auto accepted = std::async(std::launch::async, [this] { acceptor_.accept(peer_); });
    handle.connect(acceptor_.local_endpoint(), 2000ms);
    EXPECT_EQ(accepted.wait_for(5s), std::future_status::ready);
  }
  tcp::socket& peer() { return peer_; }

  HandleTcpIp handle;

private:
  boost::asio::io_context context_;
  tcp::acceptor acceptor_;
  tcp::socket peer_;
};

// What a receive of the handle returned, taken on another thread so that a
// receive that never ends fails the test instead of hanging it.
struct Received {
  std::string bytes;
  boost::system::error_code error;
};

Received receiveGuarded(HandleTcpIp& handle, std::chrono::nanoseconds wait) {
  auto done = std::async(std::launch::async, [&handle, wait] {
    Received r;
    char data[64];
    const std::size_t n = handle.receive(data, sizeof data, wait, r.error);
    r.bytes.assign(data, n);
    return r;
  });
  if (done.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "the receive did not end";
    handle.close();
  }
  return done.get();
}

// Waits of every kind: none, one bounded by ppoll, one bounded by the
// socket's receive time-out, and one longer than any receive time-out.
struct WaitCase {
  const char* name;
  std::chrono::nanoseconds wait;
};
void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

const WaitCase kWaits[] = {{"no_wait", 0ns}, {"short_wait", 10ms}, {"blocking_wait", 300ms}, {"two_hours", 2h}};

class TransportReceive : public ::testing::TestWithParam<WaitCase> {};

TEST_P(TransportReceive, TakesBytesAlreadyThere) {
  ConnectedPair pair;
  boost::asio::write(pair.peer(), boost::asio::buffer(std::string("abc")));
  // A receive that does not wait may look before loopback has delivered them.
  Received r = receiveGuarded(pair.handle, GetParam().wait);
  for (int i = 0; i < 1000 && r.error == boost::asio::error::would_block; ++i) r = receiveGuarded(pair.handle, 300ms);
  EXPECT_FALSE(r.error.failed()) << r.error.message();
  EXPECT_EQ(r.bytes, "abc");
}

TEST_P(TransportReceive, ReportsTheEndOfTheStream) {
  ConnectedPair pair;
  pair.peer().close();
  Received r = receiveGuarded(pair.handle, GetParam().wait);
  for (int i = 0; i < 1000 && r.error == boost::asio::error::would_block; ++i) r = receiveGuarded(pair.handle, 300ms);
  EXPECT_EQ(r.error, boost::asio::error::eof);
  EXPECT_TRUE(r.bytes.empty());
}

INSTANTIATE_TEST_SUITE_P(Waits, TransportReceive, ::testing::ValuesIn(kWaits),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes that come while the receive waits end the wait; the peer writes from
// its own thread whenever it gets to run.
TEST(TransportReceive, BytesArrivingDuringALongWaitEndIt) {
  ConnectedPair pair;
  std::thread writer([&] { boost::asio::write(pair.peer(), boost::asio::buffer(std::string("late"))); });
  const Received r = receiveGuarded(pair.handle, 2h);
  writer.join();
  EXPECT_FALSE(r.error.failed()) << r.error.message();
  EXPECT_EQ(r.bytes, "late");
}

// Nothing arriving is "would block" once the wait is over, for a wait
// bounded by ppoll and one bounded by the receive time-out alike.
TEST(TransportReceive, NothingArrivingEndsTheWaitEmpty) {
  ConnectedPair pair;
  for (const auto wait : {0ns, std::chrono::nanoseconds(5ms), std::chrono::nanoseconds(120ms)}) {
    const Received r = receiveGuarded(pair.handle, wait);
    EXPECT_EQ(r.error, boost::asio::error::would_block) << wait.count();
    EXPECT_TRUE(r.bytes.empty());
  }
}

// A write larger than the socket buffers goes on through asio, which makes
// the socket non-blocking; once it has completed the socket blocks again, so
// that the next waiting receive does not return at once without waiting.
TEST(TransportWrite, SocketBlocksAgainAfterAnAsynchronousWrite) {
  auto handle = std::make_shared<HandleTcpIp>();
  boost::asio::io_context context;
  tcp::acceptor acceptor(context, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  tcp::socket peer(context);
  auto accepted = std::async(std::launch::async, [&] { acceptor.accept(peer); });
  handle->connect(acceptor.local_endpoint(), 2000ms);
  ASSERT_EQ(accepted.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(handle->socket().native_non_blocking());

  WriteBufferTcpIp buffer(handle);
  const std::size_t entrySize = 1 << 20;
  for (int i = 0; i < 16; ++i) {
    buffer.nextEntry().assign(entrySize, static_cast<std::uint8_t>(i));
    buffer.totalBytes += entrySize;
    ++buffer.count;
  }
  buffer.startWrite();
  ASSERT_FALSE(buffer.event().finished) << "the socket took 16 MiB at once; the asynchronous path was not taken";
  EXPECT_TRUE(handle->socket().native_non_blocking());

  std::thread reader([&] {
    std::vector<std::uint8_t> sink(entrySize * 16);
    boost::asio::read(peer, boost::asio::buffer(sink));
  });
  waitAsync(buffer, "Write");
  reader.join();
  EXPECT_EQ(buffer.event().bytes, entrySize * 16);
  EXPECT_FALSE(handle->socket().native_non_blocking());
}

}  // namespace
}  // namespace qorvex
