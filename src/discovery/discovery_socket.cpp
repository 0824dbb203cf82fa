#include "discovery/discovery_socket.hpp"

#include "logging/logger.hpp"

#include <boost/asio/ip/multicast.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/system/system_error.hpp>

#include <sstream>

namespace qorvex {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

constexpr int kReceiveBufferBytes = 204800;
const asio::ip::address kGroup = asio::ip::make_address("239.253.1.1");
const asio::ip::address kLoopbackDestination = asio::ip::make_address("127.0.0.1");

std::string endpointText(const udp::endpoint& e) {
  std::ostringstream s;
  s << e;
  return s.str();
}

}  // namespace

MulticastDiscoveryInterface::MulticastDiscoveryInterface(asio::io_context& ioContext,
                                                         const asio::ip::address& localAddress,
                                                         unsigned multicastHops, DiscoveryMessage request,
                                                         std::size_t maxKeptDatagrams)
    : socket_(ioContext),
      localEndpoint_(localAddress, 0),
      destination_(localAddress.is_loopback() ? kLoopbackDestination : kGroup),
      request_(std::move(request)),
      requestText_(writeDiscoveryMessage(request_)),
      multicastHops_(multicastHops),
      maxKept_(maxKeptDatagrams) {}

void MulticastDiscoveryInterface::open() {
  try {
    socket_.open(localEndpoint_.protocol());
    // Time-to-live for IPv4, hop limit for IPv6; one hop is the system's default.
    if (multicastHops_ > 1) socket_.set_option(asio::ip::multicast::hops(static_cast<int>(multicastHops_)));
    // The group is reached through the adapter this socket stands for,
    // not through whatever the routing table picks.
    if (!isLoopback() && localEndpoint_.address().is_v4())
      socket_.set_option(asio::ip::multicast::outbound_interface(localEndpoint_.address().to_v4()));
    socket_.set_option(asio::socket_base::reuse_address(true));
    socket_.set_option(asio::socket_base::receive_buffer_size(kReceiveBufferBytes));
    socket_.bind(localEndpoint_);
    startReceive();
  } catch (const boost::system::system_error& e) {
    QX_LOG(error) << "Failed to bind socket for discovery on interface " << endpointText(localEndpoint_) << ": "
                  << e.code().message();
    boost::system::error_code ignored;
    socket_.close(ignored);
  } catch (...) {
    QX_LOG(error) << "Failed to bind socket for discovery: " << boost::current_exception_diagnostic_information();
  }
}

udp::endpoint MulticastDiscoveryInterface::boundEndpoint() const {
  boost::system::error_code ec;
  return socket_.local_endpoint(ec);
}

void MulticastDiscoveryInterface::startReceive() {
  socket_.async_receive_from(asio::buffer(receiveBuffer_), senderEndpoint_,
                             [self = shared_from_this()](const boost::system::error_code& error, std::size_t length) {
                               self->onReceive(error, length);
                             });
}

void MulticastDiscoveryInterface::onReceive(const boost::system::error_code& error, std::size_t length) {
  if (error) return;  // closing cancels the receive; nothing more is read
  if (length > 0) {
    if (receiveBuffer_[0] != '{') {
      // A stray datagram says nothing about the servers that answer after it.
      ++strays_;
    } else if (answers_.size() >= maxKept_) {
      ++dropped_;
    } else {
      answers_.emplace_front(senderEndpoint_.address().to_string(), std::string(receiveBuffer_.data(), length));
    }
  }
  startReceive();
}

void MulticastDiscoveryInterface::send(std::uint16_t port) {
  answers_.clear();
  boost::system::error_code ec;
  socket_.send_to(asio::buffer(requestText_), udp::endpoint(destination_, port), 0, ec);
  if (ec) {
    QX_LOG(warning) << "Failed to send discovery request: " << ec.message();
  }
}

void MulticastDiscoveryInterface::close() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

void MulticastDiscoveryInterface::parseAnswers() {
  if (strays_ > 0) {
    QX_LOG(debug) << "Discovery on " << endpointText(localEndpoint_) << " dropped " << strays_
                  << " datagram(s) that were no JSON object";
  }
  if (dropped_ > 0) {
    QX_LOG(debug) << "Discovery on " << endpointText(localEndpoint_) << " kept " << maxKept_
                  << " datagrams and dropped " << dropped_ << " more";
  }
  DiscoveryEntries fresh;
  for (const auto& [source, text] : answers_) {
    try {
      readDiscoveryDatagram(source, text, request_, fresh);
    } catch (const std::exception& e) {
      QX_LOG(error) << "Error parsing discovery JSON: " << e.what();
    }
  }
  entries_ = std::move(fresh);
  answers_.clear();
  strays_ = 0;
  dropped_ = 0;
}

}  // namespace qorvex
