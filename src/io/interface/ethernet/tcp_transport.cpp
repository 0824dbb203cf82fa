#include "io/interface/ethernet/tcp_transport.hpp"

#include "logging/logger.hpp"
#include "threading/interrupt_check.hpp"
#include "utils/exception/qx_exception.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <istream>
#include <optional>
#include <thread>

namespace qorvex {

namespace asio = boost::asio;
using asio::ip::tcp;

HandleTcpIp::HandleTcpIp() : socket_(context_), watchdog_(context_) {}

HandleTcpIp::~HandleTcpIp() { close(); }

void HandleTcpIp::close() noexcept {
  boost::system::error_code ignored;
  if (socket_.is_open()) {
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }
}

bool HandleTcpIp::peerHasClosed() noexcept {
  if (!socket_.is_open()) return true;
  // POLLRDHUP reports the peer's end even while received data waits unread.
  pollfd watched{socket_.native_handle(), POLLRDHUP, 0};
  if (::poll(&watched, 1, 0) <= 0) return false;
  return (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::size_t HandleTcpIp::pollOnce() {
  context_.restart();
  return context_.poll_one();
}

std::size_t HandleTcpIp::runOne() {
  context_.restart();
  return context_.run_one();
}

std::size_t HandleTcpIp::runOneFor(std::chrono::nanoseconds limit) {
  context_.restart();
  return context_.run_one_for(limit);
}

bool HandleTcpIp::runUntil(const std::optional<boost::system::error_code>& result, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!result) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const auto limit = threading::interruptSlice(deadline - now);
    runOneFor(limit);
    if (!result && limit < deadline - now && threading::interruptRequested()) return true;
  }
  return false;
}

void HandleTcpIp::waitReadable(std::chrono::nanoseconds limit) {
  if (!socket_.is_open()) return;
  pollfd watched{socket_.native_handle(), POLLIN, 0};
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  const timespec timeout{static_cast<time_t>(seconds.count()), static_cast<long>((limit - seconds).count())};
  // An interrupted wait simply ends early; the caller looks again.
  ::ppoll(&watched, 1, &timeout, nullptr);
}

namespace {
using std::chrono::nanoseconds;
// The kernel counts a receive time-out in timer ticks, rounds it up to whole
// ticks and may fire it up to an eighth late (timer wheel granularity); the
// time-out set leaves that much room below the caller's limit.
constexpr nanoseconds kTickRoom = std::chrono::milliseconds(20);
// Shorter waits are bounded by ppoll, which keeps to the limit exactly.
constexpr nanoseconds kShortestBlockingReceive = std::chrono::milliseconds(50);
// Longer waits simply end and are waited again by the caller.
constexpr nanoseconds kLongestBlockingReceive = std::chrono::hours(1);

nanoseconds latestEnd(nanoseconds receiveTimeout) { return receiveTimeout + receiveTimeout / 8 + kTickRoom; }
}  // namespace

bool HandleTcpIp::boundBlockingReceive(nanoseconds wait) {
  wait = std::min(wait, kLongestBlockingReceive);
  if (receiveTimeout_ > nanoseconds::zero() && latestEnd(receiveTimeout_) <= wait) return true;
  if (wait < kShortestBlockingReceive) return false;
  // Somewhat below the largest time-out that fits, so that the following
  // waits of about the same length keep it without another system call.
  const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>((wait - kTickRoom) * 7 / 8);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const timeval value{static_cast<time_t>(seconds.count()), static_cast<suseconds_t>((timeout - seconds).count())};
  if (::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) return false;
  receiveTimeout_ = timeout;
  return true;
}

std::size_t HandleTcpIp::receive(void* data, std::size_t size, nanoseconds wait, boost::system::error_code& ec) {
  ec.clear();
  int flags = MSG_DONTWAIT;
  if (wait > nanoseconds::zero()) {
    // A blocking receive bounded by the socket's receive time-out waits and
    // takes the bytes in one system call; while asio keeps the socket
    // non-blocking, or for a short wait, ppoll bounds the wait instead.
    if (!socket_.native_non_blocking() && boundBlockingReceive(wait))
      flags = 0;
    else
      waitReadable(wait);
  }
  const ssize_t n = ::recv(socket_.native_handle(), data, size, flags);
  if (n > 0) return static_cast<std::size_t>(n);
  if (n == 0) {
    if (size > 0) ec = asio::error::eof;
    return 0;
  }
  // A time-out and an interrupted wait both mean "nothing yet": the caller looks again.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
    ec = asio::error::would_block;
  else
    ec.assign(errno, boost::system::system_category());
  return 0;
}

void HandleTcpIp::blockingAgain() noexcept {
  boost::system::error_code ignored;
  if (socket_.is_open() && socket_.native_non_blocking()) socket_.native_non_blocking(false, ignored);
}

void HandleTcpIp::connect(const tcp::endpoint& endpoint, std::chrono::milliseconds timeout) {
  QX_LOG(status) << "Opening session: " << endpoint.address().to_string();
  socket_.open(endpoint.protocol());
  // The loopback fast path is a request of another platform's socket
  // interface; Linux has no such request, so the step is skipped.
  socket_.set_option(tcp::no_delay(true));
  socket_.set_option(asio::socket_base::reuse_address(true));

  std::optional<boost::system::error_code> result;
  socket_.async_connect(endpoint, [&result](const boost::system::error_code& ec) { result = ec; });
  const bool interrupted = runUntil(result, timeout);
  if (!result) {
    boost::system::error_code ignored;
    socket_.close(ignored);
    while (!result) runOne();
    if (interrupted) throw threading::WaitInterrupted();
    QX_THROW(QXTimeoutException("timed out after " + std::to_string(timeout.count()) + " ms"));
  }
  if (*result) QX_THROW(QXSocketException(result->message()));

  // Receives and the first attempt of every write go straight to the socket
  // and ask not to block themselves (MSG_DONTWAIT); only a waiting receive blocks.
  blockingAgain();
  socket_.set_option(asio::socket_base::send_buffer_size(1048576));
  socket_.set_option(asio::socket_base::receive_buffer_size(1048576));
  asio::socket_base::send_buffer_size sendSize;
  asio::socket_base::receive_buffer_size receiveSize;
  tcp::no_delay noDelay;
  socket_.get_option(sendSize);
  socket_.get_option(receiveSize);
  socket_.get_option(noDelay);
  QX_LOG(debug) << "Send buffer size (SOL_SOCKET/SO_SNDBUF): " << sendSize.value();
  QX_LOG(debug) << "Receive buffer size (SOL_SOCKET/SO_RCVBUF): " << receiveSize.value();
  QX_LOG(debug) << "No delay (IPPROTO_TCP/TCP_NODELAY): " << std::boolalpha << noDelay.value();
}

bool HandleTcpIp::readLine(std::string& line, std::chrono::milliseconds timeout) {
  // A peer that never ends its line must not make the buffer grow without bound.
  asio::streambuf buffer(65536);
  std::optional<boost::system::error_code> result;
  asio::async_read_until(socket_, buffer, '\n',
                         [&result](const boost::system::error_code& ec, std::size_t) { result = ec; });
  const bool interrupted = runUntil(result, timeout);
  if (!result) {
    socket_.cancel();
    while (!result) runOne();
    blockingAgain();
    if (interrupted) throw threading::WaitInterrupted();
    return false;
  }
  blockingAgain();
  // A peer that wrote something and closed gets its words read: what it
  // sent tells the caller what it is.
  const bool lastWords = *result == boost::asio::error::eof && buffer.size() > 0;
  if (*result && !lastWords) handleError(result->value(), "Read");
  std::istream in(&buffer);
  std::getline(in, line);
  return true;
}

void TransferBufferTcpIp::throwIfTransferPending() const {
  if (pending) QX_THROW(QXIOException("Transfer is still pending!"));
}

WriteBufferTcpIp::WriteBufferTcpIp(std::shared_ptr<HandleTcpIp> handle) : TransferBufferTcpIp(std::move(handle)) {
  entries.resize(kMaxEntries);
  gatherList_.reserve(kMaxEntries);
}

std::vector<std::uint8_t>& WriteBufferTcpIp::nextEntry() {
  auto& entry = entries.at(count);
  entry.clear();
  return entry;
}

void WriteBufferTcpIp::startWrite() {
  gatherList_.clear();
  for (std::size_t i = 0; i < count; ++i) gatherList_.emplace_back(entries[i].data(), entries[i].size());
  throwIfTransferPending();
  event_->reset();
  pending = true;
  // Most writes fit into the socket's send buffer: they leave with this one
  // call and have no completion to wait for. Only what the socket did not
  // take goes through the I/O context.
  std::array<iovec, kMaxEntries> pieces;
  for (std::size_t i = 0; i < gatherList_.size(); ++i)
    pieces[i] = iovec{const_cast<void*>(gatherList_[i].data()), gatherList_[i].size()};
  msghdr message{};
  message.msg_iov = pieces.data();
  message.msg_iovlen = gatherList_.size();
  const ssize_t sent = ::sendmsg(handle_->socket().native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    event_->finished = true;
    event_->error = errno;
    return;
  }
  const std::size_t alreadySent = sent < 0 ? 0 : static_cast<std::size_t>(sent);
  if (alreadySent == totalBytes) {
    event_->finished = true;
    event_->bytes = alreadySent;
    return;
  }
  std::size_t skip = alreadySent;
  std::size_t first = 0;
  while (first < gatherList_.size() && skip >= gatherList_[first].size()) skip -= gatherList_[first++].size();
  gatherList_.erase(gatherList_.begin(), gatherList_.begin() + static_cast<std::ptrdiff_t>(first));
  if (!gatherList_.empty()) gatherList_.front() += skip;
  event_->bytes = alreadySent;
  auto event = event_;
  // The handler runs inside the handle's own I/O context, so the handle outlives it.
  HandleTcpIp* handle = handle_.get();
  // The bytes taken so far are noted between the pieces of the write, so
  // that a waiter can tell a slow reader from one that stopped.
  asio::async_write(handle_->socket(), gatherList_,
                    [event, alreadySent](const boost::system::error_code& error, std::size_t bytes) {
                      event->bytes = alreadySent + bytes;
                      return asio::transfer_all()(error, bytes);
                    },
                    [event, alreadySent, handle](const boost::system::error_code& error, std::size_t bytes) {
                      handle->blockingAgain();
                      event->finished = true;
                      event->error = error.value();
                      event->bytes = alreadySent + bytes;
                    });
}

void WriteBufferTcpIp::reset() {
  for (std::size_t i = 0; i < count; ++i) entries[i].clear();
  gatherList_.clear();
  count = 0;
  totalBytes = 0;
}

ReadBufferTcpIp::ReadBufferTcpIp(std::shared_ptr<HandleTcpIp> handle, std::uint64_t size)
    : TransferBufferTcpIp(std::move(handle)), requestSize(size) {}

ReadBufferTcpIp::~ReadBufferTcpIp() = default;

bool ReadBufferTcpIp::receiveWithin(std::chrono::nanoseconds wait) {
  throwIfTransferPending();
  // Not zeroed: a receive touches only the pages its bytes land in.
  if (!storage_) storage_ = std::make_unique_for_overwrite<std::uint8_t[]>(requestSize);
  boost::system::error_code ec;
  const std::size_t n = handle_->receive(storage_.get(), requestSize, wait, ec);
  if (ec == asio::error::would_block) return false;
  // The end of the stream is recorded as the value 2, as a receive of 0 bytes.
  if (ec == asio::error::eof || (!ec && n == 0)) handleError(2, "Read");
  if (ec) handleError(ec.value(), "Read");
  bytes = n;
  readPosition = 0;
  return true;
}

namespace {
// Runs the transfer's I/O context for one slice of at most `limit`; gives
// the wait up when the caller asks between slices. The transfer stays
// unfinished and pending: its owner decides what a half-done transfer means.
void runTransferSlice(HandleTcpIp& handle, const EventHandleTcpIp& event, std::chrono::nanoseconds limit) {
  const std::chrono::nanoseconds slice = threading::interruptSlice(limit);
  handle.runOneFor(slice);
  if (!event.finished && slice < limit && threading::interruptRequested()) {
    handle.watchdog().cancel();
    throw threading::WaitInterrupted();
  }
}
}  // namespace

void waitAsync(TransferBufferTcpIp& buffer, const char* operationName) {
  HandleTcpIp& handle = *buffer.handle_;
  auto event = buffer.event_;
  // A transfer whose handler already ran needs no further look at the socket.
  if (buffer.pending && !event->finished) handle.pollOnce();
  // No time-out of its own: a slow peer is logged, never abandoned.
  constexpr std::chrono::hours kUnbounded{1};
  bool armed = false;
  while (!event->finished) {
    if (!armed) {
      handle.watchdog().expires_after(handle.watchdogPeriod);
      handle.watchdog().async_wait([event](const boost::system::error_code& ec) {
        if (ec) return;
        event->timedOut = true;
        if (!event->finished) {
          QX_LOG(warning) << "Timeout is over but transfer is not marked as finished!";
        }
      });
      armed = true;
    }
    runTransferSlice(handle, *event, kUnbounded);
    if (event->timedOut) {
      if (!buffer.timeoutReported) {
        QX_LOG(error) << "Timeout during TCP " << operationName << ".";
        buffer.timeoutReported = true;
      }
      while (!event->finished) runTransferSlice(handle, *event, kUnbounded);
      break;
    }
  }
  buffer.pending = false;
  if (!event->timedOut) {
    if (armed) {
      handle.watchdog().cancel();
    } else if (buffer.timeoutReported) {
      QX_LOG(error) << "Recovered from timeout during TCP " << operationName << ".";
      buffer.timeoutReported = false;
    }
  }
  if (event->error != 0) handleError(event->error, operationName);
}

namespace {
std::string errorName(int value) {
  if (value == static_cast<int>(boost::asio::error::connection_reset)) return "boost::asio::error::connection_reset";
  if (value == 2) return "boost::system::errc::no_such_file_or_directory";
  return std::to_string(value);
}
}  // namespace

void handleError(int errorValue, const char* operationName) {
  const std::string op(operationName);
  const TransferErrorValue value(errorValue);
  if (errorValue == 2)
    QX_THROW(QXIOConnectionResetException("Connection lost. Remote error " + errorName(errorValue) +
                                           " during waitAsync() of " + op + ".") << value);
  if (errorValue == static_cast<int>(boost::asio::error::connection_reset))
    QX_THROW(QXIOConnectionResetException("Connection reset by peer. Error " + errorName(errorValue)) << value);
  QX_THROW(QXIOInternalException("Connection lost. " + op + " error " + errorName(errorValue) + " during waitAsync().")
           << value);
}

std::string describeLostConnection(int errorValue) {
  // Value 2 is how a receive of 0 bytes (end of stream) is recorded.
  if (errorValue == 2 || errorValue == static_cast<int>(boost::asio::error::broken_pipe))
    return "the server closed it";
  if (errorValue == static_cast<int>(boost::asio::error::connection_reset)) return "the server reset it";
  return boost::system::error_code(errorValue, boost::system::system_category()).message();
}

}  // namespace qorvex
