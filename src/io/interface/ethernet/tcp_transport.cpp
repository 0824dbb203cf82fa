#include "io/interface/ethernet/tcp_transport.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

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

void HandleTcpIp::connect(const tcp::endpoint& endpoint, std::chrono::milliseconds timeout) {
  QX_LOG(status) << "Opening session: " << endpoint.address().to_string();
  socket_.open(endpoint.protocol());
  // The loopback fast path is a request of another platform's socket
  // interface; Linux has no such request, so the step is skipped.
  socket_.set_option(tcp::no_delay(true));
  socket_.set_option(asio::socket_base::reuse_address(true));

  std::optional<boost::system::error_code> result;
  socket_.async_connect(endpoint, [&result](const boost::system::error_code& ec) { result = ec; });
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!result) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    runOneFor(deadline - now);
  }
  if (!result) {
    boost::system::error_code ignored;
    socket_.close(ignored);
    while (!result) runOne();
    QX_THROW(QXTimeoutException("timed out after " + std::to_string(timeout.count()) + " ms"));
  }
  if (*result) QX_THROW(QXSocketException(result->message()));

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
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!result) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    runOneFor(deadline - now);
  }
  if (!result) {
    socket_.cancel();
    while (!result) runOne();
    return false;
  }
  if (*result) handleError(result->value(), "Read");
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
  auto event = event_;
  asio::async_write(handle_->socket(), gatherList_,
                    [event](const boost::system::error_code& ec, std::size_t bytes) {
                      event->finished = true;
                      event->error = ec.value();
                      event->bytes = bytes;
                    });
  pending = true;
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

void ReadBufferTcpIp::readAsync() {
  throwIfTransferPending();
  if (!storage_) storage_ = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[requestSize]);
  bytes = requestSize;
  readPosition = 0;
  event_->reset();
  auto event = event_;
  auto storage = storage_;
  handle_->socket().async_receive(
      asio::buffer(storage_.get(), requestSize),
      [event, storage](const boost::system::error_code& ec, std::size_t n) {
        event->finished = true;
        event->bytes = n;
        // A receive of 0 bytes is the end of the stream.
        event->error = ec ? ec.value() : (n == 0 ? 2 : 0);
      });
  pending = true;
}

void ReadBufferTcpIp::afterWait() {
  bytes = event_->bytes;
  readPosition = 0;
}

void waitAsync(TransferBufferTcpIp& buffer, const char* operationName) {
  HandleTcpIp& handle = *buffer.handle_;
  auto event = buffer.event_;
  if (buffer.pending) {
    buffer.pending = false;
    // A transfer whose handler already ran needs no further look at the socket.
    if (!event->finished) handle.pollOnce();
  }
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
    handle.runOne();
    if (event->timedOut) {
      if (!buffer.timeoutReported) {
        QX_LOG(error) << "Timeout during TCP " << operationName << ".";
        buffer.timeoutReported = true;
      }
      while (!event->finished) {
        // Blocks until a completion arrives instead of ticking every 5 ms.
        handle.runOne();
      }
      break;
    }
  }
  if (!event->timedOut) {
    if (armed) {
      handle.watchdog().cancel();
    } else if (buffer.timeoutReported) {
      QX_LOG(error) << "Recovered from timeout during TCP " << operationName << ".";
      buffer.timeoutReported = false;
    }
  }
  if (event->error != 0) handleError(event->error, operationName);
  buffer.afterWait();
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
