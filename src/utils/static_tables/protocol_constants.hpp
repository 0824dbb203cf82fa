#pragma once
// Constants of the binmsg hello exchange and of device discovery.
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex::tables {

// The library version packed as major << 24 | minor << 16 | build.
constexpr std::uint32_t libraryVersionMajor = 23;
constexpr std::uint32_t libraryVersionMinor = 2;
constexpr std::uint32_t libraryVersionBuild = 41338;
constexpr std::uint32_t libraryRevision =
    (libraryVersionMajor << 24) + (libraryVersionMinor << 16) + libraryVersionBuild;

// "proto bin r<revision>\n"
const std::string& binmsgHelloReply();
// "proto bin v4 r<revision>\n"
const std::string& binmsgHelloReplyV4();

// UDP ports that discovery sends to: 8019, 8017, 8018.
const std::vector<std::uint16_t>& discoveryPorts();
// 8017, 8018.
const std::vector<std::uint16_t>& discoveryPortsLegacy();

}  // namespace qorvex::tables
