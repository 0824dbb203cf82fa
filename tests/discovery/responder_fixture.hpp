#pragma once
// Discovery tests against simulated responders on 127.0.0.1: responder
// options, the seams that point an engine at them, and a port that never
// answers. Every run listens only briefly, on loopback only.
#include "discovery/local_addresses.hpp"
#include "discovery/multicast_discovery.hpp"
#include "simserver/discovery_responder.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <memory>
#include <string>
#include <vector>

namespace qorvex::test {

// A window for runs that must hear nothing (or whose answers must not be
// kept): a late answer there can only make such a test pass.
constexpr int kListeningMs = 500;
// Runs whose answers the test knows end with the last of them; this bound
// only ends a broken run. A window guessed for how long answers take would
// run out on a loaded machine, and the run would find nobody.
constexpr int kAnswersBoundMs = 30000;

inline simserver::ResponderDevice responderDevice(std::string serverUid, std::string serial, std::string type = "VarnLI") {
  simserver::ResponderDevice d;
  d.serverUid = std::move(serverUid);
  d.serial = std::move(serial);
  d.type = std::move(type);
  return d;
}

inline simserver::ResponderOptions responderOptions(const std::string& uid,
                                                    std::vector<simserver::ResponderDevice> devices,
                                                    std::size_t portCount = 1) {
  simserver::ResponderOptions o;
  o.ports.assign(portCount, 0);
  simserver::ResponderServer s;
  s.uid = uid;
  s.addresses = {"127.0.0.1"};
  o.servers = {s};
  o.devices = std::move(devices);
  return o;
}

inline std::unique_ptr<simserver::DiscoveryResponder> startResponder(simserver::ResponderOptions options) {
  auto r = std::make_unique<simserver::DiscoveryResponder>(std::move(options));
  r->start();
  return r;
}

inline DiscoveryTestSeams loopbackSeams(std::vector<std::uint16_t> ports, int listeningMs = kListeningMs) {
  DiscoveryTestSeams seams;
  seams.ports = std::move(ports);
  seams.addressKindMask = local_address_kind::loopback;
  seams.listeningMs = listeningMs;
  return seams;
}

// Seams for a run that keeps `answers` datagrams: listening ends with the
// last of them.
inline DiscoveryTestSeams answeredSeams(std::vector<std::uint16_t> ports, std::size_t answers) {
  DiscoveryTestSeams seams = loopbackSeams(std::move(ports), kAnswersBoundMs);
  seams.answersExpected = answers;
  return seams;
}

// A responder answers every request once: one answer a port.
inline DiscoveryTestSeams answeredSeams(std::vector<std::uint16_t> ports) {
  const std::size_t answers = ports.size();
  return answeredSeams(std::move(ports), answers);
}

// Ports of several responders, in order.
inline std::vector<std::uint16_t> portsOf(const std::vector<simserver::DiscoveryResponder*>& responders) {
  std::vector<std::uint16_t> out;
  for (const auto* r : responders)
    for (const auto p : r->ports()) out.push_back(p);
  return out;
}

// A bound UDP port on 127.0.0.1 that reads nothing and answers nothing.
class SilentPort {
public:
  SilentPort() : socket_(io_, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {}
  std::uint16_t port() const { return socket_.local_endpoint().port(); }

private:
  boost::asio::io_context io_;
  boost::asio::ip::udp::socket socket_;
};

}  // namespace qorvex::test
