#pragma once
// The native object behind qxDiscovery: finds devices and turns their
// connectivity properties into Python dictionaries.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discovery/core_default_device_connectivity.hpp"

namespace qorvex::python {

class PyDiscovery {
public:
  pybind11::list findAll();
  std::string find(const std::string& dev);
  pybind11::dict get(const std::string& dev);
  void setDebugLevel(std::uint64_t severity);
  // For tests: discovery ports, local address kinds and listening time.
  // Listening ends after `listeningMs`, or once `answersExpected` answers are kept.
  void setTestSeams(std::vector<std::uint16_t> ports, std::uint32_t addressKindMask, int listeningMs,
                    std::optional<std::size_t> answersExpected);

private:
  CoreDefaultDeviceConnectivity connectivity_;
  bool loggingStarted_ = false;
};

// The 18 properties, keys in their fixed order.
pybind11::dict devicePropertiesToDict(const DeviceProperties& properties);

}  // namespace qorvex::python
