#pragma once
// Simulated discovery responder: answers discovery requests on UDP with the
// servers and devices it is given, optionally joined to the discovery group
// on one adapter, and misbehaves on demand. Runs on an I/O thread of its
// own; the public operations are safe from any thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simserver/device_catalog.hpp"

namespace qorvex::simserver {

struct ResponderServer {
  std::string uid;
  std::string type = "dataserver";
  std::vector<std::string> addresses;
  std::uint16_t port = 8004;
  int apiVersion = 6;
  std::string serverVersion = "23.02";
  int minClientRev = 0;
};

struct ResponderDevice {
  std::string serverUid;  // the server whose list holds the device
  std::string serial;
  std::string type;
  std::string connectedServerUid;
  std::vector<std::string> interfaces = {"USB", "1GbE"};
  std::string connected;  // interface name, "" when not connected
  std::string status = "free";
  std::string owner;
  int available = 1;
  std::string options;
  int firmwareRev = 0;
  int minServRev = 0;
};

// Ways to answer wrongly.
enum class ResponderFault {
  none,
  notJson,            // starts with "{" but is no JSON
  noBrace,            // the answer with a character before its "{"
  junkFirst,          // a datagram not starting with "{", then the answer
  oversize,           // the answer padded beyond 4096 bytes
  otherId,            // an id the request did not carry
  otherKind,          // kind "qx-discovery-request"
  version2,           // "version": "2"
  version4,           // "version": "4"
  versionNumber,      // "version": 3 as a number
  rawLineFeed,        // raw line feeds inside strings
  nonObjectElements,  // numbers, texts and null among the servers and devices
  deepNesting,        // a member nested 40 deep
  invalidUtf8,        // a string with bytes that are no UTF-8
  numbersOutOfRange,  // port 70000, revisions beyond 32 bits
  late,               // the answer after `lateBy`
  flood,              // `floodCount` copies of the answer
};

// Name as the program option takes it ("not-json", "raw-line-feed", ...);
// throws std::invalid_argument for unknown names.
ResponderFault responderFaultByName(const std::string& name);

struct ResponderOptions {
  std::string bindAddress = "127.0.0.1";
  std::vector<std::uint16_t> ports = {0, 0, 0};  // 0: any free port
  // Joins 239.253.1.1 on the adapter with this address (binds any address).
  std::string groupAdapter;
  std::string origin;  // written as "origin" when not empty
  std::vector<ResponderServer> servers;
  std::vector<ResponderDevice> devices;
  ResponderFault fault = ResponderFault::none;
  std::chrono::milliseconds lateBy{3000};
  std::size_t floodCount = 3000;
};

// The devices of a catalogue as one server lists them (serials as the
// catalogue writes them, lower case).
std::vector<ResponderDevice> responderDevices(const std::vector<DeviceSpec>& devices, const std::string& serverUid,
                                              bool connectedToIt);

struct DiscoveryRequestRecord {
  std::string source;        // address:port of the sender
  std::uint16_t localPort = 0;
  std::string text;
};

// The answer to the request id as the options say (without fault).
std::string discoveryAnswerText(const ResponderOptions& options, const std::string& requestId);

class DiscoveryResponder {
public:
  explicit DiscoveryResponder(ResponderOptions options);
  ~DiscoveryResponder();
  DiscoveryResponder(const DiscoveryResponder&) = delete;
  DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

  // Binds every port and starts the thread; throws when a port cannot be bound.
  void start();
  void stop();
  // Bound ports, in the order of the options.
  std::vector<std::uint16_t> ports() const;

  void setFault(ResponderFault fault);
  // Datagrams sent in place of the answer, "@ID@" replaced by the request's
  // id (empty: the answer).
  void setRawAnswers(std::vector<std::string> datagrams);

  std::vector<DiscoveryRequestRecord> requests() const;
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qorvex::simserver
