#pragma once
// The discovery wire format: requests and answers as JSON texts over UDP,
// and the device and server entries an answer carries.
#include "device/types/device_interface.hpp"

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace qorvex {

enum class DiscoveryMessageKind : std::uint32_t { unknown = 0, request = 1, answer = 2, identify = 3 };

namespace discovery_flags {
constexpr std::uint32_t devices = 1;  // device list present
constexpr std::uint32_t servers = 2;  // server list present
// In an answer: each server's "port" is the one its clients connect to.
// Without it the port is not trusted and the family's default port is used.
constexpr std::uint32_t serverPorts = 8;
}  // namespace discovery_flags

// Version this client speaks and puts into its requests.
constexpr std::uint32_t kDiscoveryVersion = 3;
// Largest datagram read; a longer one is read as its first bytes.
constexpr std::size_t kDiscoveryDatagramSize = 4096;

struct DiscoveredDevice {
  std::string serial;
  std::string type;
  std::string address;
  std::set<DeviceInterfaceSet> interfaces;  // codes, "none" not stored
  DeviceInterfaceSet connected = device_interface::none;
  std::string connectedServerUid;
  bool available = false;
  std::string owner;
  std::string status;
  std::int32_t statusFlags = 0;
  std::string options;  // one option per line
  std::int32_t firmwareRev = 0;
  std::int32_t minServRev = -1;  // the server's 0 or nothing
  std::int32_t qxComVersion = 0;
  std::int64_t lastRefresh = 0;
  // The announced port of the server the device is reached through (set
  // with its address when the device is chosen); 0 when none was announced.
  std::uint16_t serverPort = 0;
};

struct DiscoveredServer {
  std::string uid;
  std::string type;
  std::vector<std::string> addresses;
  std::uint16_t port = 0;
  std::int32_t apiVersion = 0;
  std::string serverVersion;
  std::int32_t minClientRev = 0;
  std::vector<DiscoveredDevice> devices;
  // Its answer announced `port` as the one to connect to (flag 8).
  bool portAnnounced = false;
};

struct DiscoveryMessage {
  DiscoveryMessageKind kind = DiscoveryMessageKind::unknown;
  std::uint32_t version = 0;
  std::string id;
  std::uint32_t minDiscoveryVersion = 0;
  std::string origin;
  std::uint32_t flags = 0;
  std::vector<std::string> devices;
  std::vector<std::string> servers;
  std::vector<DiscoveredDevice> deviceEntries;
  std::vector<DiscoveredServer> serverEntries;
};

// What the datagrams of one socket contribute to a run.
struct DiscoveryEntries {
  std::vector<DiscoveredDevice> devices;
  std::vector<DiscoveredServer> servers;
};

// A datagram that is no JSON object; the text is the parser's message.
class DiscoveryParseError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

std::string discoveryKindText(DiscoveryMessageKind kind);
DiscoveryMessageKind discoveryKindFromText(const std::string& text);

// Compact JSON, members in wire order; no "origin" is written.
std::string writeDiscoveryMessage(const DiscoveryMessage& message);

// The run's request: kind request, version 3, the given id and lists.
DiscoveryMessage makeDiscoveryRequest(std::string id, std::uint32_t flags, std::vector<std::string> devices,
                                      std::vector<std::string> servers);

// Parses a whole answer text (header, "devices", "servers"); throws
// DiscoveryParseError for text that is no JSON object.
DiscoveryMessage parseDiscoveryMessage(const std::string& text);

// Reads one received datagram against the run's request and appends what it
// contributes; answers of other kinds or ids add nothing. Throws
// DiscoveryParseError for unusable text.
void readDiscoveryDatagram(const std::string& sourceAddress, const std::string& datagram,
                           const DiscoveryMessage& request, DiscoveryEntries& entries);

}  // namespace qorvex
