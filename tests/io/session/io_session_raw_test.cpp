#include "io/session/io_session_raw.hpp"

#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "threading/interrupt_check.hpp"
#include "utils/exception/qx_exception.hpp"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <future>
#include <thread>

namespace qorvex {
namespace {

using boost::asio::ip::tcp;
using namespace std::chrono_literals;

// One accepted loopback connection, driven from the test thread.
class RawPeer {
public:
  RawPeer() : acceptor_(context_, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)), socket_(context_) {
    accepted_ = std::async(std::launch::async, [this] { acceptor_.accept(socket_); });
  }
  tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }
  tcp::socket& socket() {
    EXPECT_EQ(accepted_.wait_for(5s), std::future_status::ready);
    return socket_;
  }
  std::vector<std::uint8_t> read(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    boost::asio::read(socket(), boost::asio::buffer(out));
    return out;
  }
  void write(const std::string& text) { boost::asio::write(socket(), boost::asio::buffer(text)); }
  void write(const std::vector<std::uint8_t>& bytes) { boost::asio::write(socket(), boost::asio::buffer(bytes)); }

private:
  boost::asio::io_context context_;
  tcp::acceptor acceptor_;
  tcp::socket socket_;
  std::future<void> accepted_;
};

TEST(IoSessionRaw, EmptyPayloadIsAHeaderOnlyFrame) {
  RawPeer peer;
  IoSessionRaw session(peer.endpoint(), 2000ms);
  session.transfer(kMsgSync, 5);
  session.write();
  const auto bytes = peer.read(12);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{26, 0, 0, 0, 12, 0, 0, 0, 5, 0, 0, 0}));
}

TEST(IoSessionRaw, FullWriteBufferIsWrittenBeforeTheNextFrame) {
  RawPeer peer;
  IoSessionRaw session(peer.endpoint(), 2000ms);
  for (std::uint16_t r = 1; r <= 100; ++r) {
    session.payload().push_back(static_cast<std::uint8_t>(r));
    session.transfer(kMsgSetDouble, r);
  }
  session.write();
  for (std::uint16_t r = 1; r <= 100; ++r) {
    const auto frame = peer.read(13);
    EXPECT_EQ(binmsg::decodeHeader(frame.data()).reference, r);
    EXPECT_EQ(frame[12], static_cast<std::uint8_t>(r));
  }
}

// A pipelined list of small requests leaves with the one write that ends
// it, not in pieces of a few dozen frames while it is still being made.
TEST(IoSessionRaw, SmallFramesWaitForTheWriteAndLeaveTogether) {
  RawPeer peer;
  IoSessionRaw session(peer.endpoint(), 2000ms);
  constexpr std::uint16_t kFrames = 1000;
  for (std::uint16_t r = 1; r <= kFrames; ++r) {
    session.payload().assign(26, static_cast<std::uint8_t>(r));
    session.transfer(kMsgSubscribe, r);
  }
  EXPECT_EQ(peer.socket().available(), 0u) << "frames left before the write";
  session.write();
  for (std::uint16_t r = 1; r <= kFrames; ++r) {
    const auto frame = peer.read(38);
    ASSERT_EQ(binmsg::decodeHeader(frame.data()).reference, r);
    ASSERT_EQ(binmsg::decodeHeader(frame.data()).length, 38u);
    ASSERT_EQ(frame[12], static_cast<std::uint8_t>(r));
    ASSERT_EQ(frame[37], static_cast<std::uint8_t>(r));
  }
}

// Small and large frames, empty ones and ones at the sizes where a body
// stops being copied, reach the peer byte for byte in the order made.
TEST(IoSessionRaw, FramesOfEverySizeKeepTheirBytesAndOrder) {
  RawPeer peer;
  IoSessionRaw session(peer.endpoint(), 2000ms);
  const std::size_t sizes[] = {0, 1, 26, 4083, 4084, 4085, 20000, 65524, 65525, 70000, 26, 0};
  std::vector<std::vector<std::uint8_t>> bodies;
  std::vector<std::uint8_t> expected;
  for (int round = 0; round < 3; ++round) {
    for (const std::size_t size : sizes) {
      const auto reference = static_cast<std::uint16_t>(bodies.size() + 1);
      std::vector<std::uint8_t> body(size);
      for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<std::uint8_t>(i * 7 + reference);
      binmsg::appendHeader(expected, binmsg::FrameHeader{kMsgSetBytes, static_cast<std::uint32_t>(size + 12), reference});
      expected.insert(expected.end(), body.begin(), body.end());
      bodies.push_back(std::move(body));
    }
  }
  // The peer reads while the frames are made: full buffers are written on the way.
  auto received = std::async(std::launch::async, [&] { return peer.read(expected.size()); });
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    session.payload() = bodies[i];
    session.transfer(kMsgSetBytes, static_cast<std::uint16_t>(i + 1));
  }
  session.write();
  ASSERT_EQ(received.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(received.get(), expected);
}

