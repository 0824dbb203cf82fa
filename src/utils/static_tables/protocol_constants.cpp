#include "utils/static_tables/protocol_constants.hpp"

namespace qorvex::tables {

static_assert(libraryRevision == 386048378u);

const std::string& binmsgHelloReply() {
  static const std::string reply = "proto bin r" + std::to_string(libraryRevision) + "\n";
  return reply;
}

const std::string& binmsgHelloReplyV4() {
  static const std::string reply = "proto bin v4 r" + std::to_string(libraryRevision) + "\n";
  return reply;
}

const std::vector<std::uint16_t>& discoveryPorts() {
  static const std::vector<std::uint16_t> ports{8019, 8017, 8018};
  return ports;
}

const std::vector<std::uint16_t>& discoveryPortsLegacy() {
  static const std::vector<std::uint16_t> ports{8017, 8018};
  return ports;
}

namespace {
[[maybe_unused]] const bool builtAtLoad =
    (binmsgHelloReply(), binmsgHelloReplyV4(), discoveryPorts(), discoveryPortsLegacy(), true);
}

}  // namespace qorvex::tables
