#pragma once
// The orchestrator: tells which kernel serves a device, from a table of
// devices to kernels (Cap'n Proto kernels or binmsg servers).
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qorvex::simserver {

struct KernelEntry {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  bool capnp = true;  // false: binmsg
  std::uint16_t sessionProtocolVersion = 1;
  std::array<std::uint8_t, 16> uid{};
};

struct OrchestratorFaults {
  // getKernelInfo answers with a host text of this many bytes (0: off), to
  // pass the reader limits of the client.
  std::size_t oversizedHostBytes = 0;
  // The kernel's uid is sent with this many bytes instead of 16.
  std::optional<std::size_t> uidBytes;
  // The protocol is sent as this number.
  std::optional<std::uint16_t> protocol;
};

class CapnpOrchestrator {
public:
  // `self` answers getSelfKernelInfo; the table maps upper-case serials ("DEV4567").
  CapnpOrchestrator(std::map<std::string, KernelEntry> table, KernelEntry self, std::uint16_t port = 0);
  ~CapnpOrchestrator();

  std::uint16_t port() const;
  void setFaults(const OrchestratorFaults& faults);
  std::size_t callCount() const;

  class Impl;

private:
  std::unique_ptr<Impl> impl_;
};

std::string orchestratorBannerText();

}  // namespace qorvex::simserver
