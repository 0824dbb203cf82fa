#include "utils/static_tables/protocol_constants.hpp"

namespace qorvex::tables {

// The statics in this file are built once and never destroyed: a thread left
// running at exit may still read them.

static_assert(libraryRevision == 386048378u);

const std::string& binmsgHelloReply() {
  static const auto& reply = *new std::string("proto bin r" + std::to_string(libraryRevision) + "\n");
  return reply;
}

const std::string& binmsgHelloReplyV4() {
  static const auto& reply = *new std::string("proto bin v4 r" + std::to_string(libraryRevision) + "\n");
  return reply;
}

const std::vector<std::uint16_t>& discoveryPorts() {
  static const auto& ports = *new std::vector<std::uint16_t>{8019, 8017, 8018};
  return ports;
}

const std::vector<std::uint16_t>& discoveryPortsLegacy() {
  static const auto& ports = *new std::vector<std::uint16_t>{8017, 8018};
  return ports;
}

namespace {
[[maybe_unused]] const bool builtAtLoad =
    (binmsgHelloReply(), binmsgHelloReplyV4(), discoveryPorts(), discoveryPortsLegacy(), true);
}

}  // namespace qorvex::tables
