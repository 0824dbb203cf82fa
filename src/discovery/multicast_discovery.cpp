#include "discovery/multicast_discovery.hpp"

#include "discovery/discovery_socket.hpp"
#include "discovery/local_addresses.hpp"
#include "logging/logger.hpp"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <thread>

namespace qorvex {

namespace {
constexpr auto kIdleWait = std::chrono::milliseconds(100);
}

MulticastDiscovery::MulticastDiscovery(std::uint32_t addressKindMask, std::vector<std::uint16_t> ports,
                                       unsigned multicastHops)
    : addressKindMask_(addressKindMask),
      ports_(std::move(ports)),
      ids_(getHostName()),
      multicastHops_(multicastHops) {}

MulticastDiscovery::~MulticastDiscovery() = default;

void MulticastDiscovery::discoverServers(std::uint32_t flags, int timeoutMs) { run(flags, {}, {}, timeoutMs); }

void MulticastDiscovery::discoverAll() { discoverServers(discovery_flags::servers, kListeningMs); }

void MulticastDiscovery::discoverDevice(const std::string& deviceId, int timeoutMs) {
  run(discovery_flags::servers, {deviceId}, {}, timeoutMs);
}

void MulticastDiscovery::run(std::uint32_t flags, const std::vector<std::string>& deviceList,
                             const std::vector<std::string>& serverList, int timeoutMs) {
  const auto addresses = getLocalAddresses(seams_.addressKindMask.value_or(addressKindMask_),
                                           local_address_options::loopback | 0x01);
  if (addresses.empty()) {
    QX_LOG(debug) << "No local adresses to discover on";
    return;
  }
  const DiscoveryMessage request = makeDiscoveryRequest(ids_.make(), flags, deviceList, serverList);
  const auto& ports = seams_.ports ? *seams_.ports : ports_;
  Sockets sockets;
  for (const auto& [kind, text] : addresses) {
    const auto address = boost::asio::ip::make_address(text);  // throws for a text that is no address
    for (const std::uint16_t port : ports) {
      auto socket = std::make_shared<MulticastDiscoveryInterface>(ioContext_, address, multicastHops_, request);
      socket->open();
      if (!socket->isOpen()) {
        QX_LOG(debug) << "Discovery interface " << text << " not connected";
        continue;
      }
      if (seams_.onSocketOpened) seams_.onSocketOpened(socket);
      socket->send(port);
      sockets.push_back(std::move(socket));
    }
  }
  listen(seams_.listeningMs.value_or(timeoutMs), sockets);
  for (const auto& s : sockets) s->close();
  drain(sockets);
  merge(sockets);
}

void MulticastDiscovery::pollOrWait(std::chrono::steady_clock::time_point until, bool oneOnly) {
  ioContext_.restart();
  // Blocks while a receive is pending and runs each answer's handler as it
  // arrives; returns at the deadline or once nothing is pending any more.
  if ((oneOnly ? ioContext_.run_one_until(until) : ioContext_.run_until(until)) > 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < until) std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kIdleWait, until - now));
}

void MulticastDiscovery::listen(int timeoutMs, const Sockets& sockets) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  const auto enough = [&] {
    if (!seams_.answersExpected) return false;
    std::size_t kept = 0;
    for (const auto& s : sockets) kept += s->keptDatagrams();
    return kept >= *seams_.answersExpected;
  };
  while (std::chrono::steady_clock::now() < deadline && !enough()) pollOrWait(deadline, seams_.answersExpected.has_value());
}

void MulticastDiscovery::drain(const Sockets& sockets) {
  const auto bound = seams_.drainBound.value_or(kDrainBound);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const auto pending = [&] {
    return std::any_of(sockets.begin(), sockets.end(), [](const auto& s) { return s.use_count() > 1; });
  };
  while (pending()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      QX_LOG(warning) << "Discovery sockets still busy " << bound.count() << " ms after closing; the run ends without them";
      return;
    }
    pollOrWait(deadline);
  }
}

void MulticastDiscovery::merge(const Sockets& sockets) {
  std::vector<DiscoveredDevice> devices;
  std::vector<DiscoveredServer> servers;
  for (const auto& s : sockets) {
    s->parseAnswers();
    const auto& e = s->entries();
    if (s->isLoopback()) {
      devices.insert(devices.begin(), e.devices.begin(), e.devices.end());
      servers.insert(servers.begin(), e.servers.begin(), e.servers.end());
    } else {
      devices.insert(devices.end(), e.devices.begin(), e.devices.end());
      servers.insert(servers.end(), e.servers.begin(), e.servers.end());
    }
  }
  devices_ = std::move(devices);
  servers_ = std::move(servers);
}

}  // namespace qorvex
