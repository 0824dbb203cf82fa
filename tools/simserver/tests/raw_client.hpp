#pragma once
// A minimal binmsg client for the server's tests: plain sockets, frames built
// by hand, and a time-out on every read.
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qorvex::simserver::test {

using Bytes = std::vector<std::uint8_t>;

// Little-endian body builder, independent of the server's codec.
struct Body {
  Bytes bytes;
  Body& u8(std::uint8_t v) { bytes.push_back(v); return *this; }
  Body& u16(std::uint16_t v) { return le(v, 2); }
  Body& u32(std::uint32_t v) { return le(v, 4); }
  Body& u64(std::uint64_t v) { return le(v, 8); }
  Body& i64(std::int64_t v) { return le(static_cast<std::uint64_t>(v), 8); }
  Body& f64(double v) { std::uint64_t b; std::memcpy(&b, &v, 8); return le(b, 8); }
  Body& str(const std::string& s) { u16(static_cast<std::uint16_t>(s.size())); bytes.insert(bytes.end(), s.begin(), s.end()); return *this; }
  Body& arr(const std::string& s) { u32(static_cast<std::uint32_t>(s.size())); bytes.insert(bytes.end(), s.begin(), s.end()); return *this; }
  Body& raw(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); return *this; }
  Body& le(std::uint64_t v, int n) { for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i))); return *this; }
  operator Bytes() const { return bytes; }
};

struct RxFrame {
  std::uint16_t type = 0;
  std::uint16_t reference = 0;
  Bytes body;
  // Field readers over the body (throw when short).
  std::uint64_t le(std::size_t at, int n) const {
    if (at + static_cast<std::size_t>(n) > body.size()) throw std::out_of_range("frame body too short");
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(body[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
  }
  std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(le(at, 2)); }
  std::uint32_t u32(std::size_t at) const { return static_cast<std::uint32_t>(le(at, 4)); }
  std::uint64_t u64(std::size_t at) const { return le(at, 8); }
  std::int64_t i64(std::size_t at) const { return static_cast<std::int64_t>(le(at, 8)); }
  double f64(std::size_t at) const { std::uint64_t b = le(at, 8); double d; std::memcpy(&d, &b, 8); return d; }
  // Node data: value type, count, path; values start at valuesAt().
  std::uint16_t valueType() const { return u16(0); }
  std::uint32_t count() const { return u32(2); }
  std::string path() const { std::size_t n = u16(6); if (8 + n > body.size()) throw std::out_of_range("path"); return std::string(body.begin() + 8, body.begin() + 8 + static_cast<long>(n)); }
  std::size_t valuesAt() const { return 8 + u16(6); }
  // Error frames: code and text.
  std::uint16_t errorCode() const { return u16(0); }
  std::string errorText() const { if (body.size() <= 2) return ""; std::size_t n = u32(2); return std::string(body.begin() + 6, body.begin() + 6 + static_cast<long>(n)); }
};

class RawClient {
public:
  static constexpr std::chrono::milliseconds kTimeout{5000};

  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawClient() { if (fd_ >= 0) ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Banner, proto line, acknowledgement. Returns the banner.
  std::string hello(const std::string& proto = "proto bin v4 r386048378") {
    std::string banner = readLine();
    sendRaw(proto + "\n");
    auto ack = readFrame();
    if (!ack || ack->type != 1) throw std::runtime_error("no hello acknowledgement");
    return banner;
  }

  std::string readLine(std::chrono::milliseconds timeout = kTimeout) {
    std::string line;
    for (;;) {
      auto b = readBytes(1, timeout);
      if (!b) throw std::runtime_error("no line");
      if ((*b)[0] == '\n') return line;
      line.push_back(static_cast<char>((*b)[0]));
    }
  }

  void sendRaw(const std::string& s) { sendRaw(Bytes(s.begin(), s.end())); }
  void sendRaw(const Bytes& b) {
    std::size_t sent = 0;
    while (sent < b.size()) {
      ssize_t n = ::send(fd_, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send");
      sent += static_cast<std::size_t>(n);
    }
  }
  static Bytes frame(std::uint16_t type, std::uint16_t reference, const Bytes& body = {}) {
    Body b;
    b.u16(type).u16(0).u32(static_cast<std::uint32_t>(12 + body.size())).u16(reference).u16(0).raw(body);
    return b;
  }
  void send(std::uint16_t type, std::uint16_t reference, const Bytes& body = {}) { sendRaw(frame(type, reference, body)); }

  // The next frame, or nothing after the time-out or at the end of the stream.
  // Once the first byte of a frame is in, the rest follows: it is waited for
  // with the generous time-out, not the caller's short poll (a loaded machine
  // may pause mid-frame, and a frame cut short would leave the reader out of
  // step with the stream).
  std::optional<RxFrame> readFrame(std::chrono::milliseconds timeout = kTimeout) {
    if (!readable(timeout)) return std::nullopt;
    auto h = readBytes(12, std::max(timeout, kTimeout));
    if (!h) return std::nullopt;  // cut short by the end of the stream
    RxFrame f;
    f.body = *h;
    f.type = f.u16(0);
    std::uint32_t length = f.u32(4);
    f.reference = f.u16(8);
    if (length < 12) throw std::runtime_error("bad frame length from server");
    auto body = readBytes(length - 12, std::max(timeout, kTimeout));
    if (!body) throw std::runtime_error("frame body missing");
    f.body = *body;
    return f;
  }
  // The next frame that is not unsolicited data (reference 0, type 15); the
  // data frames passed over go to the observer set by onStreamFrame.
  std::optional<RxFrame> readReply(std::chrono::milliseconds timeout = kTimeout) {
    for (;;) {
      auto f = readFrame(timeout);
      if (!f || !(f->type == 15 && f->reference == 0)) return f;
      if (onStream_) onStream_(*f);
    }
  }
  void onStreamFrame(std::function<void(const RxFrame&)> observer) { onStream_ = std::move(observer); }
  RxFrame expect(std::uint16_t type, std::uint16_t reference) {
    auto f = readReply();
    if (!f) throw std::runtime_error("no reply of type " + std::to_string(type));
    if (f->type != type || f->reference != reference)
      throw std::runtime_error("expected type " + std::to_string(type) + " ref " + std::to_string(reference) + ", got type " +
                               std::to_string(f->type) + " ref " + std::to_string(f->reference) +
                               (f->type == 16 ? " (" + f->errorText() + ")" : ""));
    return *f;
  }
  // True when the server closed the connection (end of stream or reset) within the time-out.
  bool closedByPeer(std::chrono::milliseconds timeout = kTimeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      std::uint8_t buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
    }
  }
  void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }
  // The socket, for readers that parse the stream themselves: only where
  // nothing was read ahead of the frames taken, or they would begin mid-stream.
  int fd() const {
    if (at_ != end_) throw std::logic_error("bytes read ahead would be skipped by a reader of the socket");
    return fd_;
  }
  // The client's own port: how the server tells this connection from others.
  std::uint16_t localPort() const {
    sockaddr_in addr{};
    socklen_t size = sizeof addr;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) throw std::runtime_error("getsockname");
    return ntohs(addr.sin_port);
  }