TEST(IoSessionRaw, LineArrivingInPiecesIsReturnedWhenComplete) {
  RawPeer peer;
  IoSessionRaw session(peer.endpoint(), 2000ms);
  std::thread writer([&] {
    peer.write(std::string("ab"));
    std::this_thread::sleep_for(20ms);  // the second piece comes later on purpose
    peer.write(std::string("c\n"));
  });
  std::string line;
  EXPECT_TRUE(session.readLine(line, 2000ms));
  EXPECT_EQ(line, "abc");
  writer.join();
  std::string none;
  EXPECT_FALSE(session.readLine(none, 50ms));
}

TEST(IoSessionRaw, FramesOfSeveralReceivesAreDeliveredInOrderAndBuffersRecycled) {
  RawPeer peer;
  IoSessionRaw session(peer.endpoint(), 2000ms);
  ReceiveQueue queue;
  std::vector<std::uint8_t> stream;
  for (std::uint16_t r = 0; r < 50; ++r) {
    std::vector<std::uint8_t> body(1000, static_cast<std::uint8_t>(r));
    binmsg::appendHeader(stream, {kMsgNodeData, 1012, r});
    stream.insert(stream.end(), body.begin(), body.end());
  }
  peer.write(stream);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (queue.size() < 50 && std::chrono::steady_clock::now() < deadline) {
    session.processIncoming(queue);
    session.waitForActivity(10ms);
  }
  ASSERT_EQ(queue.size(), 50u);
  for (std::uint16_t r = 0; r < 50; ++r) {
    EXPECT_EQ(queue[r].reference, r);
    EXPECT_EQ(queue[r].sequenceNumber, r);
    EXPECT_EQ(queue[r].data[999], static_cast<std::uint8_t>(r));
    queue[r].consume();
  }
  session.processIncoming(queue);
  EXPECT_TRUE(queue.empty());
}

TEST(IoSessionRaw, PeerClosingClosesTheSessionWithAConnectionError) {
  RawPeer peer;
  IoSessionRaw session(peer.endpoint(), 2000ms);
  const std::string name = "127.0.0.1:" + std::to_string(peer.endpoint().port());
  peer.socket().close();
  ReceiveQueue queue;
  try {
    for (int i = 0; i < 100; ++i) {
      session.processIncoming(queue);
      session.waitForActivity(20ms);
    }
    FAIL() << "no error";
  } catch (const ApiConnectionException& e) {
    EXPECT_EQ(e.code(), 0x800C);
    EXPECT_EQ(e.message(), "Connection to " + name + " lost: the server closed it.");
  }
  EXPECT_FALSE(session.isOpen());
  // Every later transfer says why it cannot go on, without touching the socket.
  try {
    session.transfer(kMsgSync, 1);
    session.write();
    FAIL() << "wrote on a lost connection";
  } catch (const ApiConnectionException& e) {
    EXPECT_EQ(e.message(), "Not connected to the data server at " + name +
                               ": the connection was lost (the server closed it). Connect again to go on.");
  }
}

TEST(IoSessionRaw, FrameLongerThanTheLimitClosesTheSession) {
  RawPeer peer;
  IoSessionRaw session(peer.endpoint(), 2000ms);
  std::vector<std::uint8_t> header;
  binmsg::appendHeader(header, binmsg::FrameHeader{kMsgNodeData, FrameReader::kMaxFrameLength + 1, 0});
  peer.write(header);
  ReceiveQueue queue;
  try {
    for (int i = 0; i < 250; ++i) {
      session.processIncoming(queue);
      session.waitForActivity(20ms);
    }
    FAIL() << "oversized frame accepted";
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Corrupted data detected in the communication between an API session and the data server.");
  }
  EXPECT_FALSE(session.isOpen());
  EXPECT_TRUE(queue.empty());
}

