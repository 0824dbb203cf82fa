#pragma once
// The host's name and the local addresses that discovery sends from.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qorvex {

namespace local_address_kind {
constexpr std::uint32_t loopback = 1;
constexpr std::uint32_t usbNetwork = 2;
constexpr std::uint32_t dnsSuffixed = 4;
constexpr std::uint32_t other = 8;
constexpr std::uint32_t all = 15;
}  // namespace local_address_kind

namespace local_address_options {
constexpr std::uint32_t ipv6 = 0x02;
constexpr std::uint32_t hostName = 0x04;
constexpr std::uint32_t hostNameLocal = 0x08;
constexpr std::uint32_t loopback = 0x10;
}  // namespace local_address_options

// (kind, address text), sorted by kind, then by text in byte order.
using LocalAddress = std::pair<std::uint32_t, std::string>;

// Never empty: "unknown" when the system has no name. Throws a system error
// when the system cannot be asked.
std::string getHostName();

// Adapters that are up and running. Linux adapters carry no DNS suffix or
// description, so every adapter but loopback is of kind "other".
std::vector<LocalAddress> getLocalAddresses(std::uint32_t kindMask, std::uint32_t options);

}  // namespace qorvex
