#pragma once
// The object behind qxDiscovery and the qxAPIDiscovery functions: turns a
// device address into a device id, runs discoveries, chooses the server to
// reach each device through and keeps the properties of every device id.
#include "discovery/device_address.hpp"
#include "discovery/device_properties.hpp"
#include "discovery/multicast_discovery.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qorvex {

class CoreDefaultDeviceConnectivity {
public:
  CoreDefaultDeviceConnectivity();

  std::string find(const std::string& deviceAddress);
  // Upper-cased ids in ascending byte order.
  std::vector<std::string> findAll();
  // Throws QXAPIException 0x801B "Device not found." for an id never stored.
  DeviceProperties get(const std::string& deviceId) const;
  std::string getJson(const std::string& deviceId) const;
  std::int64_t getPropInteger(const std::string& deviceId, const std::string& name) const;
  std::string getPropString(const std::string& deviceId, const std::string& name) const;

  // For tests: the engine's ports, address kinds and listening time.
  MulticastDiscovery& engine() noexcept { return discovery_; }

private:
  void storeProperties(const std::string& deviceId, const DeviceAddress& address);

  std::map<std::string, DeviceProperties> devices_;
  MulticastDiscovery discovery_;
};

}  // namespace qorvex