TEST(IoSessionRaw, NothingListeningIsASocketException) {
  tcp::endpoint closed;
  {
    boost::asio::io_context context;
    tcp::acceptor acceptor(context, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    closed = acceptor.local_endpoint();
  }
  try {
    IoSessionRaw session(closed, 2000ms);
    FAIL() << "connected";
  } catch (const QXSocketException& e) {
    EXPECT_STREQ(e.what(), "QXSocketException");
  }
}

// A write slower than the watchdog is logged, never abandoned: once the peer
// reads again, every byte arrives and no exception reaches the caller.
TEST(IoSessionRaw, SlowWriteOutlastsTheWatchdog) {
  RawPeer peer;
  IoSessionRaw session(peer.endpoint(), 2000ms);
  session.handle().watchdogPeriod = 20ms;
  peer.socket();
  const std::size_t bodySize = 60000;
  const int frames = 400;  // far more than the socket buffers hold
  std::thread reader([&] {
    std::this_thread::sleep_for(200ms);  // stall the writer past its watchdog on purpose
    std::vector<std::uint8_t> frame(12 + bodySize);
    for (int i = 0; i < frames; ++i) boost::asio::read(peer.socket(), boost::asio::buffer(frame));
  });
  EXPECT_NO_THROW({
    for (int i = 0; i < frames; ++i) {
      session.payload().assign(bodySize, static_cast<std::uint8_t>(i));
      session.transfer(kMsgSetBytes, static_cast<std::uint16_t>(i + 1));
    }
    session.write();
    session.write();  // a second write waits for the first
    session.payload().clear();
    session.transfer(kMsgSync, 1);
    session.write();
  });
  reader.join();
}

// A caller that gives up a write the peer stopped taking leaves a frame half
// sent: the session closes, and says why to the next call.
TEST(IoSessionRaw, WriteGivenUpKeepsEveryQueuedFrameWholeForTheNextWrite) {
  constexpr int kFrames = 400;  // far more than the socket buffers hold
  constexpr std::size_t kBody = 60000;
  RawPeer peer;
  IoSessionRaw session(peer.endpoint(), 2000ms);
  peer.socket();
  std::atomic<bool> stop = false;
  auto writing = std::async(std::launch::async, [&] {
    const threading::GiveUpOnFlag giveUp(stop);
    for (int i = 0; i < kFrames; ++i) {  // the peer reads nothing yet
      session.payload().assign(kBody, static_cast<std::uint8_t>(i));
      session.transfer(kMsgSetBytes, static_cast<std::uint16_t>(i + 1));
    }
    session.write();
    session.write();
  });
  EXPECT_EQ(writing.wait_for(200ms), std::future_status::timeout);
  stop = true;
  const bool ended = writing.wait_for(10s) == std::future_status::ready;
  if (!ended) peer.socket().close();  // ends the write, so that the test ends
  ASSERT_TRUE(ended) << "the write went on after its caller gave up";
  EXPECT_THROW(writing.get(), threading::WaitInterrupted);
  ASSERT_TRUE(session.isOpen());

  // The peer reads again: the next writes carry on where the cut one stopped,
  // so every frame queued before the cut arrives whole and in order, then the
  // sync queued after it.
  constexpr std::uint16_t kSync = kFrames + 1;
  auto reading = std::async(std::launch::async, [&] {
    std::vector<std::uint16_t> references;
    while (true) {
      const auto header = peer.read(12);
      std::uint32_t length = 0;
      std::uint16_t reference = 0;
      std::memcpy(&length, header.data() + 4, 4);
      std::memcpy(&reference, header.data() + 8, 2);
      if (reference == kSync) return references;
      const auto body = peer.read(length - 12);
      const bool whole = body.size() == kBody && std::all_of(body.begin(), body.end(), [&](std::uint8_t b) {
                           return b == static_cast<std::uint8_t>(reference - 1);
                         });
      references.push_back(whole ? reference : 0);
    }
  });
  for (std::uint16_t r = kSync; r <= kSync + 1; ++r) {
    session.transfer(kMsgSync, r);
    session.write();
  }
  const bool arrived = reading.wait_for(10s) == std::future_status::ready;
  if (!arrived) peer.socket().close();  // ends the read, so that the test ends
  ASSERT_TRUE(arrived) << "the queued frames never left";
  const auto references = reading.get();
  ASSERT_FALSE(references.empty());
  for (std::size_t i = 0; i < references.size(); ++i) ASSERT_EQ(references[i], i + 1) << "frame " << i;
}

// A long wait is itself the receive: the frame that ends it is handed out by
// the next processIncoming, which has nothing more to take from the socket.
TEST(IoSessionRaw, FrameEndingALongWaitIsDelivered) {
  RawPeer peer;
  IoSessionRaw session(peer.endpoint(), 2000ms);
  ReceiveQueue queue;
  session.processIncoming(queue);
  std::vector<std::uint8_t> frame;
  binmsg::appendHeader(frame, {kMsgGetStatus, 15, 7});
  frame.insert(frame.end(), {1, 2, 3});
  std::thread writer([&] { peer.write(frame); });
  auto waited = std::async(std::launch::async, [&] { session.waitForActivity(std::chrono::hours(2)); });
  const bool ended = waited.wait_for(30s) == std::future_status::ready;
  writer.join();
  if (!ended) session.handle().close();
  waited.get();
  ASSERT_TRUE(ended) << "the wait outlasted the frame";
  session.processIncoming(queue);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].reference, 7);
  EXPECT_EQ(queue[0].length, 3u);
  EXPECT_EQ(queue[0].data[2], 3);
}

TEST(HandleError, NamesTheKnownErrors) {
  try {
    handleError(static_cast<int>(boost::asio::error::connection_reset), "Read");
  } catch (const QXIOConnectionResetException& e) {
    EXPECT_STREQ(e.what(), "Connection reset by peer. Error boost::asio::error::connection_reset");
  }
  try {
    handleError(-7, "Write");
  } catch (const QXIOInternalException& e) {
    EXPECT_STREQ(e.what(), "Connection lost. Write error -7 during waitAsync().");
  }
}

}  // namespace
}  // namespace qorvex
