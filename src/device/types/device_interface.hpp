#pragma once
// The physical interfaces over which a device is connected, as a bit set.
#include <cstdint>
#include <string>

namespace qorvex {

using DeviceInterfaceSet = std::uint32_t;

namespace device_interface {
constexpr DeviceInterfaceSet none = 0;
constexpr DeviceInterfaceSet usb = 1;
constexpr DeviceInterfaceSet gbe1 = 2;
constexpr DeviceInterfaceSet pcie = 8;
// Result of parsing a name that is not an interface.
constexpr DeviceInterfaceSet unparsable = 16;
}  // namespace device_interface

// "none", "USB", "1GbE", "PCIe" for 0, 1, 2, 8; "unknown" otherwise.
std::string deviceInterfaceName(DeviceInterfaceSet value);
// One name, trimmed, case-insensitive; "" gives none, a miss `unparsable`.
DeviceInterfaceSet parseDeviceInterfaces(const std::string& text);
// Comma-separated names of the known bits, then "unknown" for values above 11.
std::string deviceInterfacesToString(DeviceInterfaceSet set);

}  // namespace qorvex
