#pragma once
// The binmsg socket session over TCP: frames the connection's messages into
// two alternating gathered write buffers and cuts the received stream into
// frames that point into the receive buffers.
#include "io/interface/ethernet/tcp_transport.hpp"
#include "io/protocol/session/binmsg/server/buffer_release.hpp"
#include "io/protocol/session/binmsg/server/frame_reader.hpp"
#include "io/session/client_socket.hpp"
#include "io/session/state_engine.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qorvex {

class IoSessionRaw : public ClientSocket {
public:
  // Connects to `endpoint` within `connectTimeout`; throws QXSocketException,
  // or ApiTimeoutException when the connect did not complete in time. Holds
  // at most `receiveBuffers` receive buffers (see StateEngine).
  IoSessionRaw(const boost::asio::ip::tcp::endpoint& endpoint, std::chrono::milliseconds connectTimeout,
               std::size_t receiveBuffers = session_protocol::StateEngine::kMaxBuffers);
  ~IoSessionRaw() override;

  void processIncoming(ReceiveQueue& queue) override;
  std::optional<std::uint64_t> heldBuffers() override { return release_.heldBuffers(); }
  bool readLine(std::string& line, std::chrono::milliseconds timeout) override;
  void appendRaw(const void* bytes, std::size_t length) override;
  void transfer(std::uint16_t type, std::uint16_t reference) override;
  void write() override;
  void setWriteWaitDrain(std::function<void()> drain) override { writeWaitDrain_ = std::move(drain); }
  void setWriteStallLimit(std::chrono::milliseconds limit) override { writeStallLimit_ = limit; }
  std::uint64_t bytesWritten() const override { return writtenBefore_ + inFlight_->event().bytes; }
  void endUnfinishedWrite(std::chrono::milliseconds waited) override;
  std::vector<std::uint8_t>& payload() override { return payload_; }
  void waitForActivity(std::chrono::nanoseconds limit) override;
  bool isWriteBlocked() override;
  bool isOpen() const override { return !closedBecause_; }
  bool confirmOpen() override;
  void checkOpen() const override;
  bool isMidFrame() const override { return reader_.midFrame(); }
  void abandon(const std::string& reason) override;

  HandleTcpIp& handle() noexcept { return *handle_; }
  std::size_t receiveBuffers() const noexcept { return engine_->maxBuffers(); }
  // "host:port" of the server, as the user's messages name it.
  const std::string& peerName() const noexcept { return peerName_; }

private:
  // Frames up to this size are copied into a shared piece of the write, up
  // to the piece size; larger bodies are handed over without a copy.
  static constexpr std::size_t kSmallFrameBytes = 4096;
  static constexpr std::size_t kJoinedPieceBytes = 65536;

  // A write the socket has not taken whole yet.
  bool isWriteUnderWay() const noexcept;
  void flushIfFull();
  // Runs the in-flight write until the socket took it, draining the
  // connection's replies between short slices.
  void awaitInFlightWrite();
  // After the I/O context ran for the write under way: notes its progress,
  // and ends it as stalled once none came for the stall limit.
  void checkWriteProgress();
  [[noreturn]] void raiseWriteStalled(std::chrono::milliseconds waited);
  void giveBack(std::uint16_t bufferId);
  // Ends the connection after a receive ran out of memory mid-frame.
  void closeForWantOfMemory() noexcept;
  void processIncomingUnguarded(ReceiveQueue& queue);
  // Runs one transfer step; a lost connection or a broken stream closes the
  // socket and leaves as an ApiConnectionException in the user's terms.
  template <typename Step>
  decltype(auto) guarded(Step&& step);
  void closeAfterFailure(const std::string& reason, const std::string& detail);


  std::shared_ptr<HandleTcpIp> handle_;
  std::unique_ptr<WriteBufferTcpIp> current_;
  std::unique_ptr<WriteBufferTcpIp> inFlight_;
  std::unique_ptr<session_protocol::StateEngine> engine_;
  FrameReader reader_;
  BufferRelease release_;
  std::vector<std::uint8_t> payload_;
  std::function<void()> writeWaitDrain_;
  std::chrono::milliseconds writeStallLimit_{std::chrono::hours(1)};
  // Bytes of the writes finished before the one in flight.
  std::uint64_t writtenBefore_ = 0;
  // What the write in flight had taken at its last progress, and when.
  std::uint64_t takenAtProgress_ = 0;
  std::chrono::steady_clock::time_point progressAt_;
  bool skipNextReceive_ = false;
  std::string peerName_;
  // Why the connection ended; empty while it is open.
  std::optional<std::string> closedBecause_;
};

}  // namespace qorvex
