#pragma once
// A device address as a user writes it (dev2000, pell-dev3001.local:8010,
// myhost:8004, 192.168.1.10:8004), and what discovery adds to it.
#include "device/types/device_family.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qorvex {

namespace address_flags {
constexpr std::uint32_t family = 1;
constexpr std::uint32_t serial = 2;
constexpr std::uint32_t host = 4;
constexpr std::uint32_t port = 8;
constexpr std::uint32_t discovered = 16;
}  // namespace address_flags

struct DeviceAddress {
  std::uint32_t flags = 0;
  DeviceFamily family = DeviceFamily::None;
  std::string type;
  std::uint32_t serial = 0;
  std::string host;
  std::uint16_t port = 0;
  // Filled from a discovered entry.
  std::vector<std::string> interfaces;
  std::string connected;
  bool available = false;
  std::string owner;
  std::string status;
  std::uint32_t statusflags = 0;
  std::vector<std::string> options;
  std::string serverversion;
  std::uint32_t minclientrev = 0;
  std::uint32_t firmwarerev = 0;
  std::uint32_t minserverrev = 0;

  bool has(std::uint32_t flag) const noexcept { return (flags & flag) != 0; }
};

// Throws QXAPIException 0x801B for a text that names no device, and for a
// serial or port that does not fit its field (the message names the number).
DeviceAddress parseDeviceAddress(const std::string& text);

// Family by serial range; None when the serial lies in no family's range.
DeviceFamily familyBySerial(std::uint32_t serial) noexcept;

}  // namespace qorvex