  // Whether a byte (or the end of the stream) is there to read within the time-out.
  bool readable(std::chrono::milliseconds timeout) {
    if (at_ < end_) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0))) > 0;
  }
  // Exactly n bytes, or nothing when the time-out passes or the peer closes
  // (what came of them stays for the next read).
  std::optional<Bytes> readBytes(std::size_t n, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (end_ - at_ < n) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      // Less than n bytes are left: move them to the front, make room behind.
      std::copy(in_.begin() + static_cast<long>(at_), in_.begin() + static_cast<long>(end_), in_.begin());
      end_ -= at_;
      at_ = 0;
      const std::size_t room = std::max(n - end_, readAhead_);
      if (in_.size() < end_ + room) in_.resize(end_ + room);
      ssize_t r = ::recv(fd_, in_.data() + end_, room, 0);
      if (r <= 0) return std::nullopt;
      end_ += static_cast<std::size_t>(r);
      ++receives_;
    }
    Bytes out(in_.begin() + static_cast<long>(at_), in_.begin() + static_cast<long>(at_ + n));
    at_ += n;
    return out;
  }
  std::size_t receives() const { return receives_; }
  // Receives take up to this much more than asked for: a stream of many
  // small frames then costs a receive per many frames, not several system
  // calls a frame, and the client keeps up with it on a busy machine.
  void readAhead(std::size_t bytes) { readAhead_ = bytes; }

private:
  int fd_ = -1;
  std::size_t readAhead_ = 0;
  std::size_t receives_ = 0;
  Bytes in_;  // received: taken up to at_, filled up to end_
  std::size_t at_ = 0, end_ = 0;
  std::function<void(const RxFrame&)> onStream_;
};

}  // namespace qorvex::simserver::test
