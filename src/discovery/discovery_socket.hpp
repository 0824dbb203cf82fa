#pragma once
// One socket of a discovery run: bound to one local address, sends the
// run's request to one port and keeps the datagrams that come back.
#include "discovery/discovery_message.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

namespace qorvex {

class MulticastDiscoveryInterface : public std::enable_shared_from_this<MulticastDiscoveryInterface> {
public:
  // Datagrams kept per socket and run; a flood beyond is counted, not kept.
  static constexpr std::size_t kMaxKeptDatagrams = 1024;

  MulticastDiscoveryInterface(boost::asio::io_context& ioContext, const boost::asio::ip::address& localAddress,
                              unsigned multicastHops, DiscoveryMessage request,
                              std::size_t maxKeptDatagrams = kMaxKeptDatagrams);
  virtual ~MulticastDiscoveryInterface() = default;
  MulticastDiscoveryInterface(const MulticastDiscoveryInterface&) = delete;
  MulticastDiscoveryInterface& operator=(const MulticastDiscoveryInterface&) = delete;

  // Never throws; isOpen tells whether the socket can be used.
  void open();
  bool isOpen() const { return socket_.is_open(); }
  void send(std::uint16_t port);
  void close();
  // Reads the kept datagrams, newest first, into entries().
  void parseAnswers();

  const DiscoveryEntries& entries() const noexcept { return entries_; }
  bool isLoopback() const noexcept { return localEndpoint_.address().is_loopback(); }
  const boost::asio::ip::address& destination() const noexcept { return destination_; }
  // The bound address and port (the port is the system's choice).
  boost::asio::ip::udp::endpoint boundEndpoint() const;
  std::size_t keptDatagrams() const noexcept { return answers_.size(); }

private:
  void startReceive();
  void onReceive(const boost::system::error_code& error, std::size_t length);

  boost::asio::ip::udp::socket socket_;
  boost::asio::ip::udp::endpoint localEndpoint_;
  boost::asio::ip::udp::endpoint senderEndpoint_;
  boost::asio::ip::address destination_;
  std::array<char, kDiscoveryDatagramSize> receiveBuffer_{};
  std::deque<std::pair<std::string, std::string>> answers_;  // (source, text), newest first
  DiscoveryMessage request_;
  std::string requestText_;
  DiscoveryEntries entries_;
  unsigned multicastHops_;
  std::size_t maxKept_;
  std::size_t dropped_ = 0;
  std::size_t strays_ = 0;
};

}  // namespace qorvex
