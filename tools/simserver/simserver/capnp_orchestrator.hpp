#pragma once
// The orchestrator: tells which kernel serves a device, from a table of
// devices to kernels (Cap'n Proto kernels or binmsg servers).
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
  // Answers `err` with this ErrorCode number and message.
  std::optional<std::uint16_t> errorCode;
  std::string errorMessage = "Simulated orchestrator error";
  // Answers without the result pointer.
  bool withoutResult = false;
  // Answers after this long (0: at once).
  std::chrono::milliseconds delay{0};
  // Closes the connection instead of answering.
  bool closeOnCall = false;
  // The faults apply to getSelfKernelInfo too, else to getKernelInfo only.
  bool includeSelf = false;
};

// One getKernelInfo as received.
struct KernelInfoRequest {
  std::string deviceId;
  std::string interface;  // "none", "usb", "ip", "pcie", "unknown"
  bool disableKernelAutoLaunch = false;
};

class CapnpOrchestrator {
public:
  // `self` answers getSelfKernelInfo; the table maps upper-case serials ("DEV4567").
  CapnpOrchestrator(std::map<std::string, KernelEntry> table, KernelEntry self, std::uint16_t port = 0);
  ~CapnpOrchestrator();

  std::uint16_t port() const;
  void setFaults(const OrchestratorFaults& faults);
  std::size_t callCount() const;
  std::vector<KernelInfoRequest> requests() const;
  // Names another kernel for the device (a kernel restarted elsewhere).
  void setKernel(const std::string& device, const KernelEntry& entry);

  class Impl;

private:
  std::unique_ptr<Impl> impl_;
};

std::string orchestratorBannerText();

}  // namespace qorvex::simserver
