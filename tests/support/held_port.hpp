#pragma once
// A port on 127.0.0.1 kept for one test. A socket bound to it with
// SO_REUSEADDR, never listening, keeps other processes' binds and outgoing
// connections off it, while a server whose listener sets SO_REUSEADDR (the
// simulated server's does) binds beside it. A server stopped and started
// again on the port then finds it free, however busy the machine: without
// the hold another test's connection could take it in between.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qorvex::test {

class HeldPort {
public:
  // A free port.
  HeldPort() : HeldPort(0) {}
  // `port`, which nothing may listen on now; 0: a free one.
  explicit HeldPort(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (fd_ < 0) throw std::runtime_error("socket");
    const int one = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(fd_);
      throw std::runtime_error("cannot hold port " + std::to_string(port));
    }
    port_ = ntohs(address.sin_port);
  }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  ~HeldPort() { ::close(fd_); }

  std::uint16_t port() const { return port_; }

private:
  int fd_;
  std::uint16_t port_ = 0;
};

}  // namespace qorvex::test
