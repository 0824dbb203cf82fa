#pragma once
// What the front end keeps for one device id: how to reach it and what
// discovery reported about it.
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex {

struct DeviceProperties {
  std::uint64_t timestamp = 0;
  std::string deviceid;
  std::string devicetype;
  std::string serveraddress;
  std::uint16_t serverport = 0;
  std::int32_t apilevel = 0;
  std::string serverversion;
  std::uint32_t minclientrev = 0;
  bool discoverable = false;
  std::vector<std::string> interfaces;
  std::string connected;
  bool available = false;
  std::string owner;
  std::string status;
  std::uint32_t statusflags = 0;
  std::vector<std::string> options;
  std::uint32_t firmwarerev = 0;
  std::uint32_t minserverrev = 0;
};

}  // namespace qorvex
