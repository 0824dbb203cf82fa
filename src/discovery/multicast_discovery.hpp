#pragma once
// One discovery run at a time on the caller's thread: a request from every
// local address to every discovery port, a fixed listening time, and the
// answers merged, loopback results first.
#include "discovery/discovery_message.hpp"
#include "discovery/request_id.hpp"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qorvex {

class MulticastDiscoveryInterface;

// Overrides for tests: where to send, from which kinds of address, how long
// to listen; never set by the library itself.
struct DiscoveryTestSeams {
  std::optional<std::uint32_t> addressKindMask;
  std::optional<std::vector<std::uint16_t>> ports;
  std::optional<int> listeningMs;
  std::optional<std::chrono::milliseconds> drainBound;
  // Listening ends once the run's sockets keep this many answers; the
  // listening time stays the bound. A test that knows its answers then
  // needs no guess of how long a loaded machine takes to deliver them.
  std::optional<std::size_t> answersExpected;
  // Called for every socket of a run once it is open.
  std::function<void(const std::shared_ptr<MulticastDiscoveryInterface>&)> onSocketOpened;
};

class MulticastDiscovery {
public:
  static constexpr int kListeningMs = 2000;
  // Closed sockets whose cancelled receives have not completed by then are
  // given up, so that a run always ends.
  static constexpr std::chrono::milliseconds kDrainBound{1000};

  MulticastDiscovery(std::uint32_t addressKindMask, std::vector<std::uint16_t> ports, unsigned multicastHops);
  ~MulticastDiscovery();

  void run(std::uint32_t flags, const std::vector<std::string>& deviceList,
           const std::vector<std::string>& serverList, int timeoutMs);
  void discoverServers(std::uint32_t flags, int timeoutMs);
  void discoverAll();
  void discoverDevice(const std::string& deviceId, int timeoutMs);

  const std::vector<DiscoveredDevice>& devices() const noexcept { return devices_; }
  const std::vector<DiscoveredServer>& servers() const noexcept { return servers_; }

  void setTestSeams(DiscoveryTestSeams seams) { seams_ = std::move(seams); }

private:
  using Sockets = std::vector<std::shared_ptr<MulticastDiscoveryInterface>>;
  void listen(int timeoutMs, const Sockets& sockets);
  void drain(const Sockets& sockets);
  void merge(const Sockets& sockets);
  // Runs completions until `until` (after the first one when `oneOnly`);
  // without any pending, waits up to 100 ms (never past `until`).
  void pollOrWait(std::chrono::steady_clock::time_point until, bool oneOnly = false);

  boost::asio::io_context ioContext_;
  std::uint32_t addressKindMask_;
  std::vector<std::uint16_t> ports_;
  std::vector<DiscoveredDevice> devices_;
  std::vector<DiscoveredServer> servers_;
  RequestIdMaker ids_;
  unsigned multicastHops_;
  DiscoveryTestSeams seams_;
};

}  // namespace qorvex
