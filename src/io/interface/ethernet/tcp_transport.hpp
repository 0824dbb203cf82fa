#pragma once
// The byte transport under the binmsg socket session: one TCP connection
// with an I/O context of its own that no thread runs by itself. The caller's
// thread drives it (run once, poll once), so completion handlers need no lock.
// Between asynchronous operations the socket stays in blocking mode, so that
// a caller waiting for a reply receives it in the same call that waits.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/exception/info.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qorvex {

class HandleTcpIp {
public:
  HandleTcpIp();
  ~HandleTcpIp();
  HandleTcpIp(const HandleTcpIp&) = delete;
  HandleTcpIp& operator=(const HandleTcpIp&) = delete;

  boost::asio::io_context& context() noexcept { return context_; }
  boost::asio::ip::tcp::socket& socket() noexcept { return socket_; }
  boost::asio::steady_timer& watchdog() noexcept { return watchdog_; }

  // Opens the socket, sets its options and connects within `timeout`.
  // Throws QXSocketException for a failed connect, QXTimeoutException when
  // it did not complete within `timeout`, the system error otherwise.
  void connect(const boost::asio::ip::tcp::endpoint& endpoint, std::chrono::milliseconds timeout);
  // The peer's first text line without its line feed. Anything after the line
  // feed in the same read is discarded; a peer that closes after a line
  // without its feed gives that. Returns false when no line came within
  // `timeout`; throws the transfer exceptions when the peer fails.
  bool readLine(std::string& line, std::chrono::milliseconds timeout);

  // Runs at most one ready handler without blocking.
  std::size_t pollOnce();
  // Blocks until one handler has run.
  std::size_t runOne();
  // Blocks until one handler has run or `limit` has passed.
  std::size_t runOneFor(std::chrono::nanoseconds limit);
  // Blocks until the socket has something to read (or has failed) or
  // `limit` has passed: one system call, no I/O context involved.
  void waitReadable(std::chrono::nanoseconds limit);
  // Runs the I/O context until `result` is set or `timeout` passed, in slices
  // between which the caller may give up; true when it did.
  bool runUntil(const std::optional<boost::system::error_code>& result, std::chrono::milliseconds timeout);
  // Receives at most `size` bytes, never through the I/O context. A zero
  // `wait` takes only what is there; otherwise the call blocks until bytes
  // come, the stream ends or `wait` has passed. Nothing received in time is
  // `would_block`; the end of the stream is `eof`.
  std::size_t receive(void* data, std::size_t size, std::chrono::nanoseconds wait, boost::system::error_code& ec);
  // Puts the socket back into blocking mode once an asynchronous operation
  // on it has completed (asio leaves it non-blocking).
  void blockingAgain() noexcept;
  // Shuts the socket down in both directions and closes it.
  void close() noexcept;
  // The peer has ended its side of the stream (or reset it): nothing more
  // will come, whatever is still unread. Looks without waiting or reading.
  bool peerHasClosed() noexcept;

  // The watchdog period of transfer waits (10 s; tests shorten it).
  std::chrono::nanoseconds watchdogPeriod{std::chrono::seconds(10)};
  bool watchdogArmed = false;

private:
  // Sets the socket's receive time-out so that a blocking receive ends
  // within `wait`; false when the wait is too short for the kernel's timer
  // granularity and must be bounded otherwise.
  bool boundBlockingReceive(std::chrono::nanoseconds wait);

  // The receive time-out now set on the socket (zero: none).
  std::chrono::nanoseconds receiveTimeout_{0};
  boost::asio::io_context context_{1};
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer watchdog_;
};

// Completion record of one buffer's transfer; shared with its handlers.
struct EventHandleTcpIp {
  bool finished = true;
  // Of a write: what the socket has taken so far, the whole once finished.
  std::uint64_t bytes = 0;
  int error = 0;
  bool timedOut = false;
  void reset() noexcept {
    finished = false;
    bytes = 0;
    error = 0;
    timedOut = false;
  }
};

// What the two buffer kinds share for waitAsync.
class TransferBufferTcpIp {
public:
  explicit TransferBufferTcpIp(std::shared_ptr<HandleTcpIp> handle)
      : handle_(std::move(handle)), event_(std::make_shared<EventHandleTcpIp>()) {}
  virtual ~TransferBufferTcpIp() = default;

  bool pending = false;
  bool timeoutReported = false;
  const EventHandleTcpIp& event() const noexcept { return *event_; }

protected:
  friend void waitAsync(TransferBufferTcpIp& buffer, const char* operationName);
  void throwIfTransferPending() const;

  std::shared_ptr<HandleTcpIp> handle_;
  std::shared_ptr<EventHandleTcpIp> event_;
};

class WriteBufferTcpIp : public TransferBufferTcpIp {
public:
  static constexpr std::size_t kMaxEntries = 64;
  static constexpr std::uint64_t kCapacity = 0x20000;

  explicit WriteBufferTcpIp(std::shared_ptr<HandleTcpIp> handle);

  std::vector<std::vector<std::uint8_t>> entries;
  std::size_t count = 0;
  std::uint64_t totalBytes = 0;
  std::uint64_t capacity = kCapacity;

  // The entry at index `count`, cleared, for the caller to fill.
  std::vector<std::uint8_t>& nextEntry();
  void startWrite();
  void reset();

private:
  std::vector<boost::asio::const_buffer> gatherList_;
};

// Receives are taken from the socket when the reader asks, without an
// outstanding operation in the I/O context: a reply that is already there
// costs one receive, and waiting for one is that same receive, blocking.
class ReadBufferTcpIp : public TransferBufferTcpIp {
public:
  static constexpr std::uint64_t kRequestSize = 0x100000;

  ReadBufferTcpIp(std::shared_ptr<HandleTcpIp> handle, std::uint64_t requestSize = kRequestSize);
  ~ReadBufferTcpIp() override;

  // Takes what the socket holds now, at most requestSize bytes, without
  // waiting: true when bytes came, false when there were none. The end of
  // the stream and failed receives raise through handleError.
  bool receiveNow() { return receiveWithin(std::chrono::nanoseconds::zero()); }
  // As receiveNow, waiting up to `wait` for the first bytes.
  bool receiveWithin(std::chrono::nanoseconds wait);
  void empty() noexcept {
    bytes = 0;
    readPosition = 0;
  }
  const std::uint8_t* data() const noexcept { return storage_.get(); }
  bool hasUnreadData() const noexcept { return readPosition < bytes; }

  std::size_t readPosition = 0;
  std::uint64_t requestSize;
  std::uint64_t bytes = 0;

private:
  std::unique_ptr<std::uint8_t[]> storage_;
};

// Waits for the buffer's outstanding transfer and raises its error. A
// transfer slower than the watchdog period is logged, never abandoned by
// this wait; the caller may give it up between slices (WaitInterrupted),
// leaving it pending and unfinished.
void waitAsync(TransferBufferTcpIp& buffer, const char* operationName);
// Raises the transfer exception for an error value; the value travels with
// it as TransferErrorValue.
[[noreturn]] void handleError(int errorValue, const char* operationName);

using TransferErrorValue = boost::error_info<struct TransferErrorValueTag, int>;
// What a failed transfer means to the user: "the server closed it", "the
// server reset it" or the system's own text of the error.
std::string describeLostConnection(int errorValue);

}  // namespace qorvex
