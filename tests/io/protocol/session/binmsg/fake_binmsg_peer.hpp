#pragma once
// A scripted binmsg server on 127.0.0.1 for tests of the client: it sends a
// hello line, reads the client's answer, then hands every received frame to
// a handler on its own thread. Every wait has a time-out.
#include "io/protocol/session/binmsg/binmsg_frame.hpp"

#include <boost/asio.hpp>
#include <sys/socket.h>

#include <atomic>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qorvex::test {

struct PeerFrame {
  std::uint16_t type = 0;
  std::uint16_t reference = 0;
  std::vector<std::uint8_t> body;  // everything after the 12-byte header
};

inline std::vector<std::uint8_t> makeFrame(std::uint16_t type, std::uint16_t reference,
                                           const std::vector<std::uint8_t>& body = {}) {
  std::vector<std::uint8_t> out;
  binmsg::appendHeader(out, binmsg::FrameHeader{type, static_cast<std::uint32_t>(body.size() + 12), reference});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Body of a node data message.
inline std::vector<std::uint8_t> nodeData(std::uint16_t valueType, std::uint32_t count, const std::string& path,
                                          const std::vector<std::uint8_t>& values) {
  std::vector<std::uint8_t> b;
  binmsg::appendU16(b, valueType);
  binmsg::appendU32(b, count);
  binmsg::appendU16(b, static_cast<std::uint16_t>(path.size()));
  binmsg::appendRawBytes(b, path.data(), path.size());
  b.insert(b.end(), values.begin(), values.end());
  return b;
}

inline std::vector<std::uint8_t> u32Body(std::uint32_t v) {
  std::vector<std::uint8_t> b;
  binmsg::appendU32(b, v);
  return b;
}

class FakeBinmsgPeer {
public:
  using Handler = std::function<void(const PeerFrame&, FakeBinmsgPeer&)>;

  // `hello` is sent as the first line (a line feed is added); with
  // `acknowledge` the hello acknowledgement frame follows the client's answer.
  explicit FakeBinmsgPeer(std::string hello = "qxDataServer V23.02 revision 230241338", bool acknowledge = true)
      : hello_(std::move(hello)), acknowledge_(acknowledge), acceptor_(context_) {
    using boost::asio::ip::tcp;
    acceptor_.open(tcp::v4());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { run(); });
  }

  ~FakeBinmsgPeer() { stop(); }

  std::uint16_t port() const noexcept { return port_; }
  void setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  // Sends raw bytes to the client (from any thread); the error of the write.
  boost::system::error_code send(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(writeMutex_);
    if (!socket_) return boost::asio::error::not_connected;
    boost::system::error_code ec;
    boost::asio::write(*socket_, boost::asio::buffer(bytes), ec);
    return ec;
  }
  void sendFrame(std::uint16_t type, std::uint16_t reference, const std::vector<std::uint8_t>& body = {}) {
    send(makeFrame(type, reference, body));
  }

  // Closes the client's connection (FIN) and waits until it is closed.
  void closeClient() { endClient(Ending::close); }
  // Resets the client's connection (RST instead of FIN) and waits.
  void resetClient() { endClient(Ending::reset); }

  // Waits until `n` frames have been received; false on time-out.
  bool waitForFrames(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return frames_.size() >= n; });
  }
  std::vector<PeerFrame> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::string clientHelloReply() {
    std::lock_guard lock(mutex_);
    return clientReply_;
  }
  // Raw bytes received after the hello reply, in arrival order.
  std::vector<std::uint8_t> rawReceived() {
    std::lock_guard lock(mutex_);
    return raw_;
  }

  void stop() {
    if (stopped_.exchange(true)) return;
    boost::system::error_code ec;
    // A blocking accept does not wake when the acceptor closes: knock. The
    // acceptor itself is closed by the peer's thread, which owns it.
    boost::asio::io_context knockContext;
    boost::asio::ip::tcp::socket knock(knockContext);
    if (!accepted_)
      knock.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), port_), ec);
    requestEnding(Ending::close);
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(writeMutex_);
    socket_.reset();
  }

private:
  enum class Ending { none, close, reset };

  // The socket belongs to the peer's thread, which may be blocked reading
  // it: other threads only shut its receiving side down (a system call on
  // the descriptor, which wakes that read) and leave the closing to it.
  void requestEnding(Ending how) {
    if (std::this_thread::get_id() == thread_.get_id()) {
      closeOnPeerThread(how);
      return;
    }
    std::lock_guard lock(writeMutex_);
    if (!socket_) return;
    ending_ = how;
    ::shutdown(nativeSocket_, SHUT_RD);
  }
  void endClient(Ending how) {
    requestEnding(how);
    std::unique_lock lock(writeMutex_);
    closedCv_.wait_for(lock, std::chrono::seconds(5), [&] { return !socket_; });
  }
  void closeOnPeerThread(Ending how) {
    std::shared_ptr<boost::asio::ip::tcp::socket> socket;
    {
      std::lock_guard lock(writeMutex_);
      socket = std::move(socket_);
      socket_.reset();
    }
    if (!socket) return;
    boost::system::error_code ec;
    if (how == Ending::reset) {
      socket->set_option(boost::asio::socket_base::linger(true, 0), ec);
    } else {
      socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    }
    socket->close(ec);
    closedCv_.notify_all();
  }
  // The reading loop ended: carry out what was asked for, or just close.
  void finishClient() {
    Ending how;
    {
      std::lock_guard lock(writeMutex_);
      how = ending_;
    }
    closeOnPeerThread(how == Ending::none ? Ending::close : how);
  }

  void run() {
    serve();
    finishClient();
  }

  void serve() {
    using boost::asio::ip::tcp;
    boost::system::error_code ec;
    auto socket = std::make_shared<tcp::socket>(context_);
    acceptor_.accept(*socket, ec);
    accepted_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    if (ec) return;
    socket->set_option(tcp::no_delay(true), ec);
    {
      // Checked under the lock that stop() takes to end the client, so that
      // a stop between the accept and this point is not missed.
      std::lock_guard lock(writeMutex_);
      if (stopped_) return;
      socket_ = socket;
      nativeSocket_ = socket->native_handle();
    }
    if (hello_.empty()) {
      // Stays connected without a word until it is ended.
      char c;
      boost::asio::read(*socket, boost::asio::buffer(&c, 1), ec);
      return;
    }
    const std::string line0 = hello_ + "\n";
    send(std::vector<std::uint8_t>(line0.begin(), line0.end()));
    // The client's answer is one text line.
    std::string line;
    char c;
    while (true) {
      if (boost::asio::read(*socket, boost::asio::buffer(&c, 1), ec) != 1) return;
      if (c == '\n') break;
      line += c;
    }
    {
      std::lock_guard lock(mutex_);
      clientReply_ = line;
    }
    if (acknowledge_) sendFrame(1, 0);
    std::vector<std::uint8_t> header(12);
    while (true) {
      if (boost::asio::read(*socket, boost::asio::buffer(header), ec) != 12) return;
      const auto h = binmsg::decodeHeader(header.data());
      PeerFrame frame{h.type, h.reference, std::vector<std::uint8_t>(h.length >= 12 ? h.length - 12 : 0)};
      if (!frame.body.empty() && boost::asio::read(*socket, boost::asio::buffer(frame.body), ec) != frame.body.size())
        return;
      Handler handler;
      {
        // Recorded before the handler answers, so that a client that got
        // its reply always finds its request here.
        std::lock_guard lock(mutex_);
        raw_.insert(raw_.end(), header.begin(), header.end());
        raw_.insert(raw_.end(), frame.body.begin(), frame.body.end());
        frames_.push_back(frame);
        handler = handler_;
      }
      cv_.notify_all();
      if (handler) handler(frame, *this);
    }
  }

  std::string hello_;
  bool acknowledge_;
  boost::asio::io_context context_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::mutex writeMutex_;
  std::condition_variable cv_;
  Handler handler_;
  std::vector<PeerFrame> frames_;
  std::vector<std::uint8_t> raw_;
  std::string clientReply_;
  std::shared_ptr<boost::asio::ip::tcp::socket> socket_;
  int nativeSocket_ = -1;
  Ending ending_ = Ending::none;
  std::condition_variable closedCv_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> accepted_{false};
};

// The path string at the start of a request body.
inline std::string bodyPath(const PeerFrame& frame) {
  if (frame.body.size() < 2) return {};
  const std::uint16_t n = binmsg::loadU16(frame.body.data());
  return std::string(reinterpret_cast<const char*>(frame.body.data() + 2), std::min<std::size_t>(n, frame.body.size() - 2));
}

}  // namespace qorvex::test
